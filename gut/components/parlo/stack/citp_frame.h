#pragma once

#include <QByteArray>

namespace CITP {

// Where the next message of a TCP byte stream ends: a pure function of the
// bytes buffered, so that the connection's reader only peeks and takes.
struct Frame {
    enum Kind {
        NeedMore,     // wait for more bytes
        Whole,        // take `size` bytes: one message
        LostInStream, // the bytes do not begin with "CITP"
        InvalidSize,  // a declared size no message of this stack has
    };
    Kind kind = NeedMore;
    qint64 size = 0;
};

// A server never sends a message this large; a header that declares more
// would have its connection buffer without end.
inline constexpr quint32 MaxStreamMessageSize = 4u << 20;

// `head` holds the first bytes buffered (at most the 20 of a header are
// looked at), `available` the count of all bytes buffered.
Frame NextFrame(QByteArray const& head, qint64 available);

} // namespace CITP
