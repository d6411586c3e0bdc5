#pragma once

#include "system/qorlib/string.h"

#include <cstdint>

namespace qor {
template <class T>
class text_base;
}

// A decimal with four fraction digits: whole.fraction, the fraction in
// ten-thousandths. Without constructors, so that it can sit in a union.
// Whole 65535 marks the invalid value; a fraction above 9999 is invalid too.
struct unionable_decimal {
    uint16_t fraction; // 0 to 9999
    uint16_t whole;    // 0 to 65534

    // Digits, then optionally "." and up to four fraction digits; any other
    // character ends the parse. A whole part above 65534 gives the invalid value.
    unionable_decimal& operator=(char const* text);
    unionable_decimal& operator=(wchar_t const* text);

    // Either operand invalid, a whole part beyond 65534 or a negative result
    // gives the invalid value.
    unionable_decimal& operator+=(unionable_decimal const& other);
    unionable_decimal& operator-=(unionable_decimal const& other);

    // Rounded half up to `digits` fraction digits when that is 3 or fewer;
    // "???" for the invalid value.
    void ToText(qor::text_base<wchar_t>& text, unsigned int digits) const;

    operator qor::string<wchar_t>() const;
};

// The same value with constructors.
class decimal : public unionable_decimal {
public:
    constexpr decimal() noexcept : unionable_decimal{0, 0} {}
    constexpr decimal(unionable_decimal const& v) noexcept : unionable_decimal(v) {}
    constexpr decimal(uint16_t whole_, uint16_t fraction_) noexcept : unionable_decimal{fraction_, whole_} {}

    static decimal const invalid;
};

inline constexpr decimal decimal::invalid{65535, 0};

// Text form: the whole part, then "." and the fraction without trailing
// zeros when it is not 0 ("12.5", "1.0005"); "65535" for an invalid value.
qor::text_base<char>& operator<<(qor::text_base<char>& t, unionable_decimal const& v);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, unionable_decimal const& v);
// Skips white space, reads the whole part, then "." and the fraction digits
// when a "." follows; all fraction digits are consumed, four count.
qor::text_base<char>& operator>>(qor::text_base<char>& t, unionable_decimal& v);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, unionable_decimal& v);
