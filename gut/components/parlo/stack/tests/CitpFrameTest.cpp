// Where the next message of a connection's byte stream ends, from what has
// been buffered.

#include "parlo/stack/citp_frame.h"

#include "testsupport/parlo/CitpMessageBuilder.h"

#include <gtest/gtest.h>

namespace {

using CITP::Frame;
using CITP::NextFrame;
using testsupport::citp::MessageBuilder;

// The argument is only what the header's size field says. No bytes are added to match it, so a row
// can declare 0 or 0xFFFFFFFF without building such a message.
QByteArray Declaring(std::uint32_t size)
{
    return MessageBuilder("MSEX").Bytes(size);
}

TEST(CitpFrameTest, TheHeaderDecidesWhetherToWaitTakeOrDrop)
{
    QByteArray const whole = MessageBuilder::Msex(2, "LSta").U8(0).Bytes();
    // head is the front of the buffer, at most the 20 header bytes, and available is how much is
    // buffered in all; the two differ once a body is there.
    struct Case {
        char const* what;
        QByteArray head;
        qint64 available;
        Frame::Kind kind;
        qint64 size;
    };
    // The expected size stays 0 while the header is incomplete or is not CITP's. Otherwise it is
    // the declared size, even when that is refused (19) or not yet all there: one byte short of
    // whole.size() gives NeedMore together with whole.size().
    Case const cases[] = {
        {"nothing yet", {}, 0, Frame::NeedMore, 0},
        {"part of the cookie", "CI", 2, Frame::NeedMore, 0},
        {"a cookie cut short that is already wrong", "CX", 2, Frame::LostInStream, 0},
        {"a header cut short", whole.left(19), 19, Frame::NeedMore, 0},
        {"a whole message", whole.left(20), whole.size(), Frame::Whole, whole.size()},
        {"a message and the start of the next", whole.left(20), whole.size() + 7, Frame::Whole, whole.size()},
        {"a message cut short", whole.left(20), whole.size() - 1, Frame::NeedMore, whole.size()},
        {"not CITP", QByteArray("XITP") + whole.mid(4, 16), 40, Frame::LostInStream, 0},
        {"size 0", Declaring(0), 40, Frame::InvalidSize, 0},
        {"size 19", Declaring(19), 40, Frame::InvalidSize, 19},
        {"size 20, a bare header", Declaring(20), 20, Frame::Whole, 20},
        {"the largest size", Declaring(CITP::MaxStreamMessageSize), 20, Frame::NeedMore, CITP::MaxStreamMessageSize},
        {"above the largest size", Declaring(CITP::MaxStreamMessageSize + 1), 20, Frame::InvalidSize,
         CITP::MaxStreamMessageSize + 1},
        {"the largest 32-bit size", Declaring(0xFFFFFFFF), 20, Frame::InvalidSize, 0xFFFFFFFF},
    };
    for (Case const& c : cases) {
        Frame const frame = NextFrame(c.head, c.available);
        EXPECT_EQ(frame.kind, c.kind) << c.what;
        EXPECT_EQ(frame.size, c.size) << c.what;
    }
}

} // namespace
