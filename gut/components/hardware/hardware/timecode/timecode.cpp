/*
 * Converts between frame counts, rates, intervals and timecode fields, and reads and writes them
 * as text and as binary. The overloads taking a format or an interval first turn it into a rate,
 * and the work is done once, in the versions taking a double. A rate of 0 stands for "no usable
 * format" throughout: toRate returns it for unknown formats and fromIndex answers it with zeros.
 * Numbers from counts and from text pass through ToField, which keeps them within 32 bits.
 */
#include "hardware/hardware/timecode/timecode.h"

#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Hardware::Timecode {

namespace {

// Whole values kept inside 32 bits: an absurd count (or a NaN read from a
// stream) saturates instead of overflowing the conversion.
std::int32_t ToField(double value)
{
    // NaN must be caught first: it compares false with both limits and would reach the cast, which
    // is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// One "%d" of scanf: blanks, an optional sign, at least one digit. Out of
// range values saturate, where scanf would be undefined.
bool ScanInt(char const*& p, std::int32_t& out)
{
    // Works on a copy, so on failure neither the caller's position nor the output changes, even if
    // blanks or a sign were passed.
    char const* q = p;
    while (*q && std::isspace(static_cast<unsigned char>(*q)))
        ++q;
    bool negative = false;
    if (*q == '+' || *q == '-')
        negative = *q++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*q)))
        return false;
    std::int64_t value = 0;
    // Once the value exceeds 2^32, further digits are skipped but not added. It thus stays far
    // below the 64-bit limit yet is still too large for a field: 99999999999 stops growing at
    // 9999999999 and is stored as 2147483647.
    for (; std::isdigit(static_cast<unsigned char>(*q)); ++q)
        if (value <= std::int64_t(1) << 32)
            value = value * 10 + (*q - '0');
    out = ToField(static_cast<double>(negative ? -value : value));
    p = q;
    return true;
}

} // namespace

double toRate(TimecodeFormat format)
{
    switch (format) {
    case TimecodeFormatSmpte30:
    case TimecodeFormatNtsc30:
        return 30.0;
    case TimecodeFormatEbu25:
        return 25.0;
    case TimecodeFormatFilm24:
        return 24.0;
    default:
        return 0.0;
    }
}

double toRate(Interval interval)
{
    return interval.Value() == 0 ? DBL_MAX : 1000.0 / interval.Value();
}

Interval toInterval(double rate)
{
    return Interval(rate == 0 ? DBL_MAX : 1000.0 / rate);
}

Interval toInterval(TimecodeFormat format)
{
    return toInterval(toRate(format));
}

TimecodeFormat toFormat(double rate)
{
    // Halves go up: 24.5 becomes 25, and 29.97 becomes 30.
    double const rounded = std::floor(rate + 0.5);
    if (rounded == 30)
        return TimecodeFormatSmpte30;
    if (rounded == 25)
        return TimecodeFormatEbu25;
    if (rounded == 24)
        return TimecodeFormatFilm24;
    return TimecodeFormatInvalid;
}

TimecodeFormat toFormat(Interval interval)
{
    return toFormat(toRate(interval));
}

Frame::Frame(Index index, double rate)
{
    fromIndex(index, rate);
}
Frame::Frame(Index index, TimecodeFormat format)
{
    fromIndex(index, format);
}
Frame::Frame(Index index, Interval interval)
{
    fromIndex(index, interval);
}
Frame::Frame(std::string const& text)
{
    fromString(text);
}

void Frame::fromIndex(Index index, double rate)
{
    // Cleared before the check below, so an unusable rate or count leaves zeros and not the old
    // position.
    hours = minutes = seconds = frames = 0;
    if (rate == 0 || !std::isfinite(rate) || !std::isfinite(index.Value()))
        return;
    // Rounded to a whole frame before it is split: rounding only the frames
    // field would turn 29.6 at rate 30 into 00:00:00:30.
    double const whole = std::floor(index.Value() + 0.5);
    // Cut toward zero, so a negative count gives negative seconds and a negative rest.
    double totalSeconds = std::trunc(whole / rate);
    double rest = std::floor(whole - rate * totalSeconds + 0.5);
    // At a rate that is not whole a count close below the next second can
    // still round up to the rate: it belongs to that second.
    if (std::fabs(rest) >= std::fabs(rate)) {
        // Example: 539 at 29.97 gives 17 seconds and a rest of 29.51, which rounds to 30. The
        // second becomes 18 and the rest floor(539 - 539.46 + 0.5) = 0. The step goes away from
        // zero, downward when rest and rate differ in sign.
        totalSeconds += (rest > 0) == (rate > 0) ? 1.0 : -1.0;
        rest = std::floor(whole - rate * totalSeconds + 0.5);
    }
    double const h = std::trunc(totalSeconds / 3600);
    // fmod keeps the sign of the seconds: -3661 gives -1 hour, -1 minute and -1 second.
    double const m = std::trunc(std::fmod(totalSeconds, 3600) / 60);
    hours = ToField(h);
    minutes = ToField(m);
    seconds = ToField(std::fmod(totalSeconds, 60));
    frames = ToField(rest);
}

void Frame::fromIndex(Index index, TimecodeFormat format)
{
    fromIndex(index, toRate(format));
}
void Frame::fromIndex(Index index, Interval interval)
{
    fromIndex(index, toRate(interval));
}

Index Frame::toIndex(double rate) const
{
    // Widened to double before multiplying, since a large hours field times 3600 would overflow 32
    // bits.
    double const totalSeconds = (double(hours) * 60 + minutes) * 60 + seconds;
    return Index(totalSeconds * rate + frames);
}

Index Frame::toIndex(TimecodeFormat format) const
{
    return toIndex(toRate(format));
}
Index Frame::toIndex(Interval interval) const
{
    return toIndex(toRate(interval));
}

void Frame::add(Index n, double rate)
{
    // Going through the count also normalises fields that were out of range and rounds a
    // fractional sum to a whole frame.
    fromIndex(Index(toIndex(rate).Value() + n.Value()), rate);
}
void Frame::add(Index n, TimecodeFormat format)
{
    add(n, toRate(format));
}
void Frame::add(Index n, Interval interval)
{
    add(n, toRate(interval));
}

bool Frame::operator<(Frame const& other) const
{
    if (hours != other.hours)
        return hours < other.hours;
    if (minutes != other.minutes)
        return minutes < other.minutes;
    if (seconds != other.seconds)
        return seconds < other.seconds;
    return frames < other.frames;
}

std::string Frame::toString() const
{
    char const separator = dropFrame ? ';' : ':';
    // Four numbers of at most 11 characters, three separators and the terminator need 48.
    char text[64];
    std::snprintf(text, sizeof text, "%02d%c%02d%c%02d%c%02d", hours, separator, minutes, separator, seconds, separator,
                  frames);
    return text;
}

bool Frame::fromString(std::string const& text)
{
    char const* p = text.c_str();
    // The numbers are written straight into the members, so those read before a failure stay
    // changed.
    std::int32_t* const fields[] = {&hours, &minutes, &seconds, &frames};
    char separator = 0;
    int converted = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (!*p)
                break;
            separator = *p++;
            ++converted;
        }
        if (!ScanInt(p, *fields[i]))
            break;
        ++converted;
    }
    dropFrame = separator == ';';
    // Four numbers and three separators. Whatever follows the fourth number is not looked at, so
    // "1:2:3:4x" counts as complete.
    return converted == 7;
}

qor::ostream& operator<<(qor::ostream& stream, Frame const& frame)
{
    // The order of the fields is the stored layout and must match the reading operator below.
    return stream << frame.hours << frame.minutes << frame.seconds << frame.frames << frame.dropFrame;
}

qor::istream& operator>>(qor::istream& stream, Frame& frame)
{
    return stream >> frame.hours >> frame.minutes >> frame.seconds >> frame.frames >> frame.dropFrame;
}

qor::ostream& operator<<(qor::ostream& stream, Interval const& interval)
{
    return stream << interval.Value();
}

qor::istream& operator>>(qor::istream& stream, Interval& interval)
{
    double value = 0;
    stream >> value;
    interval = Interval(value);
    return stream;
}

qor::ostream& operator<<(qor::ostream& stream, Index const& index)
{
    return stream << index.Value();
}

qor::istream& operator>>(qor::istream& stream, Index& index)
{
    double value = 0;
    stream >> value;
    index = Index(value);
    return stream;
}

namespace {

qor::text_base<char>& AppendFixed(qor::text_base<char>& text, double value)
{
    // "%f" of the largest double takes 316 characters.
    char digits[400];
    std::snprintf(digits, sizeof digits, "%f", value);
    return text << static_cast<char const*>(digits);
}

} // namespace

qor::text_base<char>& operator<<(qor::text_base<char>& text, Frame const& frame)
{
    return text << frame.toString().c_str();
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Interval const& interval)
{
    return AppendFixed(text, interval.Value());
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, Index const& index)
{
    return AppendFixed(text, index.Value());
}

} // namespace Hardware::Timecode
