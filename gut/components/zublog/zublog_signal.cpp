/*
 * Encodes a log line for the wire and decodes a received one. WriteLine and the read operator must
 * keep the same field order, from sequence to text, and the reader starts after the header that
 * WriteLine puts first. The text goes last, so that it alone is shortened when space runs out.
 */
#include "zublog/zublog_signal.h"

#include "system/qorlib/stream.h"
#include "zubnet/server/zubnet_message.h"

#include <algorithm>

namespace ZubLog {

namespace {

constexpr unsigned int CountSize = 4;

void WriteString(qor::ostream& stream, std::string_view text)
{
    stream.ostringout(text.data(), static_cast<unsigned int>(text.size()));
}

} // namespace

qor::istream& operator>>(qor::istream& stream, Signal& signal)
{
    stream >> signal.sequence >> signal.time >> signal.context >> signal.severity >> signal.process >> signal.thread >>
        signal.function >> signal.file >> signal.line >> signal.text;
    return stream;
}

bool WriteLine(qor::ostream& stream, ZubNet::Message::Header const& header, Line const& line)
{
    stream << header << line.sequence << line.time;
    WriteString(stream, line.context);
    stream << line.severity;
    WriteString(stream, line.process);
    WriteString(stream, line.thread);
    WriteString(stream, line.function);
    WriteString(stream, line.file);
    stream << line.line;
    if (!stream.ogood())
        return false;
    std::string_view text = line.text;
    if (std::int32_t const capacity = stream.ocapacity(); capacity >= 0) {
        // With a capacity of 1000 and 900 bytes written, room is 96, so a text of 150 bytes loses
        // its last 54. A room of 0 still sends an empty text; a negative capacity skips the cut.
        std::int64_t const room = std::int64_t(capacity) - stream.osize() - CountSize;
        if (room < 0) {
            stream.setofail(L"no room for the text of a log line");
            return false;
        }
        text = text.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(room, std::int64_t(text.size()))));
    }
    WriteString(stream, text);
    return stream.ogood();
}

} // namespace ZubLog
