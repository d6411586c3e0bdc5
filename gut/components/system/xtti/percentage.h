#pragma once

// A percentage in 16.16 fixed point: the whole percent in the upper 16 bits,
// the fraction in the lower 16 (50 % is 3,276,800).

#include "system/xtti/glue.h"

#include <cstdint>

struct Percentage {
    std::uint32_t value = 0;

    constexpr Percentage() = default;
    constexpr explicit Percentage(std::uint32_t raw) : value(raw) {}
    constexpr bool operator==(Percentage const&) const = default;
};

// Binary form: the raw value, 32-bit big-endian.
qor::ostream& operator<<(qor::ostream& s, Percentage const& p);
qor::istream& operator>>(qor::istream& s, Percentage& p);
// The whole percent and "%": 50.5 % shows as "50%".
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, Percentage const& p);
// After white space, a decimal number (a fraction is taken too); the "%" stays unread.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Percentage& p);

XTTI_DECLARE(Percentage);
