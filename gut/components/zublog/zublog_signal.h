#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/os/oslog.h"
#include "system/os/ostime.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <string_view>

namespace qor {
class istream;
class ostream;
} // namespace qor

namespace ZubNet::Message {
class Header;
}

namespace ZubLog {

// A log line on the LAN: one datagram to the multicast base + 9 holding the
// LAN header (type, sender guid), then the line's fields in the order of
// Signal below; numbers big-endian, strings a 32-bit byte count and the
// bytes. The process and thread ids stay on the node.
inline constexpr std::uint16_t LogLineType = 0x9801;
inline constexpr unsigned int LogLineGroupOffset = 9;

// One received log line.
struct Signal {
    Gut::Guid sender;
    std::uint32_t sequence = 0; // the sender's number of the line, which finds its call stack
    Os::TimeMs time;            // network milliseconds when it was sent
    qor::cstring context;       // full dotted name
    Os::Log::Severity severity = 0;
    qor::cstring process;
    qor::cstring thread;
    qor::cstring function;
    qor::cstring file; // base name
    std::uint32_t line = 0;
    qor::cstring text;

    bool operator==(Signal const& other) const = default;
};

// Every field but the sender, which the LAN header carried. Strings are
// checked against the bytes left before anything is allocated; a line cut
// short leaves the stream's input not good.
qor::istream& operator>>(qor::istream& stream, Signal& signal);

// The fields of a line to send, as the log manager hands them over.
struct Line {
    std::uint32_t sequence = 0;
    Os::TimeMs time;
    std::string_view context;
    Os::Log::Severity severity = 0;
    std::string_view process;
    std::string_view thread;
    std::string_view function;
    std::string_view file;
    std::uint32_t line = 0;
    std::string_view text;
};

// Writes the whole message into a stream that holds one datagram. The text
// is cut to the room the stream has left after the other fields and the
// text's own count, so a long line fills the datagram exactly rather than
// being refused. False, with the stream's output not good, when even the
// count does not fit.
bool WriteLine(qor::ostream& stream, ZubNet::Message::Header const& header, Line const& line);

} // namespace ZubLog
