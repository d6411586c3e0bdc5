/*
 * Checks fixed-point multiplication, division, parsing and formatting, mostly through tables of
 * inputs and expected results. Multiplication and division go through function pointers, so one
 * loop can run functions of different precision. ExpectParses and ExpectFormats do the same for
 * the text conversions, and also check what a parser leaves in its text and that a formatter
 * appends to what is there. The last test chains both directions and allows one unit of error.
 */
#include "system/qorlib/fixed.h"

#include "system/qorlib/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// One signed case. The function is part of the row, so 8, 16 and 24 bit variants can share a
// table, and name is printed when the row fails.
struct Binary {
    char const* name;
    int (*function)(int, int);
    int a;
    int b;
    int result;
};

TEST(FixedTest, SignedProductsAndQuotients)
{
    // Operands and results are raw integers. A product is formed at full width and shifted down,
    // which floors: -1 * 1 at 16 bits gives -1, not 0. INT_MAX squared is 2^62 - 2^32 + 1; shifted
    // by 16 and cut to 32 bits it leaves -65536. A quotient shifts the dividend up first and
    // truncates toward zero, so -1 / 3 is -65536 / 3 = -21845, and 0x10000 / 1 becomes 2^32, whose
    // low 32 bits are 0.
    std::vector<Binary> const cases = {
        {"1.5 * 2", SMulSIRes16, 0x18000, 0x20000, 0x30000},
        {"rounds toward minus infinity", SMulSIRes16, -1, 1, -1},
        {"positive truncates", SMulSIRes16, 1, 1, 0},
        {"-0.5 * 0.5", SMulSIRes16, -0x8000, 0x8000, -0x4000},
        {"keeps the low 32 bits", SMulSIRes16, INT_MAX, INT_MAX, -65536},
        {"min * min wraps to 0", SMulSIRes16, INT_MIN, INT_MIN, 0},
        {"min * max", SMulSIRes16, INT_MIN, INT_MAX, 32768},
        {"8 bits", SMulSIRes8, 0x180, 0x300, 0x480},
        {"8 bits negative", SMulSIRes8, -0x180, 0x100, -0x180},
        {"24 bits", SMulSIRes24, 0x1800000, 0x2000000, 0x3000000},
        {"24 bits floor", SMulSIRes24, -1, 1, -1},
        {"1 / 3", SDivSIRes16, 1, 3, 21845},
        {"-1 / 3 truncates toward zero", SDivSIRes16, -1, 3, -21845},
        {"-1.5 / 0.5", SDivSIRes16, -0x18000, 0x8000, -0x30000},
        {"quotient keeps the low 32 bits", SDivSIRes16, 0x10000, 1, 0},
        {"24 bits quotient", SDivSIRes24, 3, 4, 0xC00000},
        {"24 bits negative divisor", SDivSIRes24, 1, -2, -0x800000},
    };
    for (Binary const& c : cases)
        EXPECT_EQ(c.function(c.a, c.b), c.result) << c.name;
}

struct UnsignedBinary {
    char const* name;
    unsigned (*function)(unsigned, unsigned);
    unsigned a;
    unsigned b;
    unsigned result;
};

TEST(FixedTest, UnsignedProductsAndQuotients)
{
    // The 32 bit quotient holds only a fraction, so a must be below b for it to fit: 1 / 4 is 2^32
    // / 4 = 0x40000000, while 4 / 4 would be 2^32 and wraps to 0. The 24 bit form has 8 bits left
    // for whole units, so 5 / 2 fits as 0x2800000.
    std::vector<UnsignedBinary> const cases = {
        {"1.5 * 2", UMulUIRes16, 0x18000, 0x20000, 0x30000},
        {"max * max keeps the low 32 bits", UMulUIRes16, UINT_MAX, UINT_MAX, 0xFFFE0000},
        {"24 bits", UMulUIRes24, 0x800000, 0x800000, 0x400000},
        {"1 / 4", UDivUIRes32, 1, 4, 0x40000000},
        {"3 / 4", UDivUIRes32, 3, 4, 0xC0000000},
        {"1 / 3", UDivUIRes32, 1, 3, 0x55555555},
        {"a not below b wraps", UDivUIRes32, 4, 4, 0},
        {"16 bits", UDivUIRes16, 1, 2, 0x8000},
        {"24 bits", UDivUIRes24, 5, 2, 0x2800000},
    };
    for (UnsignedBinary const& c : cases)
        EXPECT_EQ(c.function(c.a, c.b), c.result) << c.name;
}

// One parser case: rest is what must remain in the text once the number has been taken off its
// front.
struct FixedParse {
    wchar_t const* input;
    int value;
    wchar_t const* rest;
};

void ExpectParses(int (*parse)(qor::text_base<wchar_t>&), std::vector<FixedParse> const& cases)
{
    for (FixedParse const& c : cases) {
        // The parser changes the text it is given, so each case gets a new one and the failure
        // messages build another from the input.
        qor::text_base<wchar_t> text(c.input);
        EXPECT_EQ(parse(text), c.value) << "input '" << qor::text_base<wchar_t>(c.input) << "'";
        EXPECT_EQ(std::wstring(text.c_str()), std::wstring(c.rest))
            << "input '" << qor::text_base<wchar_t>(c.input) << "'";
    }
}

TEST(FixedTest, TextToSIRes16)
{
    // Leading spaces and tabs are skipped but a newline is not, so "\n1" gives 0 and stays whole.
    // Fractions round to the nearest unit: 0.00001 * 65536 is about 0.66, so 1.00001 becomes
    // 65537. An integer part that is too large is held at 32767. Parsing ends at the first
    // character that cannot continue the number, such as the second point of "1.5.5".
    ExpectParses(TextToSIRes16, {
                                    {L"  -1.5x", -98304, L"x"},
                                    {L"7.", 7 * 65536, L""},
                                    {L"40000", 32767 * 65536, L""},
                                    {L"0.5", 32768, L""},
                                    {L"\t3.25 y", 212992, L" y"},
                                    {L"1.00001", 65537, L""},
                                    {L"12", 12 * 65536, L""},
                                    {L"abc", 0, L"abc"},
                                    {L"", 0, L""},
                                    {L"-0", 0, L""},
                                    {L"1.5.5", 0x18000, L".5"},
                                    {L"\n1", 0, L"\n1"},
                                    // A fraction that rounds to a whole unit carries.
                                    {L"0.99999", 65535, L""},
                                    {L"0.999999", 65536, L""},
                                    {L"-2.999999", -3 * 65536, L""},
                                    // The largest integer with a carrying fraction stays in range.
                                    {L"32767.999999", INT_MAX, L""},
                                    {L"0.00000000000000000001", 0, L""},
                                    {L"123456789012345678901234567890", 32767 * 65536, L""},
                                });
}

TEST(FixedTest, TextToSIRes14)
{
    // With 14 fraction bits a unit is 1/16384 and the integer part may reach 131071. 0.0001 is
    // about 1.64 units and rounds to 2. 131071.99999 would carry to 2^31, so it ends at INT_MAX.
    ExpectParses(TextToSIRes14, {
                                    {L"1.5", 24576, L""},
                                    {L"-0.25 ", -4096, L" "},
                                    {L"200000", 131071 * 16384, L""},
                                    {L"0.99999", 16384, L""},
                                    {L"131071.99999", INT_MAX, L""},
                                    {L"0.0001", 2, L""},
                                });
}

struct Format {
    int value;
    unsigned digits;
    wchar_t const* text;
};

void ExpectFormats(void (*format)(qor::text_base<wchar_t>&, int, unsigned), std::vector<Format> const& cases)
{
    for (Format const& c : cases) {
        // The text starts out non-empty, so a formatter that replaced the content instead of
        // appending would fail.
        qor::text_base<wchar_t> text(L"=");
        format(text, c.value, c.digits);
        EXPECT_EQ(std::wstring(text.c_str()), L"=" + std::wstring(c.text))
            << "value " << c.value << " with " << c.digits << " digits";
    }
}

TEST(FixedTest, SIRes16ToText)
{
    // Rounding is half up on the digits asked for: 1.25 with one digit gives 1.3. Zeros survive
    // when nothing carries, as in 1.500, but a carry removes the digits it passes through, so
    // 9.99998 with two digits is just 10. A value without a fraction prints no point. The sign
    // comes from the value, not from the rounded digits, hence -0.00 for -1. A request for 40
    // digits is capped at fewer.
    ExpectFormats(SIRes16ToText, {
                                     {0x18000, 1, L"1.5"},
                                     {0x18000, 3, L"1.500"},
                                     {0xFFFF, 2, L"1"},
                                     {0x10000, 2, L"1"},
                                     {0, 3, L"0"},
                                     {-0x18000, 1, L"-1.5"},
                                     {0x18000, 0, L"2"},
                                     {0x8000, 0, L"1"},
                                     {0x7FFF, 0, L"0"},
                                     {0x14000, 1, L"1.3"},
                                     {0x9FFFF, 2, L"10"},
                                     {0x63FFFF, 1, L"100"},
                                     {0x10A3D, 2, L"1.04"},
                                     {0x1F5C3, 2, L"1.96"},
                                     // 1.0999: the overflowing 9 goes, the 0 before it becomes 1.
                                     {0x1198F, 3, L"1.1"},
                                     {INT_MIN, 2, L"-32768"},
                                     {INT_MAX, 4, L"32768"},
                                     {-1, 2, L"-0.00"},
                                     {0x18000, 40, L"1.50000000000000000000"},
                                 });
}

TEST(FixedTest, SIRes14ToText)
{
    // 0x3FFF is 16383/16384, about 0.99994, so two digits carry it to 1.
    ExpectFormats(SIRes14ToText, {
                                     {0x6000, 1, L"1.5"},
                                     {0x3FFF, 2, L"1"},
                                     {-0x1000, 2, L"-0.25"},
                                     {131071 * 16384, 0, L"131071"},
                                     {INT_MIN, 1, L"-131072"},
                                 });
}

TEST(FixedTest, TextRoundTrip)
{
    // The value 1 shows the tightest case: 1/65536 is about 0.0000153 and prints as 0.00002, which
    // reads back as 1.31 units and rounds to 1.
    for (int value : {0, 1, 0x18000, -0x18000, 0x7FFF0000, -12345678, 65535 * 3}) {
        qor::text_base<wchar_t> text(64, 0);
        SIRes16ToText(text, value, 5);
        int const back = TextToSIRes16(text);
        // Five decimal digits resolve 1/65536 to within one unit.
        EXPECT_NEAR(back, value, 1) << value;
    }
}

} // namespace
