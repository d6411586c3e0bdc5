/*
 * Checks number formatting, in-place string fills and reversals, conversions between narrow and
 * wide strings, and a bounded wide formatter. Numbers are formatted in both widths from one table,
 * whose plain ASCII text is widened character by character for comparison. The conversion tests
 * and the multibyte formatting test depend on the calling thread's locale, so they install C.UTF-8
 * through a scoped object first. The formatter also works by way of multibyte text, which shows in
 * its return values and in where it cuts.
 */
#include "system/qorlib/crt_compat.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Number {
    long value;
    int base;
    char const* text;
};

TEST(CrtCompatTest, SignedNumbersInAnyBase)
{
    // Bases run from 2 to 36, and others give "?". A negative number is written as a minus sign
    // and its magnitude in whatever base, so -1 in base 2 is "-1". LONG_MIN needs care because its
    // magnitude does not fit in a long. In base 2 it takes 64 digits, a sign and a terminator, 66
    // characters that max_number_text must allow for.
    std::vector<Number> const cases = {
        {-255, 16, "-ff"},
        {255, 16, "ff"},
        {0, 10, "0"},
        {-1, 2, "-1"},
        {35, 36, "z"},
        {36, 36, "10"},
        {5, 1, "?"},
        {5, 0, "?"},
        {5, -3, "?"},
        {5, 37, "?"},
        {LONG_MAX, 10, "9223372036854775807"},
        {LONG_MIN, 10, "-9223372036854775808"},
        {LONG_MIN, 16, "-8000000000000000"},
        {LONG_MIN, 2, "-1000000000000000000000000000000000000000000000000000000000000000"},
        {-2147483648L, 10, "-2147483648"},
    };
    for (Number const& c : cases) {
        char narrow[max_number_text];
        // Filling the buffer first makes a missing terminator visible in the string comparison.
        std::memset(narrow, 'X', sizeof narrow);
        EXPECT_EQ(_ltoa(c.value, narrow, c.base), narrow);
        EXPECT_STREQ(narrow, c.text) << c.value << " base " << c.base;

        wchar_t wide[max_number_text];
        EXPECT_EQ(_ltow(c.value, wide, c.base), wide);
        EXPECT_EQ(std::wstring(wide), std::wstring(c.text, c.text + std::strlen(c.text)));
    }
}

TEST(CrtCompatTest, UnsignedNumbersInAnyBase)
{
    struct U {
        unsigned long value;
        int base;
        char const* text;
    };
    // ULONG_MAX has its top bit set, so treating it as signed would print a minus sign here.
    std::vector<U> const cases = {
        {255, 16, "ff"},
        {5, 1, "?"},
        {0, 2, "0"},
        {ULONG_MAX, 16, "ffffffffffffffff"},
        {ULONG_MAX, 2, "1111111111111111111111111111111111111111111111111111111111111111"},
        {4294967295UL, 10, "4294967295"},
        {123456789, 8, "726746425"},
    };
    for (U const& c : cases) {
        char narrow[max_number_text];
        EXPECT_EQ(_ultoa(c.value, narrow, c.base), narrow);
        EXPECT_STREQ(narrow, c.text);
        wchar_t wide[max_number_text];
        EXPECT_EQ(_ultow(c.value, wide, c.base), wide);
        EXPECT_EQ(std::wstring(wide), std::wstring(c.text, c.text + std::strlen(c.text)));
    }
}

TEST(CrtCompatTest, FillAndReverse)
{
    // These functions change the text in place, so the tests use writable arrays and not pointers
    // to literals.
    char s[] = "abcdef";
    EXPECT_EQ(_strset(s, 'x'), s);
    EXPECT_STREQ(s, "xxxxxx");

    char t[] = "abcdef";
    EXPECT_EQ(strnset(t, 'y', 3), t);
    EXPECT_STREQ(t, "yyydef");
    char u[] = "ab";
    // The count of 10 is larger than the text, and filling must stop at the terminator, which the
    // check on u[2] confirms.
    strnset(u, 'z', 10);
    EXPECT_STREQ(u, "zz");
    EXPECT_EQ(u[2], 0);
    strnset(u, 'q', 0);
    EXPECT_STREQ(u, "zz");

    char r[] = "abcde";
    EXPECT_EQ(strrev(r), r);
    EXPECT_STREQ(r, "edcba");
    char even[] = "ab";
    EXPECT_STREQ(strrev(even), "ba");
    char empty[] = "";
    EXPECT_STREQ(strrev(empty), "");

    wchar_t w[] = L"abcd";
    EXPECT_EQ(_wcsset(w, L'-'), w);
    EXPECT_EQ(std::wstring(w), L"----");
    wchar_t wn[] = L"abcd";
    _wcsnset(wn, L'+', 2);
    EXPECT_EQ(std::wstring(wn), L"++cd");
    wchar_t wr[] = L"abc";
    EXPECT_EQ(std::wstring(_wcsrev(wr)), L"cba");
}

// Switches the calling thread's conversions to a locale for one test.
class ScopedLocale {
public:
    explicit ScopedLocale(char const* name) : m_locale(newlocale(LC_ALL_MASK, name, nullptr))
    {
        // newlocale returns null when the system lacks the locale. The thread then keeps its
        // current one, and the caller must ask Ok() before relying on the conversions.
        if (m_locale)
            m_previous = uselocale(m_locale);
    }
    ~ScopedLocale()
    {
        if (m_locale) {
            // The earlier locale goes back in place first, because a locale must not be freed
            // while the thread still uses it.
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    bool Ok() const { return m_locale != nullptr; }

private:
    locale_t m_locale;
    locale_t m_previous = nullptr;
};

TEST(CrtCompatTest, DuplicatesAcrossWidthsByTheLocale)
{
    ScopedLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.Ok()) << "the C.UTF-8 locale is missing";

    // The result is a new array owned by the caller. Six bytes become four characters, since each
    // of the last two takes two bytes in UTF-8.
    std::unique_ptr<wchar_t[]> wide(_mbs_to_wcs_dup("gr\xC3\xBC\xC3\x9F"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(std::wstring(wide.get()), L"gr\u00FC\u00DF");

    std::unique_ptr<char[]> narrow(_wcs_to_mbs_dup(L"gr\u00FC\u00DF"));
    ASSERT_TRUE(narrow);
    EXPECT_STREQ(narrow.get(), "gr\xC3\xBC\xC3\x9F");

    EXPECT_EQ(_mbs_to_wcs_dup(nullptr), nullptr);
    EXPECT_EQ(_wcs_to_mbs_dup(nullptr), nullptr);
    // Text that cannot be converted gives null and no partial result: 0xFF never occurs in UTF-8,
    // and the lone surrogate 0xD800 below has no encoding.
    EXPECT_EQ(_mbs_to_wcs_dup("bad \xFF byte"), nullptr);
    wchar_t const unconvertible[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(_wcs_to_mbs_dup(unconvertible), nullptr);

    // Empty input differs from null input: it yields an allocated string holding just the
    // terminator.
    std::unique_ptr<wchar_t[]> empty(_mbs_to_wcs_dup(""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty[0], 0);
}

TEST(CrtCompatTest, WideFormattingThroughTheNarrowFormatter)
{
    wchar_t small[4];
    // The return value is the full length, 5, even though only three characters and the terminator
    // fit.
    EXPECT_EQ(_snwprintf(small, 4, L"%d", 98765), 5);
    EXPECT_EQ(std::wstring(small), L"987");

    wchar_t buffer[64];
    // Here %s takes a narrow string although the format is wide.
    EXPECT_EQ(_snwprintf(buffer, 64, L"%s=%u", "key", 42u), 6);
    EXPECT_EQ(std::wstring(buffer), L"key=42");

    EXPECT_EQ(_snwprintf(buffer, 1, L"abc"), 3);
    EXPECT_EQ(buffer[0], 0);

    wchar_t untouched[2] = {L'q', L'q'};
    // With a size of zero not even a terminator may be written, yet the length is still reported.
    EXPECT_EQ(_snwprintf(untouched, 0, L"abc"), 3);
    EXPECT_EQ(untouched[0], L'q');

    std::wstring const long_format(600, L'a');
    std::vector<wchar_t> big(700);
    EXPECT_EQ(_snwprintf(big.data(), 700, long_format.c_str()), 600);
    EXPECT_EQ(std::wstring(big.data()), long_format);
}

TEST(CrtCompatTest, WideFormattingOfMultibyteText)
{
    ScopedLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.Ok()) << "the C.UTF-8 locale is missing";

    wchar_t buffer[16];
    // The format's non-ASCII characters need more than one byte each.
    EXPECT_EQ(_snwprintf(buffer, 16, L"\u00FC\u00FC\u00FC%d", 7), 7);
    EXPECT_EQ(std::wstring(buffer), L"\u00FC\u00FC\u00FC7");

    // A cut through a multibyte character ends the text before it.
    wchar_t cut[3];
    // The full text takes 1 + 2 + 1 = 4 bytes. A size of 3 leaves room for two of them, the letter
    // a and half of the next character, and that half is dropped.
    EXPECT_EQ(_snwprintf(cut, 3, L"a\u00FCb"), 4);
    EXPECT_EQ(std::wstring(cut), L"a");
}

} // namespace
