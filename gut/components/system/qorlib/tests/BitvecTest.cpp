#include "system/qorlib/bitvec.h"

#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/FatalErrorCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

qor::bitvec FromString(char const* bits)
{
    qor::bitvec v(static_cast<unsigned>(std::char_traits<char>::length(bits)), false);
    for (unsigned i = 0; bits[i]; ++i)
        v.set(i, bits[i] == '1');
    return v;
}

std::string ToString(qor::bitvec const& v)
{
    std::string s;
    for (unsigned i = 0; i < v.size(); ++i)
        s += v.test(i) ? '1' : '0';
    return s;
}

std::wstring Text(qor::bitvec const& v)
{
    qor::gtext t;
    t << v;
    return t.c_str();
}

TEST(BitvecTest, LayoutPutsBit32InTheThirdWord)
{
    qor::bitvec v(33, false);
    EXPECT_EQ(v.size(), 33u);
    EXPECT_EQ(v.word_count(), 2u);
    EXPECT_EQ(v.bit_capacity(), 64u);
    v.set(32);
    v.set(0);
    EXPECT_EQ(v.words()[0], 1u);
    EXPECT_EQ(v.words()[1], 1u);
    EXPECT_TRUE(v.test(32));
    EXPECT_FALSE(v.test(33));
    EXPECT_FALSE(v.test(1000));

    qor::bitvec empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.word_count(), 0u);
    EXPECT_TRUE(empty.none());
    EXPECT_TRUE(empty.all());
}

TEST(BitvecTest, ConstructionFillsAndKeepsSpareBitsClear)
{
    qor::bitvec v(37, true);
    EXPECT_EQ(v.count(), 37u);
    EXPECT_TRUE(v.all());
    EXPECT_EQ(v.words()[1], 0x1Fu);
    v.init(3, false);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_TRUE(v.none());
    v.flip();
    EXPECT_EQ(v.words()[0], 0x7u);
    v.reset();
    EXPECT_TRUE(v.none());
    EXPECT_EQ(v.size(), 3u);
    v.set();
    EXPECT_EQ(v.words()[0], 0x7u);
}

TEST(BitvecTest, ResizeFillsGrowthAndDropsCutBits)
{
    qor::bitvec v = FromString("10001");
    v.resize(40, true);
    EXPECT_EQ(ToString(v), "10001" + std::string(35, '1'));
    EXPECT_EQ(v.bit_capacity(), 64u);

    v = FromString("10001");
    v.resize(3, false);
    EXPECT_EQ(v.count(), 1u);
    EXPECT_FALSE(v.none());
    v.resize(5, false);
    EXPECT_EQ(ToString(v), "10000");

    // Exactly the words the length needs.
    v.resize(100, false);
    EXPECT_EQ(v.bit_capacity(), 128u);
    v.resize(10, false);
    EXPECT_EQ(v.bit_capacity(), 32u);
}

TEST(BitvecTest, ResizeCapacityGrowsInSteps)
{
    qor::bitvec v;
    v.resize_capacity(1, 256, true);
    EXPECT_EQ(v.bit_capacity(), 256u);
    unsigned const* storage = v.words();
    for (unsigned n = 2; n <= 256; ++n)
        v.resize_capacity(n, 256, n % 2 == 1);
    EXPECT_EQ(v.words(), storage);
    EXPECT_EQ(v.count(), 128u);
    EXPECT_TRUE(v.test(0));
    EXPECT_FALSE(v.test(1));
}

TEST(BitvecTest, CopiesOwnTheirWords)
{
    qor::bitvec a = FromString("0110");
    a.resize_capacity(4, 200, false);
    qor::bitvec b(a);
    EXPECT_EQ(b.bit_capacity(), 32u);
    b.set(0);
    EXPECT_EQ(ToString(a), "0110");
    a = b;
    EXPECT_EQ(ToString(a), "1110");
    a = std::as_const(a);
    EXPECT_EQ(ToString(a), "1110");
}

struct SetOpCase {
    char const* a;
    char const* b;
    char const* and_result;
    char const* or_result;
    char const* minus_result;
    bool overlap;
};

TEST(BitvecTest, SetOperationsWorkBitByBitOnEqualLengths)
{
    std::vector<SetOpCase> const cases = {
        {"1100", "1010", "1000", "1110", "0100", true},
        {"0000", "1111", "0000", "1111", "0000", false},
        {"", "", "", "", "", false},
        // Different lengths: the operations change nothing.
        {"1100", "10101", "1100", "1100", "1100", true},
        {"0011", "1100000", "0011", "0011", "0011", false},
        {"1", "0000000000000000000000000000000001", "1", "1", "1", false},
    };
    for (SetOpCase const& c : cases) {
        qor::bitvec const a = FromString(c.a);
        qor::bitvec const b = FromString(c.b);
        qor::bitvec r = a;
        r &= b;
        EXPECT_EQ(ToString(r), c.and_result) << c.a << " & " << c.b;
        r = a;
        r |= b;
        EXPECT_EQ(ToString(r), c.or_result) << c.a << " | " << c.b;
        r = a;
        r -= b;
        EXPECT_EQ(ToString(r), c.minus_result) << c.a << " - " << c.b;
        EXPECT_EQ(a.overlap(b), c.overlap) << c.a << " overlap " << c.b;
        EXPECT_EQ(b.overlap(a), c.overlap) << c.b << " overlap " << c.a;
    }
}

TEST(BitvecTest, CountSpansWholeWords)
{
    qor::bitvec v(1000, false);
    for (unsigned i = 0; i < 1000; i += 7)
        v.set(i);
    EXPECT_EQ(v.count(), 143u);
    v.flip();
    EXPECT_EQ(v.count(), 857u);
    EXPECT_FALSE(v.all());
}

TEST(BitvecTest, MatchSizeExtendsTheShorterWithClearBits)
{
    qor::bitvec a = FromString("11");
    qor::bitvec b = FromString("10101");
    b.resize_capacity(5, 300, false);
    qor::bitvec::match_size(a, b);
    EXPECT_EQ(ToString(a), "11000");
    EXPECT_EQ(ToString(b), "10101");
    EXPECT_GE(a.bit_capacity(), b.bit_capacity());

    qor::bitvec c = FromString("1");
    qor::bitvec d = FromString("0");
    qor::bitvec::match_size(c, d);
    EXPECT_EQ(ToString(c), "1");
    EXPECT_EQ(c.bit_capacity(), 32u);

    qor::bitvec e;
    qor::bitvec f = FromString("001");
    qor::bitvec::match_size(f, e);
    EXPECT_EQ(ToString(e), "000");
}

TEST(BitvecTest, BinaryFormIsLengthThenBigEndianWords)
{
    struct Case {
        char const* bits;
        Bytes bytes;
    };
    std::vector<Case> const cases = {
        {"", {0x00, 0x00, 0x00, 0x00}},
        {"10001", {0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x11}},
        {"000000001", {0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x01, 0x00}},
        {"100000000000000000000000000000001", {0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01}},
    };
    for (Case const& c : cases) {
        testsupport::ByteStream out;
        out << FromString(c.bits);
        EXPECT_EQ(out.Bytes(), c.bytes) << c.bits;

        testsupport::ByteStream in(c.bytes);
        qor::bitvec back = FromString("111");
        in >> back;
        EXPECT_TRUE(in.igood()) << c.bits;
        EXPECT_EQ(ToString(back), c.bits);
    }
}

TEST(BitvecTest, LongVectorRoundTrips)
{
    qor::bitvec v(5000, false);
    for (unsigned i = 0; i < 5000; i += 3)
        v.set(i);
    testsupport::ByteStream s;
    s << v;
    EXPECT_EQ(s.Bytes().size(), 4u + 157u * 4u);
    qor::bitvec back;
    s >> back;
    EXPECT_TRUE(s.igood());
    EXPECT_EQ(ToString(back), ToString(v));
}

TEST(BitvecTest, LoadRefusesBadLengthsAndLeavesTheVectorEmpty)
{
    struct Case {
        char const* what;
        Bytes bytes;
        bool hideSize;
    };
    std::vector<Case> const cases = {
        {"length cut short", {0x00, 0x00}, false},
        {"words beyond the data", {0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x01}, false},
        {"words beyond the data, size unknown", {0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x01}, true},
        {"beyond the vector limit", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}, true},
    };
    for (Case const& c : cases) {
        testsupport::ByteStream s(c.bytes);
        s.HideSize(c.hideSize);
        qor::bitvec v = FromString("1011");
        s >> v;
        EXPECT_FALSE(s.igood()) << c.what;
        EXPECT_EQ(v.size(), 0u) << c.what;
    }
}

TEST(BitvecTest, LoadFailureThrowsFromAThrowingStream)
{
    testsupport::ByteStream s(Bytes{0x00, 0x10, 0x00, 0x00});
    s.ThrowOnFailure(true);
    qor::bitvec v = FromString("1");
    EXPECT_THROW(s >> v, qor::stream_failure);
    EXPECT_EQ(v.size(), 0u);
}

TEST(BitvecTest, SpareBitsFromTheStreamAreCleared)
{
    testsupport::ByteStream s(Bytes{0x00, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF});
    qor::bitvec v;
    s >> v;
    EXPECT_EQ(v.count(), 2u);
    EXPECT_TRUE(v.all());
}

TEST(BitvecTest, TextFormListsBitsFromBitZero)
{
    EXPECT_EQ(Text(FromString("10001")), L"bitvec(5){10001}");
    EXPECT_EQ(Text(qor::bitvec()), L"bitvec(0){}");
    std::string many(300, '0');
    many[299] = '1';
    EXPECT_EQ(Text(FromString(many.c_str())), L"bitvec(300){" + std::wstring(many.begin(), many.end()) + L"}");
}

TEST(BitvecTest, TextFormReadsBracketedAndBareRuns)
{
    struct Case {
        wchar_t const* text;
        char const* bits;
        wchar_t const* rest;
    };
    std::vector<Case> const cases = {
        {L"bitvec(5){10001}", "10001", L""},
        {L"  bitvec(5){10001} tail", "10001", L" tail"},
        {L"bitvec(0){}", "", L""},
        {L"1101 x", "1101", L" x"},
        {L"\t0", "0", L""},
        // Characters other than "1" clear their bit.
        {L"bitvec(3){1x1}", "101", L""},
        // No bit after the brace: the length is 0.
        {L"bitvec(4){}z", "", L"z"},
        {L"bitvec(3){101", "101", L""},
    };
    for (Case const& c : cases) {
        qor::gtext t(c.text);
        qor::bitvec v = FromString("111111");
        t >> v;
        EXPECT_EQ(ToString(v), c.bits) << c.bits;
        EXPECT_EQ(std::wstring(t.c_str()), c.rest) << c.bits;
    }
}

TEST(BitvecTest, TextStatingMoreBitsThanFollowIsRefused)
{
    for (wchar_t const* text : {L"bitvec(9){101}", L"bitvec(4294967295){1}"}) {
        qor::gtext t(text);
        qor::bitvec v = FromString("11");
        t >> v;
        EXPECT_EQ(v.size(), 0u);
        EXPECT_EQ(t.length(), 0u);
    }
}

TEST(BitvecTest, TextRoundTrip)
{
    qor::bitvec v(70, false);
    v.set(0);
    v.set(69);
    v.set(33);
    qor::gtext t;
    t << v;
    qor::bitvec back;
    t >> back;
    EXPECT_EQ(ToString(back), ToString(v));
}

TEST(BitvecDeathTest, SettingABitBeyondTheLengthIsFatal)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            qor::bitvec v(3, false);
            v.set(3);
        },
        "i >= size\\(\\)");
}

} // namespace
