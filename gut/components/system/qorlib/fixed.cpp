/*
 * Converts signed fixed-point numbers with 16 or 14 fraction bits from and to decimal text, using
 * integer arithmetic throughout. The exported functions only choose the number of fraction bits
 * and, for reading, the integer limit; two shared routines do the work. Reading consumes what it
 * parsed from the text, and writing builds the number in a local field and appends it once
 * rounding is done.
 */
#include "system/qorlib/fixed.h"

#include "system/qorlib/text.h"

#include <algorithm>

namespace {

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

int TextToFixed(qor::text_base<wchar_t>& text, unsigned bits, uint32_t max_integer)
{
    wchar_t const* const begin = text.c_str();
    wchar_t const* p = begin;
    while (*p == L' ' || *p == L'\t')
        ++p;
    bool const negative = *p == L'-';
    if (negative)
        ++p;
    uint32_t integer = 0;
    for (; IsDigit(*p); ++p)
        integer = std::min(integer * 10 + static_cast<uint32_t>(*p - L'0'), max_integer + 1);
    integer = std::min(integer, max_integer);

    uint64_t fraction = 0;
    if (*p == L'.') {
        ++p;
        // The digits as a 32-bit binary fraction, digit k weighted 2^32 / 10^k.
        uint32_t sum = 0;
        // The weight reaches 0 after nine digits, so later ones are consumed but add nothing, and
        // nine nines still fit in 32 bits.
        for (uint32_t weight = 429496729u; IsDigit(*p); ++p, weight /= 10)
            sum += static_cast<uint32_t>(*p - L'0') * weight;
        // Rounded to the format's bits in 64 bits, so that a fraction that
        // rounds up to a whole unit carries into the integer part.
        uint64_t const half = uint64_t{1} << (31 - bits);
        fraction = (uint64_t{sum} + half) >> (32 - bits);
    }

    int64_t value = (int64_t{integer} << bits) + static_cast<int64_t>(fraction);
    // "32767.999999" with 16 bits rounds up to 2^31 and is held to 0x7FFFFFFF here, before the
    // sign is applied.
    value = std::min<int64_t>(value, 0x7FFFFFFF);
    text.extract(static_cast<unsigned>(p - begin));
    return static_cast<int>(negative ? -value : value);
}

// At most 30 characters: the digit count is kept to what fits.
constexpr unsigned field_size = 30;
constexpr unsigned max_digits = 20;

void FixedToText(qor::text_base<wchar_t>& text, int value, unsigned digits, unsigned bits)
{
    wchar_t field[field_size + 2];
    wchar_t* p = field;
    // Unsigned subtraction also gives the right magnitude for the lowest int, 2^31, which negating
    // the int could not.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (value < 0)
        *p++ = L'-';
    uint32_t const mask = (uint32_t{1} << bits) - 1;
    uint32_t const half = uint32_t{1} << (bits - 1);
    uint32_t integer = magnitude >> bits;
    uint32_t fraction = magnitude & mask;

    wchar_t* const integer_begin = p;
    wchar_t reversed[12];
    unsigned count = 0;
    do {
        reversed[count++] = static_cast<wchar_t>(L'0' + integer % 10);
        integer /= 10;
    } while (integer != 0);
    while (count > 0)
        *p++ = reversed[--count];
    wchar_t* const integer_end = p;

    digits = std::min(digits, max_digits);
    if (digits > 0 && fraction != 0) {
        *p++ = L'.';
        for (unsigned i = 0; i < digits; ++i) {
            fraction *= 10;
            *p++ = static_cast<wchar_t>(L'0' + (fraction >> bits));
            fraction &= mask;
        }
    }

    // What is left of fraction lies below the last digit written. 1.999 with two digits is first
    // written as 1.99; the carry removes both nines and the point and turns the 1 into 2, giving
    // "2".
    if (fraction >= half) {
        // Round the last written digit up; a fraction digit that overflows
        // goes away, and the "." with the last of them.
        bool carry = true;
        while (carry && p > integer_end) {
            wchar_t& last = p[-1];
            if (last == L'.') {
                --p;
                break;
            }
            if (last == L'9') {
                --p;
            } else {
                ++last;
                carry = false;
            }
        }
        for (wchar_t* d = integer_end; carry && d > integer_begin; --d) {
            if (d[-1] == L'9') {
                d[-1] = L'0';
            } else {
                ++d[-1];
                carry = false;
            }
        }
        if (carry) {
            // The integer digits were all nines and are now zeros, so a leading 1 goes in after
            // any minus sign: 9.99 with one digit becomes "10".
            std::move_backward(integer_begin, p, p + 1);
            *integer_begin = L'1';
            ++p;
        }
    }
    *p = 0;
    text.append(field);
}

} // namespace

int TextToSIRes16(qor::text_base<wchar_t>& text)
{
    return TextToFixed(text, 16, 32767);
}
int TextToSIRes14(qor::text_base<wchar_t>& text)
{
    return TextToFixed(text, 14, 131071);
}
void SIRes16ToText(qor::text_base<wchar_t>& text, int value, unsigned digits)
{
    FixedToText(text, value, digits, 16);
}
void SIRes14ToText(qor::text_base<wchar_t>& text, int value, unsigned digits)
{
    FixedToText(text, value, digits, 14);
}
