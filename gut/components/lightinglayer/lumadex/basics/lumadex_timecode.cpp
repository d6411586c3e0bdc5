/*
 * Converts times between milliseconds, packed decimals and the text users type and read. Reading
 * collects digits into a TimeTextNumber, scales it when a unit letter arrives and adds it to a
 * running sum; writing rounds first and then splits the time into units. Text input is capped one
 * below TimeNotSet, so no typed time can turn into "not set".
 */
#include "lightinglayer/lumadex/basics/lumadex_timecode.h"

#include "system/qorlib/text.h"

#include <algorithm>
#include <cstdint>

namespace Lumadex {

namespace {

// The largest time a text may give: one more would be "not set".
constexpr std::uint64_t largestTextTime = TimeNotSet - 1;

// Sums and products are formed in 64 bits and capped after each step, so they cannot wrap before
// the cap applies.
std::uint64_t Saturated(std::uint64_t ms)
{
    return std::min(ms, largestTextTime);
}

// Seconds per unit; 0 for an unknown character cancels the number before it, so "1:30" reads as 30
// s.
std::uint64_t UnitFactor(wchar_t c)
{
    switch (c) {
    case L'd':
    case L'D':
        return 86400;
    case L'h':
    case L'H':
        return 3600;
    case L'm':
    case L'M':
        return 60;
    case L's':
    case L'S':
        return 1;
    default:
        return 0;
    }
}

// The number being read, in milliseconds, and how many fraction digits of
// it were seen (0 for the whole seconds).
struct TimeTextNumber {
    std::uint64_t ms = 0;
    unsigned int fraction = 0;

    // Whole digits shift the value by ten: "25" goes from 2000 to 25000 ms. After a point the
    // digits weigh 100, 10 and 1 ms, and from the fourth on they are ignored.
    void Digit(unsigned int d)
    {
        static constexpr unsigned int weights[] = {0, 100, 10, 1};
        if (fraction == 0)
            ms = Saturated(ms * 10 + d * 1000);
        else if (fraction < 4)
            ms += d * weights[fraction++];
    }
    void Restart() { *this = TimeTextNumber(); }
};

} // namespace

// 12345.67 is 1 h 23 min 45 s and 670 ms, thus 5025670. Minute and second pairs above 59 are
// accepted: 90 gives 90 s.
unsigned int _decimalToMillisecs(decimal value)
{
    unsigned int const upper = value.whole;
    unsigned int const hours = upper / 10000;
    unsigned int const minutes = upper / 100 % 100;
    unsigned int const seconds = upper % 100;
    auto const fraction = static_cast<std::uint32_t>(static_cast<std::int16_t>(value.fraction) * 1000);
    return hours * 3600000 + minutes * 60000 + seconds * 1000 + fraction / 10000;
}

unsigned int _Text2Millisecs(qor::text_base<wchar_t>& text)
{
    wchar_t const* const begin = text.c_str();
    wchar_t const* const end = std::find(begin, begin + text.length(), L'\n');
    std::uint64_t sum = 0;
    TimeTextNumber number;
    for (wchar_t const* p = begin; p < end; ++p) {
        wchar_t const c = *p;
        // Blanks do not end a number: "1 5" reads as 15.
        if (c == L' ' || c == L'\t')
            continue;
        if (c >= L'0' && c <= L'9') {
            number.Digit(static_cast<unsigned int>(c - L'0'));
        } else if (c == L'.') {
            number.fraction = 1;
        } else {
            sum = Saturated(sum + number.ms * UnitFactor(c));
            number.Restart();
        }
    }
    // A last number without a unit counts as seconds; after a unit this adds 0.
    sum = Saturated(sum + number.ms);
    // The count leaves out the newline itself.
    text.extract(static_cast<unsigned>(end - begin));
    return static_cast<unsigned int>(sum);
}

qor::text_base<wchar_t>& _Millisecs2Text(qor::text_base<wchar_t>& text, unsigned int ms, unsigned int precision)
{
    // Also covers TimeNotSet, and keeps the rounding below from overflowing.
    if (ms >= 0x80000000u)
        return text;
    static constexpr unsigned int rounding[] = {500, 50, 5};
    // Rounding before the split lets a carry reach the larger units: 59996 ms with two decimals
    // becomes "1m 0s".
    ms += precision < 3 ? rounding[precision] : 0;
    unsigned int const days = ms / 86400000;
    unsigned int const hours = ms / 3600000 % 24;
    unsigned int const minutes = ms / 60000 % 60;
    unsigned int const seconds = ms / 1000 % 60;
    unsigned int millis = ms % 1000;
    if (days)
        text << days << L"d ";
    // Once a larger unit is written, the smaller ones follow even when zero: "1h 0m 0s".
    if (hours || days)
        text << hours << L"h ";
    if (minutes || hours || days)
        text << minutes << L"m ";
    text << seconds;
    if (precision == 1)
        millis -= millis % 100;
    else if (precision == 2)
        millis -= millis % 10;
    // Trailing zeros are dropped: 3400 ms gives "3.4s", even with two decimals.
    if (millis && precision) {
        text << L'.' << millis / 100;
        if (millis % 100 && precision > 1)
            text << millis / 10 % 10;
        if (millis % 10 && precision > 2)
            text << millis % 10;
    }
    return text << L's';
}

} // namespace Lumadex
