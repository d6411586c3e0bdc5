/*
 * Checks circ, a 32-bit counter whose order follows the shorter way round the wrap from 0xFFFFFFFF
 * to 0. One table of pairs drives the comparisons between two counters and those between a counter
 * and plain numbers, so both must give the same answers. Further tests cover arithmetic modulo
 * 2^32, a derived counter, the decimal text form and the four-byte binary form. The two input
 * forms treat bad input differently: a text read without digits stores 0, while a short binary
 * read keeps the old value.
 */
#include "system/qorlib/circ.h"

#include "system/qorlib/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The flag is false both when b comes before a and when the two are equal, so the tests work out
// equality separately.
struct Order {
    uint32_t a;
    uint32_t b;
    bool a_before_b;
};

// Serial-number order: b is after a when it lies less than 2^31 steps ahead.
std::vector<Order> const orders = {
    {100, 200, true},
    {0xFFFFFFFF, 0, true},
    {0xFFFFFFF0, 5, true},
    {0xFFFEFFFF, 0x10000, true}, // just outside the bands near the wrap
    {0xFFFFFFF0, 70000, true},   // long after the wrap, still after
    {0x7FFFFFFF, 0x80000000, true},
    {0, 0x7FFFFFFF, true},
    {0, 0x80000000, true}, // exactly half way: the plain order stands
    {0, 0x80000001, false},
    {0x10000000, 0xA0000000, false},
    {0xC0000000, 0x30000000, true},
    {42, 42, false},
};

TEST(CircTest, OrdersAcrossTheWrap)
{
    for (Order const& o : orders) {
        circ const a(o.a), b(o.b);
        SCOPED_TRACE(::testing::Message() << std::hex << o.a << " vs " << o.b);
        bool const equal = o.a == o.b;
        EXPECT_EQ(a < b, o.a_before_b);
        EXPECT_EQ(b > a, o.a_before_b);
        EXPECT_EQ(a >= b, !o.a_before_b);
        EXPECT_EQ(b <= a, !o.a_before_b);
        // Antisymmetric: never both before and after.
        EXPECT_FALSE(a < b && b < a);
        // With a and b equal, a_before_b is false and b < a must be false as well, hence the extra
        // term.
        EXPECT_EQ(b < a, !o.a_before_b && !equal);
        EXPECT_EQ(a == b, equal);
    }
}

TEST(CircTest, ComparesWithPlainNumbersOfAnyWidth)
{
    for (Order const& o : orders) {
        circ const c(o.a);
        SCOPED_TRACE(::testing::Message() << std::hex << o.a << " vs " << o.b);
        // The wide copy covers the 64-bit overloads and the narrow one the 32-bit overloads, with
        // the counter on either side of the operator.
        unsigned long const wide = o.b;
        uint32_t const narrow = o.b;
        EXPECT_EQ(c < wide, o.a_before_b);
        EXPECT_EQ(c < narrow, o.a_before_b);
        EXPECT_EQ(wide > c, o.a_before_b);
        EXPECT_EQ(narrow > c, o.a_before_b);
        EXPECT_EQ(wide <= c, !o.a_before_b);
        EXPECT_EQ(c >= wide, !o.a_before_b);
        EXPECT_EQ(c == narrow, o.a == o.b);
    }
    // A 64-bit number is taken modulo 2^32.
    EXPECT_TRUE(circ(5) == 0x100000005UL);
    // From 0xFFFFFFF0 to 5 is 21 steps forward through zero, so 5 is the later one although it is
    // the smaller number.
    EXPECT_TRUE(circ(5) > 0xFFFFFFF0UL);
    EXPECT_TRUE(0xFFFFFFF0UL < circ(5));
}

TEST(CircTest, WrapTestIsSymmetric)
{
    // The answer depends on the two arguments; the counter the test calls it on just holds its
    // default value.
    circ const c;
    EXPECT_TRUE(c.IsWrap(5, 0xFFFFFFF0));
    EXPECT_TRUE(c.IsWrap(0xFFFFFFF0, 5));
    EXPECT_TRUE(c.IsWrap(0xFFFF0000, 0xFFFF));
    // The distance is exactly 2^31 both ways, so this pair does not count as wrapped, in line with
    // the plain order the table expects for it.
    EXPECT_FALSE(c.IsWrap(0, 0x80000000));
    EXPECT_FALSE(c.IsWrap(7, 7));
    EXPECT_FALSE(c.IsWrap(1000, 2000));
}

// A derived counter inherits the order, as the millisecond time does.
class Stamp : public circ {
public:
    using circ::circ;
};

TEST(CircTest, DerivedCountersAndArithmetic)
{
    Stamp const before(0xFFFFFF00), after(0x100);
    EXPECT_TRUE(before < after);
    EXPECT_TRUE(after > before);
    // 0x100 - 0xFFFFFF00 is 0x200 modulo 2^32, the number of steps across the wrap.
    EXPECT_EQ(after - before, 0x200u);
    EXPECT_EQ(0x100UL - before, 0x200u);
    EXPECT_EQ(0x200UL + before, 0x100u);
    // The sum is 0x200000001, of which the low 32 bits, 1, remain.
    EXPECT_EQ(0x1FFFFFFFFUL + circ(2), 1u);
    EXPECT_EQ(uint32_t{after}, 0x100u);
}

TEST(CircTest, TextForms)
{
    qor::text_base<char> narrow("n=");
    narrow << circ(4294967295u);
    EXPECT_STREQ(narrow.c_str(), "n=4294967295");

    qor::text_base<wchar_t> wide(L"");
    wide << circ(0);
    EXPECT_EQ(std::wstring(wide.c_str()), L"0");

    struct Read {
        wchar_t const* text;
        uint32_t value;
        wchar_t const* rest;
    };
    // Leading blanks are skipped, and reading stops at the first character that is no digit. The
    // ten digits of 4294967296 are consumed although the value comes out as 0, whereas "abc" gives
    // 0 and stays in the text. A minus sign is accepted, and -1 becomes 0xFFFFFFFF.
    for (Read const& r : {Read{L"  123 x", 123, L" x"}, Read{L"4294967295", 4294967295u, L""},
                          Read{L"4294967296", 0, L""}, Read{L"abc", 0, L"abc"}, Read{L"\t-1", 0xFFFFFFFF, L""}}) {
        qor::text_base<wchar_t> text(r.text);
        // 77 is none of the expected values, so a read that stores nothing is noticed.
        circ c(77);
        text >> c;
        EXPECT_EQ(uint32_t{c}, r.value);
        EXPECT_EQ(std::wstring(text.c_str()), std::wstring(r.rest));

        qor::text_base<char> ntext(r.text);
        circ n(77);
        ntext >> n;
        EXPECT_EQ(uint32_t{n}, r.value);
    }
}

} // namespace

#include "testsupport/system/ByteStream.h"

namespace {

TEST(CircTest, BinaryFormIsFourBytesBigEndian)
{
    testsupport::ByteStream out;
    out << circ(1) << circ(0x12345678) << circ(0xFFFFFFFF);
    std::vector<std::uint8_t> const expected = {0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(out.Bytes(), expected);

    testsupport::ByteStream in(expected);
    circ a, b, c;
    in >> a >> b >> c;
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(uint32_t{a}, 1u);
    EXPECT_EQ(uint32_t{b}, 0x12345678u);
    EXPECT_EQ(uint32_t{c}, 0xFFFFFFFFu);
}

TEST(CircTest, ShortBinaryReadLeavesTheCounter)
{
    // Three bytes are one short of a counter, so the stream must fail and no partly read value may
    // reach c.
    testsupport::ByteStream in({0, 0, 1});
    circ c(99);
    in >> c;
    EXPECT_TRUE(in.ifail());
    EXPECT_EQ(uint32_t{c}, 99u);
}

} // namespace
