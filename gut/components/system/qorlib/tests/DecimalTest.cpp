/*
 * Checks a decimal number stored as a 16-bit whole part and a fraction counted in ten-thousandths,
 * so 12/5000 means 12.5. Whole parts up to 65534 are valid; 65535 with a zero fraction marks an
 * invalid value, and overflow or a negative result leads there. Tables drive string assignment,
 * addition and subtraction, the exact and the rounded text forms, and reading back from a text.
 * Targets are usually preset to 9/9, so an operation that leaves its target untouched is caught.
 */
#include "system/qorlib/decimal.h"

#include "system/qorlib/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

decimal D(uint16_t whole, uint16_t fraction)
{
    return decimal(whole, fraction);
}

bool Same(unionable_decimal const& a, unionable_decimal const& b)
{
    return a.whole == b.whole && a.fraction == b.fraction;
}

std::string Show(unionable_decimal const& v)
{
    return std::to_string(v.whole) + "/" + std::to_string(v.fraction);
}

TEST(DecimalTest, InvalidIsWholeMaxWithZeroFraction)
{
    EXPECT_EQ(decimal::invalid.whole, 65535);
    EXPECT_EQ(decimal::invalid.fraction, 0);
    // Cell is declared without an initializer, which compiles only while unionable_decimal has a
    // trivial default constructor.
    union Cell {
        unionable_decimal number;
        unsigned raw;
    } cell;
    cell.number = D(1, 2);
    EXPECT_EQ(cell.number.whole, 1);
}

struct Parse {
    char const* text;
    decimal value;
};

TEST(DecimalTest, ParsesStringsOfBothWidths)
{
    // Digits after the fourth decimal place are cut off, not rounded: 3.14159 becomes 3/1415.
    // Parsing stops at the first character that does not fit, so "7x.5" is 7. Unlike the stream
    // operator tested further down, assignment does not skip leading blanks, and " 5" gives 0.
    std::vector<Parse> const cases = {
        {"12.5", D(12, 5000)},
        {"3.14159", D(3, 1415)},
        {"0.0001", D(0, 1)},
        {"65534.9999", D(65534, 9999)},
        {"65535", decimal::invalid},
        {"70000.5", decimal::invalid},
        {"99999999999999999999", decimal::invalid},
        {"1.2.3", D(1, 2000)},
        {"7x.5", D(7, 0)},
        {".5", D(0, 5000)},
        {" 5", D(0, 0)},
        {"abc", D(0, 0)},
        {"", D(0, 0)},
    };
    for (Parse const& c : cases) {
        unionable_decimal narrow = D(9, 9);
        // Assigning a string parses it.
        narrow = c.text;
        EXPECT_TRUE(Same(narrow, c.value)) << "'" << c.text << "' gave " << Show(narrow);

        std::wstring const wide(c.text, c.text + std::char_traits<char>::length(c.text));
        unionable_decimal w = D(9, 9);
        w = wide.c_str();
        EXPECT_TRUE(Same(w, c.value)) << "wide '" << c.text << "' gave " << Show(w);
    }
    unionable_decimal null = D(9, 9);
    // The cast picks the narrow string overload; a null string counts as zero and not as invalid.
    null = static_cast<char const*>(nullptr);
    EXPECT_TRUE(Same(null, D(0, 0)));
}

struct Arithmetic {
    decimal a;
    char op;
    decimal b;
    decimal result;
};

TEST(DecimalTest, AddsAndSubtractsWithCarryAndBorrow)
{
    // A fraction sum of 10000 or more carries into the whole part: 1/5000 + 2/5000 is 4/0.
    // Subtraction borrows the same way: for 2/5000 - 0/7500 the fraction is 15000 - 7500 = 7500
    // and the whole part drops to 1. 60000 + 6000 does not fit in 16 bits and must come out
    // invalid, not wrapped. A fraction of 10000 makes an operand invalid and is not carried over.
    std::vector<Arithmetic> const cases = {
        {D(9999, 9999), '+', D(0, 1), D(10000, 0)},
        {D(1, 5000), '+', D(2, 5000), D(4, 0)},
        {D(65534, 5000), '+', D(0, 5000), decimal::invalid},
        {D(65534, 0), '+', D(0, 9999), D(65534, 9999)},
        {D(60000, 0), '+', D(6000, 0), decimal::invalid},
        {D(1, 0), '-', D(2, 0), decimal::invalid},
        {D(2, 5000), '-', D(0, 7500), D(1, 7500)},
        {D(3, 0), '-', D(0, 1), D(2, 9999)},
        {D(0, 1), '-', D(0, 2), decimal::invalid},
        {D(5, 5), '-', D(5, 5), D(0, 0)},
        // An invalid operand never yields a valid result.
        {decimal::invalid, '-', D(1, 0), decimal::invalid},
        {D(1, 0), '+', decimal::invalid, decimal::invalid},
        {D(1, 10000), '+', D(0, 0), decimal::invalid},
    };
    for (Arithmetic const& c : cases) {
        unionable_decimal v = c.a;
        if (c.op == '+')
            v += c.b;
        else
            v -= c.b;
        EXPECT_TRUE(Same(v, c.result)) << Show(c.a) << " " << c.op << " " << Show(c.b) << " gave " << Show(v);
    }
}

struct Written {
    decimal value;
    char const* text;
};

TEST(DecimalTest, TextFormDropsTrailingZeros)
{
    // The fraction is padded to four places before its trailing zeros go, so 1/5 reads 1.0005 and
    // 10/100 reads 10.01. An out-of-range fraction such as 12000 prints like the invalid value.
    std::vector<Written> const cases = {
        {D(12, 5000), "12.5"}, {D(1, 5), "1.0005"},    {D(10, 100), "10.01"},       {D(0, 0), "0"},
        {D(7, 0), "7"},        {D(0, 9999), "0.9999"}, {decimal::invalid, "65535"}, {D(3, 12000), "65535"},
    };
    for (Written const& c : cases) {
        qor::text_base<char> narrow("x=");
        // Writing appends to the text and must keep the "x=" already there.
        narrow << c.value;
        EXPECT_STREQ(narrow.c_str(), (std::string("x=") + c.text).c_str());

        qor::text_base<wchar_t> wide(L"");
        wide << c.value;
        EXPECT_EQ(wide, qor::text_base<wchar_t>(c.text).c_str());

        EXPECT_EQ(static_cast<qor::string<wchar_t>>(c.value), qor::string<wchar_t>(c.text));
    }
}

struct Rounded {
    decimal value;
    unsigned digits;
    wchar_t const* text;
};

TEST(DecimalTest, ToTextRoundsHalfUp)
{
    std::vector<Rounded> const cases = {
        {D(2, 2500), 1, L"2.3"},   {D(2, 2500), 0, L"2"},         {D(2, 5000), 0, L"3"},
        {D(2, 4999), 0, L"2"},     {D(9, 9999), 3, L"10"},        {D(9, 9995), 3, L"10"},
        {D(9, 9994), 3, L"9.999"}, {D(1, 2345), 4, L"1.2345"},    {D(1, 2345), 9, L"1.2345"},
        {D(1, 5), 2, L"1"},        {D(1, 50), 2, L"1.01"},        {D(65534, 9999), 0, L"65535"},
        {D(0, 0), 2, L"0"},        {decimal::invalid, 2, L"???"},
    };
    for (Rounded const& c : cases) {
        qor::text_base<wchar_t> text(L">");
        c.value.ToText(text, c.digits);
        EXPECT_EQ(std::wstring(text.c_str()), L">" + std::wstring(c.text))
            << Show(c.value) << " with " << c.digits << " digits";
    }
}

struct DecimalRead {
    wchar_t const* text;
    decimal value;
    wchar_t const* rest;
};

TEST(DecimalTest, ReadsTextAndConsumesAllFractionDigits)
{
    // Fraction digits beyond the fourth are consumed though they do not count, so nothing of
    // 12.34567 is left for the next read. A point with no digits behind it is consumed too. Text
    // without a number gives 0 and stays where it is.
    std::vector<DecimalRead> const cases = {
        {L"  12.34567 x", D(12, 3456), L" x"}, {L"7 rest", D(7, 0), L" rest"},    {L"7.", D(7, 0), L""},
        {L"0.05;", D(0, 500), L";"},           {L"65534.5", D(65534, 5000), L""}, {L"65535", decimal::invalid, L""},
        {L"70000.5", decimal::invalid, L""},   {L"abc", D(0, 0), L"abc"},
    };
    for (DecimalRead const& c : cases) {
        qor::text_base<wchar_t> wide(c.text);
        unionable_decimal v = D(9, 9);
        wide >> v;
        EXPECT_TRUE(Same(v, c.value)) << Show(v);
        EXPECT_EQ(std::wstring(wide.c_str()), std::wstring(c.rest));

        qor::text_base<char> narrow(c.text);
        unionable_decimal n = D(9, 9);
        narrow >> n;
        EXPECT_TRUE(Same(n, c.value)) << Show(n);
    }
}

TEST(DecimalTest, TextRoundTrip)
{
    // The values include fractions with leading zeros, such as 1/1 and 100/10, which would come
    // back changed if the padding were lost on the way.
    for (decimal const& value : {D(0, 0), D(1, 1), D(12, 5000), D(65534, 9999), D(100, 10)}) {
        qor::text_base<char> text(32, 0);
        text << value;
        unionable_decimal back = D(9, 9);
        text >> back;
        EXPECT_TRUE(Same(back, value)) << Show(value);
    }
}

} // namespace
