#include "lightinglayer/lumadex/basics/lumadex_usernum.h"

#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/tests/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Lumadex::UserNum;
using xtti_test::Bytes;
using xtti_test::MemoryStream;

namespace {

constexpr unsigned int W = UserNum::Wildcard;
constexpr unsigned int X = UserNum::Invalid;

// The components as the registry's std::vector stores them: the count, then
// each element as an object with its type code.
Bytes Components(std::vector<unsigned int> const& components)
{
    Bytes b;
    b.u32(static_cast<std::uint32_t>(components.size()));
    for (unsigned int n : components)
        b.u16(0xD731).u16(22).u32(n);
    return b;
}

UserNum Of(std::vector<unsigned int> components)
{
    UserNum value;
    value = std::move(components);
    return value;
}

std::wstring Written(UserNum const& value)
{
    qor::text_base<wchar_t> text(63, 0);
    text << value;
    return text.c_str();
}

UserNum RegistryRead(wchar_t const* text)
{
    qor::text_base<wchar_t> in(text);
    UserNum value(7);
    in >> value;
    EXPECT_STREQ(in.c_str(), text) << "the text is not consumed";
    return value;
}

std::vector<std::uint8_t> Saved(UserNum const& value)
{
    MemoryStream out;
    value.save(out.stream);
    return out.Bytes();
}

} // namespace

TEST(UserNumTest, Queries)
{
    UserNum const none = UserNum() >> 1;
    struct Case {
        UserNum value;
        bool valid, wildcard;
        unsigned int child;
        std::wstring written;
    } const cases[] = {
        {UserNum(), false, false, X, L"4294967295"},    {UserNum(101), true, false, 101, L"101"},
        {UserNum(101, 2), true, false, 2, L"101.2"},    {UserNum(5, 0), true, true, 0, L"5.0"},
        {UserNum(101, W), true, true, W, L"101. "},     {Of({5, 3, 1}), true, false, 1, L"5.3.1"},
        {Of({1, X}), false, false, X, L"1.4294967295"}, {none, false, false, X, L""},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.value.isValid(), c.valid) << c.written;
        EXPECT_EQ(c.value.hasWildcard(), c.wildcard) << c.written;
        EXPECT_EQ(c.value.child(), c.child) << c.written;
        EXPECT_EQ(Written(c.value), c.written);
    }
    UserNum const v(101, 2);
    EXPECT_EQ(v.at(1), 2u);
    EXPECT_EQ(v.at(2), X);
    EXPECT_TRUE(v.isOdd());
    EXPECT_FALSE(UserNum(4).isOdd());
    EXPECT_TRUE(UserNum(5, 0).isWildcardAt(1));
    EXPECT_FALSE(UserNum(5, 0).isWildcardAt(0));
    EXPECT_FALSE(UserNum(5, 0).isWildcardAt(2));

    UserNum empty = none;
    empty.child() = 9;
    EXPECT_EQ(empty, UserNum(9));

    qor::text_base<char> narrow(63, 0);
    narrow << UserNum(101, W);
    EXPECT_STREQ(narrow.c_str(), "101. ");
}

TEST(UserNumTest, Ordering)
{
    struct Case {
        UserNum a, b;
        int order;
    } const cases[] = {
        {UserNum(101, 2), UserNum(101, 10), -1}, {UserNum(101), UserNum(101, 1), -1},
        {UserNum(101, 1), UserNum(101, 1), 0},   {UserNum(5), UserNum(5, 0), -1},
        {UserNum(), UserNum(0xFFFFFFFD), 1},     {UserNum(), UserNum(1, 2), 1},
        {UserNum(2), UserNum(10), -1},           {UserNum(3, W), UserNum(3, 7), 1},
        {UserNum() >> 1, UserNum(0), -1},
    };
    for (Case const& c : cases) {
        std::wstring const what = Written(c.a) + L" vs " + Written(c.b);
        EXPECT_EQ(c.a.compare(c.b), c.order) << what;
        EXPECT_EQ(c.b.compare(c.a), -c.order) << what;
        EXPECT_EQ(c.a < c.b, c.order < 0) << what;
        EXPECT_EQ(c.a > c.b, c.order > 0) << what;
        EXPECT_EQ(c.a <= c.b, c.order <= 0) << what;
        EXPECT_EQ(c.a >= c.b, c.order >= 0) << what;
        EXPECT_EQ(c.a == c.b, c.order == 0) << what;
        EXPECT_EQ(c.a != c.b, c.order != 0) << what;
    }
}

TEST(UserNumTest, Building)
{
    UserNum const none = UserNum() >> 1;
    struct Case {
        UserNum got, want;
        char const* what;
    } const cases[] = {
        {Of({5, 3, 1}).parent(), UserNum(5, 3), "parent of 5.3.1"},
        {UserNum(5).parent(), UserNum(5), "parent of 5"},
        {UserNum(5, 3) >> 5, none, "5.3 >> 5"},
        {Of({5, 3, 1}) >> 1, UserNum(5, 3), "5.3.1 >> 1"},
        {Of({5, 3, 1}) - UserNum(5, 3), UserNum(1), "5.3.1 - 5.3"},
        {UserNum(5, 3) - UserNum(5, 3), none, "5.3 - 5.3"},
        {UserNum(5, 3) - Of({5, 3, 1}), none, "5.3 - 5.3.1"},
        {Of({5, 3, 1}) - UserNum(6), Of({5, 3, 1}), "5.3.1 - 6"},
        {Of({5, 3, 1}) & Of({5, 3, 7}), UserNum(5, 3), "5.3.1 & 5.3.7"},
        {Of({5, 3, 1}) & Of({6, 3, 1}), UserNum(), "5.3.1 & 6.3.1"},
        {none & UserNum(5), UserNum(), "none & 5"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what << ": " << std::string(Written(c.got).begin(), Written(c.got).end());

    UserNum joined(5);
    joined << UserNum(3, 1);
    EXPECT_EQ(joined, Of({5, 3, 1}));
}

TEST(UserNumTest, StepsReadBackFromTheWrittenForm)
{
    UserNum a(1, W);
    EXPECT_EQ(a.incr(0), UserNum(2, 0)) << "the wildcard comes back as 0";
    EXPECT_EQ(a, UserNum(2, W));

    UserNum b(0, 4);
    EXPECT_EQ(b.decr(0), UserNum());
    EXPECT_EQ(b, UserNum(0, 4));
    EXPECT_EQ(b.decr(1), UserNum(0, 3));

    UserNum zero(0);
    EXPECT_EQ(--zero, UserNum(X));

    UserNum c(7);
    EXPECT_EQ(++c, UserNum(8));
    EXPECT_EQ(c++, UserNum(8));
    EXPECT_EQ(c, UserNum(9));
    EXPECT_EQ(c--, UserNum(9));
    EXPECT_EQ(c, UserNum(8));
}

TEST(UserNumTest, NextHundredthSlot)
{
    struct Case {
        unsigned int from, to;
    } const cases[] = {{123, 201}, {199, 201}, {200, 201}, {100, 101}, {0, 1}, {1, 101}, {99, 101}};
    for (Case const& c : cases) {
        UserNum v(4, c.from);
        v.bumpToNextHundredthSlot();
        EXPECT_EQ(v, UserNum(4, c.to)) << c.from;
    }
}

TEST(UserNumTest, TextConstructorRule)
{
    struct Case {
        wchar_t const* text;
        UserNum want;
    } const cases[] = {
        {L"", UserNum() >> 1}, {L"1..3", Of({1, 0, 3})},         {L"101. ", UserNum(101, 0)},
        {L"12.", UserNum(12)}, {L" 7x.8", UserNum(7, 8)},        {L"99999999999", UserNum(X)},
        {L"abc", UserNum(0)},  {L"4294967295.1", UserNum(X, 1)},
    };
    for (Case const& c : cases)
        EXPECT_EQ(UserNum(qor::text_base<wchar_t>(c.text)), c.want) << c.text;
}

TEST(UserNumTest, RegistryReadingRule)
{
    struct Case {
        wchar_t const* text;
        UserNum want;
    } const cases[] = {
        {L"", UserNum(W)},
        {L"12.3", UserNum(12, 3)},
        {L"101.", UserNum(101, W)},
        {L"1.ab", UserNum()},
        {L"1.12345", UserNum(1, X)},
        {L"123456789", UserNum(X)},
        {L"12345678.1234", UserNum(12345678, 1234)},
        {L"101. ", UserNum()},
    };
    for (Case const& c : cases)
        EXPECT_EQ(RegistryRead(c.text), c.want) << c.text;

    xtti::type_reg const& reg = xtti::TypeReg(279);
    qor::text_base<wchar_t> text(L"5.3");
    UserNum value;
    reg.from_text(text, &value, reg);
    EXPECT_EQ(value, UserNum(5, 3));
    qor::text_base<wchar_t> shown(63, 0);
    reg.to_text(shown, &value, reg);
    EXPECT_STREQ(shown.c_str(), L"5.3");
}

TEST(UserNumTest, BinaryForm)
{
    EXPECT_EQ(Saved(UserNum(101, 2)), Bytes().u32(0).add(Components({101, 2})).vec());
    EXPECT_EQ(Saved(UserNum()), Bytes().u32(0).add(Components({X})).vec());

    struct Case {
        Bytes stored;
        UserNum want;
        char const* what;
    } const cases[] = {
        {Bytes().u32(0).add(Components({101, 2})), UserNum(101, 2), "current form"},
        {Bytes().u32(17).add(Components({})), UserNum(17), "older single number"},
        {Bytes().u32(17).add(Components({X})), UserNum(17), "older number beside the default"},
        {Bytes().u32(X).add(Components({})), UserNum() >> 1, "older invalid number"},
        {Bytes().u32(0).add(Components({X})), UserNum(), "the default stays invalid"},
        {Bytes().u32(0).add(Components({})), UserNum() >> 1, "no components"},
    };
    for (Case const& c : cases) {
        MemoryStream in(c.stored.vec());
        UserNum value(9, 9);
        value.load(in.stream);
        EXPECT_TRUE(in.stream.igood()) << c.what;
        EXPECT_EQ(value, c.want) << c.what;
    }

    UserNum again;
    for (int i = 0; i < 3; ++i) {
        MemoryStream through(Saved(again));
        again.load(through.stream);
    }
    EXPECT_EQ(again, UserNum());
    EXPECT_FALSE(again.isValid());
}

TEST(UserNumTest, CountsBeyondTheStreamFailTheLoad)
{
    struct Case {
        Bytes stored;
        char const* what;
    } const cases[] = {
        {Bytes().u32(0).u32(0x40000000), "a count far beyond the bytes"},
        {Bytes().u32(0).u32(3).u16(0xD731).u16(22).u32(1).u16(0xD731).u16(22).u32(2), "one component short"},
        {Bytes().u32(0).u32(1).u16(0xD731).u16(60999).u32(1), "a component of no registered type"},
        {Bytes().u32(0).u16(1), "a count cut off"},
    };
    for (Case const& c : cases) {
        MemoryStream in(c.stored.vec());
        in.stream.exceptions(0);
        UserNum value;
        value.load(in.stream);
        EXPECT_FALSE(in.stream.igood()) << c.what;
    }
}
