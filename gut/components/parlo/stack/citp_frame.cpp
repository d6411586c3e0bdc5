#include "parlo/stack/citp_frame.h"

#include "parlo/messages/citp_header.h"

#include <algorithm>

namespace CITP {

Frame NextFrame(QByteArray const& head, qint64 available)
{
    // A stream that went wrong is told by its first bytes, before a whole
    // header has come.
    static constexpr char Cookie[] = "CITP";
    qsizetype const known = std::min<qsizetype>(head.size(), 4);
    if (!std::equal(head.constData(), head.constData() + known, Cookie))
        return {Frame::LostInStream, 0};
    if (available < Msg_Header::Length || head.size() < Msg_Header::Length)
        return {Frame::NeedMore, 0};
    quint32 const size = Msg_Header::messageSize(head);
    if (size < Msg_Header::Length || size > MaxStreamMessageSize)
        return {Frame::InvalidSize, size};
    if (available < size)
        return {Frame::NeedMore, size};
    return {Frame::Whole, size};
}

} // namespace CITP
