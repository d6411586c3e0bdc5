#pragma once

// Times in milliseconds (0xFFFFFFFF "not set") in the packed codes that look
// elements and the playback engine keep, and in the text users type and see.

#include "system/qorlib/decimal.h"

namespace qor {
template <class T>
class text_base;
}

namespace Lumadex {

inline constexpr unsigned int TimeNotSet = 0xFFFFFFFF;

// Four bands of 5, 100, 1000 and 10000 ms steps; each band's base lies a
// little below the top of the band before, and stored looks hold these
// codes, so the bases are part of the stored form. A time past the last
// band gives the top code.
constexpr unsigned int _MillisecsToTime16(unsigned int ms)
{
    if (ms <= 40959)
        return ms / 5;
    if (ms <= 860099)
        return 0x2000 | (ms - 40900) / 100;
    if (ms <= 17243899)
        return 0x4000 | (ms - 859900) / 1000;
    if (ms <= 344919899)
        return 0x8000 | (ms - 17239900) / 10000;
    return 0xFFFF;
}

constexpr unsigned int _Time16ToMillisecs(unsigned int code)
{
    if (code & 0x8000)
        return (code & 0x7FFF) * 10000 + 17239900;
    if (code & 0x4000)
        return (code & 0x3FFF) * 1000 + 859900;
    if (code & 0x2000)
        return (code & 0x1FFF) * 100 + 40900;
    return (code & 0x1FFF) * 5;
}

constexpr unsigned int _MillisecsToTime14(unsigned int ms)
{
    if (ms <= 10239)
        return ms / 5;
    if (ms <= 214999)
        return 0x800 | (ms - 10200) / 100;
    if (ms <= 4310199)
        return 0x1000 | (ms - 214200) / 1000;
    if (ms <= 86224199)
        return 0x2000 | (ms - 4304200) / 10000;
    return 0x3FFF;
}

constexpr unsigned int _Time14ToMillisecs(unsigned int code)
{
    if (code & 0x2000)
        return (code & 0x1FFF) * 10000 + 4304200;
    if (code & 0x1000)
        return (code & 0xFFF) * 1000 + 214200;
    if (code & 0x800)
        return (code & 0x7FF) * 100 + 10200;
    return (code & 0x7FF) * 5;
}

// A time typed as a packed decimal: the whole part's digits are hours, two
// of minutes and two of seconds, the fraction ten-thousandths of a second.
unsigned int _decimalToMillisecs(decimal value);

// Reads a time text ("1m30s", "2.5", "1h2m3.456s") at the read position up
// to the next newline and consumes it. Units d, h, m and s; a number without
// one is seconds; any other character drops the number before it. A time
// that does not fit saturates at the largest set time.
unsigned int _Text2Millisecs(qor::text_base<wchar_t>& text);

// Appends "1h 2m 3.45s" with up to `precision` decimals of the seconds,
// rounded; nothing for a time of 2^31 ms or more.
qor::text_base<wchar_t>& _Millisecs2Text(qor::text_base<wchar_t>& text, unsigned int ms, unsigned int precision);

} // namespace Lumadex
