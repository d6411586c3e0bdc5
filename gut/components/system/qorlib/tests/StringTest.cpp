/*
 * Pins how the narrow and wide string classes convert between character widths and mix with
 * std::string. Widening keeps the sign of a char, narrowing keeps the low byte, and a null pointer
 * of either width gives an empty string.
 */
#include "system/qorlib/string.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

TEST(StringTest, BuildsFromEitherWidth)
{
    qor::gstring wide("\xE9z");
    ASSERT_EQ(wide.size(), 2u);
    // The byte E9 is -23 as a signed char, and widening keeps that value instead of giving 233.
    EXPECT_EQ(static_cast<int32_t>(wide[0]), -23);
    EXPECT_EQ(wide[1], L'z');

    wchar_t const src[] = {0x263A, 0xE9, L'a', 0};
    qor::cstring narrow(src);
    EXPECT_EQ(narrow, "\x3A\xE9"
                      "a"); // low bytes, not the 0xFF rule

    qor::cstring none(static_cast<char const*>(nullptr));
    qor::gstring wnone(static_cast<wchar_t const*>(nullptr));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(wnone.empty());

    qor::cstring assigned("old");
    assigned = src;
    EXPECT_EQ(assigned, "\x3A\xE9"
                        "a");
    assigned = static_cast<wchar_t const*>(nullptr);
    EXPECT_TRUE(assigned.empty());

    qor::gstring same(L"same");
    same = L"next";
    EXPECT_EQ(same, L"next");
}

TEST(StringTest, BehavesAsAStandardString)
{
    qor::cstring s(3, 'x');
    s += "yz";
    EXPECT_EQ(s, "xxxyz");
    std::string plain = s;
    qor::cstring back = plain;
    EXPECT_EQ(back, s);

    std::unordered_set<qor::cstring> set{"a", "b"};
    EXPECT_EQ(set.count("a"), 1u);
}

} // namespace
