#pragma once

#include <cstdint>

namespace qor {
template <class T>
class text_base;
}

// An unsigned 32-bit fixed-point value with 16 fraction bits, the stored form
// of light and backlight levels as percentages (100 percent is 0x640000).
using uires16 = std::uint32_t;

// Signed and unsigned 32-bit fixed-point numbers: SIResN holds value / 2^N.
// Products keep the low 32 bits of the 64-bit product shifted right by N (the
// signed forms shift arithmetically, rounding toward minus infinity);
// quotients keep the low 32 bits of the dividend shifted left by N and divided
// (the signed forms truncate toward zero). The divisor must not be 0.

constexpr int SMulSIRes8(int a, int b)
{
    return static_cast<int32_t>((int64_t{a} * b) >> 8);
}
constexpr int SMulSIRes16(int a, int b)
{
    return static_cast<int32_t>((int64_t{a} * b) >> 16);
}
constexpr int SMulSIRes24(int a, int b)
{
    return static_cast<int32_t>((int64_t{a} * b) >> 24);
}
constexpr unsigned UMulUIRes16(unsigned a, unsigned b)
{
    return static_cast<uint32_t>((uint64_t{a} * b) >> 16);
}
constexpr unsigned UMulUIRes24(unsigned a, unsigned b)
{
    return static_cast<uint32_t>((uint64_t{a} * b) >> 24);
}

constexpr int SDivSIRes16(int a, int b)
{
    return static_cast<int32_t>((int64_t{a} * 65536) / b);
}
constexpr int SDivSIRes24(int a, int b)
{
    return static_cast<int32_t>((int64_t{a} * 16777216) / b);
}
constexpr unsigned UDivUIRes16(unsigned a, unsigned b)
{
    return static_cast<uint32_t>((uint64_t{a} << 16) / b);
}
constexpr unsigned UDivUIRes24(unsigned a, unsigned b)
{
    return static_cast<uint32_t>((uint64_t{a} << 24) / b);
}
// With a < b: the ratio a / b as a 32-bit binary fraction.
constexpr unsigned UDivUIRes32(unsigned a, unsigned b)
{
    return static_cast<uint32_t>((uint64_t{a} << 32) / b);
}

// Square roots of 64.0 to 255.0 in steps of 1 with 24 fraction bits:
// _sqrt_lut[i] = round(sqrt(64 + i) * 2^24), _dsqrt_lut[i] the rounded step
// to the next entry. A root of a value normalised to [64, 256) is the entry
// of its integer part plus the step times its 24-bit fraction.
extern std::uint32_t const _sqrt_lut[192];
extern std::uint32_t const _dsqrt_lut[192];
// Arc sines of i / 256 in degrees times 65535, i = 0..182 (up to just over
// sin 45 degrees), and the rounded steps to the next entry; a caller indexes
// by the top 8 bits of a 32-bit fraction and interpolates with its low 24.
extern std::int32_t const _atrig_lut[183];
extern std::int32_t const _datrig_lut[183];

// Reads a decimal number such as "-1.5" from the text's read position and
// consumes it. The integer part is clamped to the format's range.
int TextToSIRes16(qor::text_base<wchar_t>& text);
int TextToSIRes14(qor::text_base<wchar_t>& text);

// Appends the value in decimal with at most `digits` fraction digits, rounded
// half up; a zero fraction writes none.
void SIRes16ToText(qor::text_base<wchar_t>& text, int value, unsigned digits);
void SIRes14ToText(qor::text_base<wchar_t>& text, int value, unsigned digits);
