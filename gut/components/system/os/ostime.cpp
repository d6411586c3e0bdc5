/*
 * Reads the wall and monotonic clocks, and converts a millisecond count to and from separate
 * hours, minutes, seconds and milliseconds. Both text operators at the end take their form from
 * toString.
 */
#include "system/os/ostime.h"

#include "system/os/osclock.h"
#include "system/qorlib/text.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace Os {

TimeMs GetMillisecs()
{
    return WallClock().Stamp();
}

std::uint64_t GetMonotonicMillisecs()
{
    return MonotonicClock().Now();
}

std::uint32_t GetUTCTime()
{
    return static_cast<std::uint32_t>(std::time(nullptr));
}

qor::ostream& operator<<(qor::ostream& stream, TimeMs const& time)
{
    // The cast selects the stream operator of circ; without it the call would resolve to this same
    // function and recurse without end.
    return stream << static_cast<circ const&>(time);
}

qor::istream& operator>>(qor::istream& stream, TimeMs& time)
{
    return stream >> static_cast<circ&>(time);
}

TimeVals::TimeVals(TimeMs const& time)
{
    *this = time;
}

TimeVals& TimeVals::operator=(TimeMs const& time)
{
    std::uint32_t const ms = time;
    // Hours are not reduced to days, so the largest 32-bit count gives 1193. For example, 3723004
    // ms splits into 1, 2, 3 and 4, which toString prints as "1:02:03.004".
    hours = ms / 3600000;
    minutes = static_cast<std::uint8_t>(ms / 60000 % 60);
    seconds = static_cast<std::uint8_t>(ms / 1000 % 60);
    milliseconds = static_cast<std::uint16_t>(ms % 1000);
    return *this;
}

TimeVals::TimeVals(qor::string<char> const& text)
{
    *this = text;
}

TimeVals& TimeVals::operator=(qor::string<char> const& text)
{
    // Each conversion matches its field's width, so no field is overrun;
    // fields the text does not reach keep their values.
    std::sscanf(text.c_str(), "%" SCNu32 ":%2" SCNu8 ":%2" SCNu8 ".%3" SCNu16, &hours, &minutes, &seconds,
                &milliseconds);
    return *this;
}

TimeMs TimeVals::toTimeMs() const
{
    // Fields may exceed their usual range: 1 hour and 75 minutes give 8100000 ms. The unsigned sum
    // wraps at 32 bits, so 1194 hours add up to 3432704.
    return TimeMs(hours * 3600000u + minutes * 60000u + seconds * 1000u + milliseconds);
}

qor::string<char> TimeVals::toString() const
{
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%" PRIu32 ":%02u:%02u.%03u", hours, unsigned{minutes}, unsigned{seconds},
                  unsigned{milliseconds});
    return qor::string<char>(buffer);
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, TimeVals const& time)
{
    return text << time.toString().c_str();
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, TimeVals const& time)
{
    return text << time.toString().c_str();
}

} // namespace Os
