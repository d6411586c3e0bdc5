#pragma once

#include "system/qorlib/circ.h"
#include "system/qorlib/string.h"

#include <cstdint>

namespace qor {
class istream;
class ostream;
template <class T>
class text_base;
} // namespace qor

namespace Os {

// A millisecond time stamp that wraps at 2^32; compares across the wrap.
class TimeMs : public circ {
public:
    constexpr TimeMs(std::uint32_t value = 0) noexcept : circ(value) {}
};

// Wall-clock milliseconds (seconds * 1000 + microseconds / 1000), cut to 32
// bits: the system's time stamp. Follows changes of the system time, so
// time-outs and waits use GetMonotonicMillisecs instead.
TimeMs GetMillisecs();
// Milliseconds of a clock that never goes back, for deadlines and waits.
std::uint64_t GetMonotonicMillisecs();
// Calendar seconds since 1970-01-01 00:00 UTC.
std::uint32_t GetUTCTime();

// A millisecond time split into hours, minutes, seconds and milliseconds.
class TimeVals {
public:
    TimeVals() = default;
    TimeVals(TimeMs const& time);
    TimeVals& operator=(TimeMs const& time);
    // Parses "h:mm:ss.mmm"; fields the text does not supply stay 0.
    explicit TimeVals(qor::string<char> const& text);
    TimeVals& operator=(qor::string<char> const& text);

    TimeMs toTimeMs() const;
    // "%lu:%02hu:%02hu.%03hu", at most 19 characters.
    qor::string<char> toString() const;

    std::uint32_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint16_t milliseconds = 0;
};

qor::text_base<char>& operator<<(qor::text_base<char>& text, TimeVals const& time);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, TimeVals const& time);

qor::ostream& operator<<(qor::ostream& stream, TimeMs const& time);
qor::istream& operator>>(qor::istream& stream, TimeMs& time);

} // namespace Os
