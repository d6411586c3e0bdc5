/*
 * Tests how texts are built, edited, formatted, compared and stored. A text keeps its content in
 * one buffer behind a start offset, which serves as head-room for push_front and also covers
 * characters already consumed, so growth, copying and editing are checked against that offset. The
 * % operator fills numbered placeholders in a layout, and _save and _load exchange a counted
 * binary form with a stream. Character width matters throughout: widening keeps the sign, and
 * narrowing a string turns what does not fit a signed char into FF.
 */
#include "system/qorlib/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "system/qorlib/globals.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/FatalErrorCapture.h"

namespace {

using qor::ctext;
using qor::gtext;

TEST(TextTest, ClearedStateOwnsNoBuffer)
{
    gtext t;
    EXPECT_EQ(t.length(), 0u);
    EXPECT_EQ(t.buffer_size(), 0u);
    EXPECT_EQ(t.max_size(), 0u);
    EXPECT_STREQ(t.c_str(), L"");
    t << L"abc";
    t.clear();
    EXPECT_EQ(t.buffer_size(), 0u);
    // A cleared text points at a shared blank string, so c_str stays usable without a buffer.
    EXPECT_EQ(t.c_str(), gtext::blank);
    // Erasing must also work when there is no buffer to write a terminator into.
    t.erase();
    EXPECT_STREQ(t.c_str(), L"");
}

TEST(TextTest, ConstructorsSizeTheBuffer)
{
    ctext a(127, 0);
    EXPECT_EQ(a.buffer_size(), 128u);
    EXPECT_EQ(a.max_size(), 127u);

    ctext b(10, 5);
    EXPECT_EQ(b.tell_pos(), 5u);
    // The buffer size is counted from the start offset. 5 + 10 + 1 = 16 characters are allocated,
    // and 11 of them lie at or behind the start.
    EXPECT_EQ(b.buffer_size(), 11u);

    // The length argument is an upper limit, and a shorter source ends the copy at its terminator.
    // The buffer has at least 64 characters, or the requested length plus one if that is more: 100
    // gives 101.
    ctext c("abcdef", 3);
    EXPECT_STREQ(c.c_str(), "abc");
    EXPECT_EQ(c.buffer_size(), 64u);
    ctext d("ab", 100);
    EXPECT_STREQ(d.c_str(), "ab");
    EXPECT_EQ(d.buffer_size(), 101u);

    std::string longer(100, 'x');
    ctext e(longer.c_str());
    EXPECT_EQ(e.length(), 100u);
    EXPECT_EQ(e.buffer_size(), 101u);

    // A null source still allocates the minimum buffer, unlike a text built without arguments.
    gtext f(static_cast<char const*>(nullptr));
    EXPECT_EQ(f.length(), 0u);
    EXPECT_EQ(f.buffer_size(), 64u);
}

TEST(TextTest, WidthConversionFollowsTheTwoRules)
{
    gtext wide("A\xE9");
    ASSERT_EQ(wide.length(), 2u);
    EXPECT_EQ(wide.c_str()[0], L'A');
    EXPECT_EQ(static_cast<int32_t>(wide.c_str()[1]), -23);

    // The round trip works because widening gave -23, which fits a signed char and narrows to E9
    // again.
    ctext back(wide.c_str());
    EXPECT_STREQ(back.c_str(), "A\xE9");

    // The value 0xE9 is 233 here, above 127, so it narrows to FF just like 0x263A. Only 0x7F fits.
    wchar_t const high[] = {0xE9, 0x263A, 0x7F, 0};
    ctext narrowed(high);
    EXPECT_STREQ(narrowed.c_str(), "\xFF\xFF\x7F");

    ctext appended;
    appended << high;
    EXPECT_STREQ(appended.c_str(), "\xFF\xFF\x7F");

    gtext widened;
    widened << "\xE9";
    EXPECT_EQ(static_cast<int32_t>(widened.c_str()[0]), -23);
}

TEST(TextTest, CopyKeepsStartAndIndentButNotHeadroom)
{
    ctext t(20, 5);
    t << "xyz";
    t.set_indent(2);
    ctext copy(t);
    EXPECT_STREQ(copy.c_str(), "xyz");
    EXPECT_EQ(copy.tell_pos(), 5u);
    EXPECT_EQ(copy.get_indent(), 2);
    EXPECT_EQ(copy.buffer_size(), 4u); // start + size + 1 characters in all
    // The copy has a buffer of its own, so editing one text cannot change the other.
    EXPECT_NE(copy.c_str(), t.c_str());

    ctext assigned("other");
    assigned = t;
    EXPECT_STREQ(assigned.c_str(), "xyz");
    // Assigning a text to itself must not release the buffer before its content has been copied.
    assigned = std::as_const(assigned);
    EXPECT_STREQ(assigned.c_str(), "xyz");
}

TEST(TextTest, GrowthAtLeastDoubles)
{
    ctext t;
    t << "abc";
    EXPECT_EQ(t.buffer_size(), 4u); // 1 + max(1, 3)

    ctext u(3, 0); // capacity 4
    u << "abc";
    EXPECT_EQ(u.buffer_size(), 4u);
    // The four characters are full with "abc" and the terminator, so one more letter doubles the
    // capacity to 8.
    u << "d";
    EXPECT_EQ(u.buffer_size(), 8u);
    // Growth goes by the whole appended length and not by the shortfall. The result needs 4 + 20 +
    // 1 = 25 characters, which is 17 more than the 8 at hand, but 20 are added.
    u << std::string(20, 'e').c_str();
    EXPECT_EQ(u.buffer_size(), 28u); // 8 + max(8, 20)
    EXPECT_EQ(u.length(), 24u);
}

TEST(TextTest, FormatsValues)
{
    struct Case {
        std::function<void(ctext&)> append;
        char const* expected;
    };
    // A single wide character keeps its low byte, so 0x141 becomes 41, the letter A. 0xFFFFFFF9 is
    // -7 as a signed number, and the width of 3 includes the minus sign. A bool puts a blank in
    // front of itself unless the text is empty or already ends in white space. A negative repeat
    // count adds nothing.
    std::vector<Case> const cases = {
        {[](ctext& t) { t << -42; }, "-42"},
        {[](ctext& t) { t << 42u; }, "42"},
        {[](ctext& t) { t << static_cast<short>(-1); }, "-1"},
        {[](ctext& t) { t << static_cast<unsigned short>(65535); }, "65535"},
        {[](ctext& t) { t << -9000000000L; }, "-9000000000"},
        {[](ctext& t) { t << 1.5; }, "1.500000"},
        {[](ctext& t) { t << 0.25f; }, "0.250000"},
        {[](ctext& t) { t << 'q'; }, "q"},
        {[](ctext& t) { t << static_cast<unsigned char>('r'); }, "r"},
        {[](ctext& t) { t.inserter(static_cast<wchar_t>(0x141)); }, "A"},
        {[](ctext& t) { t.add_hex(255); }, "ff"},
        {[](ctext& t) { t.add_hex(10, 4); }, "000a"},
        {[](ctext& t) { t.add_dec(7, 2); }, "07"},
        {[](ctext& t) { t.add_dec(0xFFFFFFF9u, 3); }, "-07"},
        {[](ctext& t) { t.add_hostip(0xC0A80001); }, "192.168.0.1"},
        {[](ctext& t) { t << true; }, "true"},
        {[](ctext& t) { t << "x" << true; }, "x true"},
        {[](ctext& t) { t << "x " << false; }, "x false"},
        {[](ctext& t) { t << "x\t" << true; }, "x\ttrue"},
        {[](ctext& t) { t << static_cast<char const*>(nullptr); }, ""},
        {[](ctext& t) { t.append("ab").append('-', 3).repeat('+', 2).repeat('!', -1); }, "ab---++"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ctext t;
        cases[i].append(t);
        EXPECT_STREQ(t.c_str(), cases[i].expected) << "case " << i;
    }
}

TEST(TextTest, WideFormatsCharactersByWidth)
{
    gtext t;
    // A char and a signed char are widened with their sign, an unsigned char without it. The same
    // byte E9 therefore gives -23 the first time and 233 the third time.
    t << static_cast<char>(0xE9) << static_cast<signed char>(-1) << static_cast<unsigned char>(0xE9) << L'\x263A';
    ASSERT_EQ(t.length(), 4u);
    EXPECT_EQ(static_cast<int32_t>(t.c_str()[0]), -23);
    EXPECT_EQ(static_cast<int32_t>(t.c_str()[1]), -1);
    EXPECT_EQ(t.c_str()[2], 0xE9);
    EXPECT_EQ(t.c_str()[3], 0x263A);
}

TEST(TextTest, DoubleFormatStaysWithin63Characters)
{
    ctext t;
    // Written out with six decimals this number has 301 digits, a point and 6 more digits, 308
    // characters in all, and is cut to 63.
    t << 1e300;
    EXPECT_EQ(t.length(), 63u);
}

TEST(TextTest, LineBreaksAndIndent)
{
    ctext t;
    // The indent applies to line breaks only. The first line gets none, and each new line starts
    // with two blanks.
    t.set_indent(2);
    t << "a" << qor::endl << "b";
    EXPECT_STREQ(t.c_str(), "a\n  b");
    t.newline();
    EXPECT_STREQ(t.c_str(), "a\n  b\n  ");
    t.check_newline(); // only white space after the last line feed
    EXPECT_STREQ(t.c_str(), "a\n  b\n  ");
    t << "c";
    t.check_newline();
    EXPECT_STREQ(t.c_str(), "a\n  b\n  c\n  ");

    ctext empty;
    // On an empty text check_newline still adds a line feed, whereas check_whitespace further down
    // adds nothing.
    empty.check_newline();
    EXPECT_STREQ(empty.c_str(), "\n");

    ctext w("x");
    w.check_whitespace();
    // The second call finds the blank of the first one and leaves the text as it is.
    w.check_whitespace();
    EXPECT_STREQ(w.c_str(), "x ");
    ctext none;
    none.check_whitespace();
    EXPECT_STREQ(none.c_str(), "");
}

TEST(TextDeathTest, NegativeIndentIsFatal)
{
    // The statement runs in a child process, so the capture must be set up inside it. The expected
    // text is a regular expression, which is why its parentheses are escaped.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            ctext t;
            t.set_indent(-1);
        },
        "Trap: '\\(int\\)indent<0' is TRUE");
}

TEST(TextTest, PlaceholdersFillInAscendingOrder)
{
    struct Case {
        wchar_t const* layout;
        std::vector<wchar_t const*> args;
        wchar_t const* expected;
    };
    // Each argument replaces one placeholder, the first of those with the lowest number above 0.
    // Numbers are compared by value, so %2 goes before %10. The text is searched anew for each
    // argument, so a placeholder that came in with an argument can be filled next: "%1 %2" with
    // "y%1" gives "y%1 %2", and "z" then turns it into "yz %2".
    std::vector<Case> const cases = {
        {L"%1 of %2", {L"3", L"7"}, L"3 of 7"},
        {L"%2 of %1", {L"3", L"7"}, L"7 of 3"},
        {L"%1 %1", {L"x"}, L"x %1"},
        {L"%0 and %a stay", {L"x"}, L"%0 and %a stay"},
        {L"%1 %2", {L"y%1", L"z"}, L"yz %2"},
        {L"%%1", {L"x"}, L"%x"},
        {L"%10 %2", {L"a", L"b"}, L"b a"},
        {L"%1", {L""}, L""},
        {L"no placeholder", {L"x"}, L"no placeholder"},
        {L"% 3 and %3", {L"a"}, L"a and %3"}, // strtoul skips the blank
        {L"%1%",
         {L"abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789"},
         L"abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789%"},
    };
    for (Case const& c : cases) {
        gtext t(c.layout);
        for (wchar_t const* a : c.args)
            t % a;
        EXPECT_STREQ(t.c_str(), c.expected) << c.layout;
    }
}

TEST(TextTest, PlaceholderTakesAnyFormattedValue)
{
    ctext t("File %1 line %2 ok %3");
    t % "name" % 42u % true;
    EXPECT_STREQ(t.c_str(), "File name line 42 ok true");

    gtext n(L"[%1]");
    n % static_cast<char const*>(nullptr);
    EXPECT_STREQ(n.c_str(), L"[]");

    gtext self(L"a%1b");
    // The argument is the text being edited, so its old content has to be used: "a" + "a%1b" +
    // "b".
    self.arg(self);
    EXPECT_STREQ(self.c_str(), L"aa%1bb");
}

// Placeholder numbers read as strtoul reads them: plain digits, overflow to
// the largest number, and blanks and signs before the digits.
TEST(TextTest, PlaceholderNumbersReadAsTheCLibraryReadsThem)
{
    struct Case {
        char const* layout;
        std::vector<char const*> args;
        char const* expected;
    };
    // 18446744073709551614 is one below the largest 64-bit number, so it takes the first argument
    // and the largest number takes the second. A number that overflows still names a placeholder.
    // Leading zeros do not change the value, so %01 is 1, while %00 is 0 and stays.
    std::vector<Case> const cases = {
        {"%01 %2", {"a"}, "a %2"},
        {"%00 %1", {"a"}, "%00 a"},
        {"%99999999999999999999999 %1", {"a", "b"}, "b a"},
        {"%18446744073709551615x %18446744073709551614y", {"a", "b"}, "bx ay"},
        {"%+2 %3", {"a"}, "a %3"},
        {"%-1 %5", {"a", "b"}, "b a"}, // "-1" reads as the largest number
        {"%\t1 %2", {"a"}, "a %2"},
    };
    for (Case const& c : cases) {
        ctext t(c.layout);
        for (char const* a : c.args)
            t % a;
        EXPECT_EQ(std::string(t.c_str()), c.expected) << c.layout;
    }
}

// Every built-in value fills a placeholder with what it would append to an
// empty text: no blank before a bool, characters widened or cut as <<
// widens or cuts them.
TEST(TextTest, PlaceholderValuesAreFormattedAsIntoAFreshText)
{
    auto narrow = [](auto value) {
        // The letters around the placeholder show that nothing next to it is lost or added.
        ctext t("x%1y");
        t % value;
        return std::string(t.c_str());
    };
    EXPECT_EQ(narrow(-5), "x-5y");
    EXPECT_EQ(narrow(static_cast<short>(-7)), "x-7y");
    EXPECT_EQ(narrow(static_cast<long>(-9000000000)), "x-9000000000y");
    EXPECT_EQ(narrow(4000000000u), "x4000000000y");
    EXPECT_EQ(narrow(static_cast<unsigned short>(65535)), "x65535y");
    EXPECT_EQ(narrow(18446744073709551615ul), "x18446744073709551615y");
    EXPECT_EQ(narrow(3.5), "x3.500000y");
    EXPECT_EQ(narrow(0.25f), "x0.250000y");
    // Two characters for x and y, and 63 for the cut number.
    EXPECT_EQ(narrow(1e300).size(), 2u + 63u);
    EXPECT_EQ(narrow(true), "xtruey");
    EXPECT_EQ(narrow(false), "xfalsey");
    EXPECT_EQ(narrow('q'), "xqy");
    EXPECT_EQ(narrow(static_cast<signed char>('s')), "xsy");
    EXPECT_EQ(narrow(static_cast<wchar_t>(0x1E9)), "x\xE9y"); // the low byte
    EXPECT_EQ(narrow(L"w\u00E9"), "xw\xFFy");                 // a wide string narrows by the 0xFF rule
    EXPECT_EQ(narrow(static_cast<char const*>(nullptr)), "xy");

    auto wide = [](auto value) {
        gtext t(L"x%1y");
        t % value;
        return std::wstring(t.c_str());
    };
    EXPECT_EQ(wide(-5), L"x-5y");
    EXPECT_EQ(wide(2.5), L"x2.500000y");
    EXPECT_EQ(wide(true), L"xtruey");
    // The plain char is negative and stays so when widened, while the same byte as an unsigned
    // char below gives 0xE9.
    EXPECT_EQ(wide(static_cast<char>(0xE9)), std::wstring(L"x") + wchar_t(-23) + L"y");
    EXPECT_EQ(wide(static_cast<unsigned char>(0xE9)), L"x\u00E9y");
    EXPECT_EQ(wide(static_cast<wchar_t>(0x1E9)), L"x\u01E9y");
    EXPECT_EQ(wide("n\xE9"), std::wstring(L"xn") + wchar_t(-23) + L"y");
    EXPECT_EQ(wide(static_cast<wchar_t const*>(nullptr)), L"xy");
}

// The argument makes the text exactly full, one past full, and comes from the
// text's own buffer; with part of the content already consumed.
TEST(TextTest, PlaceholdersFillUpToAndAcrossTheBuffersEnd)
{
    for (unsigned consumed : {0u, 3u}) {
        for (unsigned extra : {0u, 1u, 40u}) {
            ctext t(15, 0); // 16 characters: room for 15
            t << std::string(consumed, '-').c_str() << "ab%1cd";
            // The consumed characters still occupy the front of the buffer, so they reduce the
            // room for the argument.
            t.extract(consumed);
            // Of the 15 usable characters the consumed ones and "abcd" take their share. With
            // nothing consumed, 15 - 4 leaves 11 for the argument.
            unsigned const room = 15 - consumed - 4; // what fits without growing
            std::string const argument(room + extra, 'x');
            t % argument.c_str();
            EXPECT_EQ(std::string(t.c_str()), "ab" + argument + "cd") << consumed << " " << extra;
            EXPECT_EQ(t.length(), 4 + argument.size());
            // Growth adds max(capacity, what is missing): none when exactly full.
            unsigned const missing = room + extra - 2;
            // The argument replaces the two characters of "%1", so the content grows by its length
            // less 2. With nothing consumed and 40 extra that is 51 - 2 = 49, more than the
            // capacity of 16, which gives 16 + 49 = 65. With 1 extra only 10 are needed, so the
            // capacity doubles to 32.
            unsigned const capacity = extra == 0 ? 16 : 16 + std::max(16u, missing);
            EXPECT_EQ(t.tell_pos() + t.buffer_size(), capacity) << consumed << " " << extra;
            // Going back to position 0 shows that the consumed characters moved along when the
            // buffer grew.
            t.seek_pos(0);
            EXPECT_EQ(std::string(t.c_str(), consumed), std::string(consumed, '-'));
        }
    }

    gtext w(L"%1|%2");
    w % w.c_str();
    EXPECT_STREQ(w.c_str(), L"%1|%2|%2");
    // The argument "%2|%2" lies behind the placeholder in the same buffer. Making room for it
    // shifts that part, so the insertion must still use the characters as they were before the
    // shift.
    w % (w.c_str() + 3);
    EXPECT_STREQ(w.c_str(), L"%2|%2|%2|%2");

    ctext shifted("%1 tail");
    shifted % (shifted.c_str() + 3);
    EXPECT_STREQ(shifted.c_str(), "tail tail");
    ctext grown(std::string(62, 'g').append("%1").c_str()); // full: the argument moves buffers
    grown % grown.c_str();
    EXPECT_EQ(std::string(grown.c_str()), std::string(62, 'g') + std::string(62, 'g') + "%1");

    ctext n("%1!");
    n % 1234567890123456789l;
    EXPECT_STREQ(n.c_str(), "1234567890123456789!");
}

TEST(TextTest, ReplacesCharactersAndStrings)
{
    ctext t("a-b-c");
    EXPECT_EQ(t.replace('-', '+'), 2u);
    EXPECT_STREQ(t.c_str(), "a+b+c");

    ctext s(20, 4);
    s << "aXXbXXXc";
    s.set_indent(3);
    // Matches are taken from the left without overlap, so "XXX" becomes "--X".
    EXPECT_EQ(s.replaceString("XX", "--"), 2u);
    EXPECT_STREQ(s.c_str(), "a--b--Xc");
    // The replacement rebuilds the text with start and indent at 0. A position saved before the
    // call no longer fits.
    EXPECT_EQ(s.tell_pos(), 0u);
    EXPECT_EQ(s.get_indent(), 0);

    // An empty search string would match everywhere, so it is treated as no match and the text
    // stays as it is.
    EXPECT_EQ(s.replaceString("", "z"), 0u);
    EXPECT_EQ(s.replaceString('-', ""), 4u);
    EXPECT_STREQ(s.c_str(), "abXc");
    EXPECT_EQ(s.replaceString("Xc", "longer text"), 1u);
    EXPECT_STREQ(s.c_str(), "ablonger text");
}

TEST(TextTest, PushFrontUsesHeadroomFirst)
{
    ctext t(10, 5);
    t << "xyz";
    char const* before = t.c_str();
    // The two characters go directly in front of the content, so the start moves from 5 to 3 and
    // nothing is reallocated.
    t.push_front("ab");
    EXPECT_STREQ(t.c_str(), "abxyz");
    EXPECT_EQ(t.tell_pos(), 3u);
    EXPECT_EQ(t.c_str(), before - 2); // same buffer

    // Five characters do not fit into the three left in front. The start stays at 3, and the
    // content makes room behind it.
    t.push_front("12345");
    EXPECT_STREQ(t.c_str(), "12345abxyz");
    EXPECT_EQ(t.tell_pos(), 3u);

    ctext empty;
    empty.push_front("q");
    EXPECT_STREQ(empty.c_str(), "q");
    empty.push_front(nullptr);
    EXPECT_STREQ(empty.c_str(), "q");
}

TEST(TextTest, StripsTags)
{
    struct Case {
        char const* in;
        char const* out;
    };
    // The two arguments are sets of opening and closing characters, and any closer ends any
    // opener, as "[b)" shows. An opener without a closer removes everything up to the end.
    Case const cases[] = {
        {"a<b>c", "ac"}, {"a<b", "a"}, {"<x><y>z", "z"}, {"plain", "plain"}, {"a[b)c<d]e", "ace"}, {"", ""},
    };
    for (Case const& c : cases) {
        ctext t(c.in);
        t.strip_tags("<[", ">)]");
        EXPECT_STREQ(t.c_str(), c.out) << c.in;
        EXPECT_EQ(t.length(), std::strlen(c.out));
    }
}

// A saved read position stays good across every operation that moves the
// content to a new buffer: going back shows the consumed characters again.
TEST(TextTest, ConsumedCharactersSurviveReallocation)
{
    struct Case {
        char const* name;
        std::function<void(ctext&)> edit;
        char const* after; // the content once the cursor is back at the start
    };
    std::string const tail(100, 'z');
    // The ten characters pushed in front exceed the five consumed ones, so they must go behind
    // those and not over them. Cases without an expected text check only that the first five
    // characters came back.
    std::vector<Case> const cases = {
        {"growth", [&](ctext& t) { t << tail.c_str(); }, nullptr},
        {"strip_tags", [](ctext& t) { t.strip_tags("<", ">"); }, "head body"},
        {"push_front beyond the head-room", [](ctext& t) { t.push_front("0123456789"); }, "head 0123456789<b>body"},
        {"push_front into an empty text",
         [](ctext& t) {
             t.extract(100);
             t.push_front(std::string(80, 'p').c_str());
         },
         nullptr},
    };
    for (Case const& c : cases) {
        ctext t("head <b>body");
        unsigned const origin = t.tell_pos();
        t.eatnotwhite();
        t.eatwhite();
        // "head" and the blank after it make five consumed characters.
        ASSERT_EQ(t.tell_pos(), origin + 5) << c.name;
        c.edit(t);
        ASSERT_TRUE(t.seek_pos(origin)) << c.name;
        std::string const content(t.c_str(), t.length());
        ASSERT_GE(content.size(), 5u) << c.name;
        EXPECT_EQ(content.substr(0, 5), "head ") << c.name;
        if (c.after) {
            EXPECT_EQ(content, c.after) << c.name;
        }
    }

    // strip_tags on the remaining content only: the consumed tag is not touched.
    ctext t("<a>x<b>y");
    t.extract(3);
    t.strip_tags("<", ">");
    EXPECT_STREQ(t.c_str(), "xy");
    t.seek_pos(0);
    EXPECT_STREQ(t.c_str(), "<a>xy");

    // Wide texts grow the same way.
    gtext w(L"ab");
    w.extract(1);
    // The 200 characters force a new buffer while one character is consumed.
    w << std::wstring(200, L'c').c_str();
    w.seek_pos(0);
    EXPECT_EQ(std::wstring(w.c_str()), L"ab" + std::wstring(200, L'c'));
}

TEST(TextTest, LengthEditing)
{
    ctext t("Hello World");
    t.to_lower();
    EXPECT_STREQ(t.c_str(), "hello world");

    EXPECT_EQ(t.pop_back(6), 6u);
    EXPECT_STREQ(t.c_str(), "hello");
    // Returns the number actually removed, which is 5 here because no more were left.
    EXPECT_EQ(t.pop_back(10), 5u);
    EXPECT_STREQ(t.c_str(), "");

    ctext u("abcdef");
    u.set_length(3);
    EXPECT_STREQ(u.c_str(), "abc");
    // The length is counted again up to the terminator. It stays 3 only because set_length wrote a
    // terminator after the third character.
    u.reset_length();
    EXPECT_EQ(u.length(), 3u);
    // A length beyond the 64-character buffer makes it grow, and the terminator goes behind the
    // new end.
    u.set_length(200);
    EXPECT_EQ(u.length(), 200u);
    EXPECT_EQ(u.c_str()[200], 0);

    ctext v(10, 0);
    // Writing through data does not change the length. The insert call that follows takes the
    // three characters into the content, so its argument must match what was written.
    std::strcpy(v.data(), "raw");
    v.insert(3);
    EXPECT_STREQ(v.c_str(), "raw");
    EXPECT_EQ(v.length(), 3u);
    EXPECT_STREQ(v.extract_end(1).c_str(), "ra");

    gtext w(L"MiXeD");
    w.tolower();
    EXPECT_STREQ(w.c_str(), L"mixed");
}

TEST(TextDeathTest, WritingBeyondTheBufferIsFatal)
{
    // The buffer has 3 + 1 = 4 characters. Taking in all four would leave no place for the
    // terminator, so the check already stops at equality.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            ctext t(3, 0);
            t.insert(4);
        },
        "Trap: 'start\\+size>=bufferSize' is TRUE");
}

TEST(TextTest, ComparesContents)
{
    gtext a(L"abc");
    gtext b(L"abc");
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == L"abc");
    EXPECT_FALSE(a == L"abd");
    gtext empty;
    // A null pointer compares equal to an empty text.
    EXPECT_TRUE(empty == static_cast<wchar_t const*>(nullptr));
}

// Binary form: count, then 16-bit units.
TEST(TextTest, BinaryFormTable)
{
    struct Case {
        std::vector<uint8_t> bytes;
        std::string narrow; // what a narrow text holds after loading
        std::wstring wide;  // what a wide text holds after loading
    };
    // The count takes four bytes, highest first, and each unit has its high byte first as well.
    // Loading into a narrow text keeps the low byte, so 0x263A gives 3A and not the FF of the
    // string conversion. A wide text keeps the unit FFE9 without extending its sign.
    std::vector<Case> const cases = {
        {{0, 0, 0, 0}, "", L""},
        {{0, 0, 0, 2, 0x00, 0x41, 0xFF, 0xE9}, "A\xE9", std::wstring{L'A', static_cast<wchar_t>(0xFFE9)}},
        {{0, 0, 0, 1, 0x26, 0x3A}, "\x3A", L"\x263A"},
        // An embedded zero unit ends the text.
        {{0, 0, 0, 3, 0, 0x61, 0, 0, 0, 0x62}, "a", L"a"},
    };
    for (Case const& c : cases) {
        testsupport::ByteStream in(c.bytes);
        ctext narrow("old");
        narrow._load(in);
        EXPECT_TRUE(in.igood());
        EXPECT_EQ(std::string(narrow.c_str()), c.narrow);
        // All units named by the count are read, even when a zero unit ends the text early, so the
        // stream stands at the next item.
        EXPECT_TRUE(in.Rest().empty());

        testsupport::ByteStream in2(c.bytes);
        gtext wide(L"old");
        wide._load(in2);
        EXPECT_TRUE(in2.igood());
        EXPECT_EQ(std::wstring(wide.c_str()), c.wide);
    }

    testsupport::ByteStream out;
    ctext("A\xE9")._save(out);
    EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{0, 0, 0, 2, 0x00, 0x41, 0xFF, 0xE9}));

    testsupport::ByteStream wout;
    // 0x1F600 needs more than 16 bits, so only F600 is stored.
    wchar_t const wide[] = {L'A', static_cast<wchar_t>(0x1F600), 0};
    gtext(wide)._save(wout);
    EXPECT_EQ(wout.Bytes(), (std::vector<uint8_t>{0, 0, 0, 2, 0x00, 0x41, 0xF6, 0x00}));

    ctext cleared;
    testsupport::ByteStream empty;
    cleared._save(empty);
    EXPECT_EQ(empty.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(TextTest, LongTextRoundTrips)
{
    std::wstring content;
    // The repeating alphabet makes shifted or missing characters visible in the comparison.
    for (int i = 0; i < 3000; ++i)
        content.push_back(static_cast<wchar_t>(L'a' + i % 26));
    testsupport::ByteStream stream;
    gtext(content.c_str())._save(stream);
    EXPECT_EQ(stream.Bytes().size(), 4u + 2 * 3000);
    gtext back;
    back._load(stream);
    EXPECT_EQ(std::wstring(back.c_str()), content);
}

// A count that the stream cannot hold fails the load before anything is
// allocated, and a short read leaves no partial text.
TEST(TextTest, BadCountsFailTheLoad)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool hideSize;
    };
    std::vector<Case> const cases = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, false},
        {{0xFF, 0xFF, 0xFF, 0xFF}, true},       // beyond the sane limit even when the size is unknown
        {{0, 0, 0, 3, 0, 0x61}, false},         // more than is left
        {{0, 0, 0, 3, 0, 0x61, 0, 0x62}, true}, // a short read midway
        {{0, 0}, false},                        // no whole count
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        testsupport::ByteStream in(cases[i].bytes);
        in.HideSize(cases[i].hideSize);
        // The earlier content must be gone after a failed load, so a caller cannot take it for
        // loaded data.
        gtext t(L"before");
        t._load(in);
        EXPECT_TRUE(in.ifail()) << "case " << i;
        EXPECT_EQ(t.length(), 0u) << "case " << i;
        EXPECT_STREQ(t.c_str(), L"") << "case " << i;
    }

    // When the stream is set to throw, its failure passes through _load to the caller.
    testsupport::ByteStream throwing({0x7F, 0, 0, 0});
    throwing.ThrowOnFailure(true);
    ctext t;
    EXPECT_THROW(t._load(throwing), qor::stream_failure);
}

TEST(TextTest, TextUtilsCompareAcrossWidths)
{
    using U = qor::text_utils<char>;
    EXPECT_EQ(U::compare("abc", L"abc"), 0);
    EXPECT_LT(U::compare("abb", L"abc"), 0);
    EXPECT_GT(U::compare(L"abd", "abc"), 0);
    EXPECT_LT(U::compare("ab", L"abc"), 0);
    // The narrow side sees the wide character 0xE9 as 0xFF (a signed -1).
    wchar_t const e9[] = {0xE9, 0};
    EXPECT_EQ(U::compare("\xFF", e9), 0);
    EXPECT_NE(U::compare(e9, "\xE9"), 0);

    EXPECT_EQ(U::comparei("HeLLo", L"hello"), 0);
    EXPECT_EQ(U::comparei(L"WORLD", "world"), 0);
    EXPECT_NE(U::comparei(L"WORLD", "worle"), 0);

    // This comparison ignores case as well as blanks, tabs and line feeds on both sides, so both
    // texts reduce to "abc".
    EXPECT_EQ(U::compareiw(" a\tB\nc", "AB C"), 0);
    EXPECT_EQ(U::compareiw(L"a b", L"AB"), 0);
    EXPECT_EQ(U::compareiw("a b", L"AB"), 0);
    EXPECT_EQ(U::compareiw(L"a b", "AB"), 0);
    EXPECT_NE(U::compareiw("a\rb", "ab"), 0); // carriage returns count
}

TEST(TextTest, TextUtilsDup)
{
    // The copy has the other width than the argument. It is allocated with new[] and belongs to
    // the caller.
    wchar_t* w = qor::text_utils<wchar_t>::dup("A\xE9");
    EXPECT_EQ(w[0], L'A');
    EXPECT_EQ(static_cast<int32_t>(w[1]), -23);
    EXPECT_EQ(w[2], 0);
    delete[] w;

    wchar_t const src[] = {L'b', 0x263A, 0};
    char* n = qor::text_utils<wchar_t>::dup(src);
    EXPECT_STREQ(n, "b\xFF");
    delete[] n;

    // Even a null source returns an allocated empty string, which the caller must delete like the
    // others.
    char* none = qor::text_utils<char>::dup(static_cast<wchar_t const*>(nullptr));
    EXPECT_STREQ(none, "");
    delete[] none;
}

TEST(TextTest, StandardStreamNarrowsEachCharacter)
{
    // The first two characters pass unchanged, 0x263A does not fit and becomes FF, and -23 becomes
    // the byte E9.
    wchar_t const src[] = {L'o', L'k', 0x263A, static_cast<wchar_t>(-23), 0};
    std::ostringstream out;
    out << gtext(src);
    ::operator<<(out, src);
    EXPECT_EQ(out.str(), "ok\xFF\xE9ok\xFF\xE9");
}

TEST(TextTest, ScratchPadHoldsItsBytes)
{
    qor::scratch_pad pad(16);
    EXPECT_EQ(pad.size(), 16u);
    std::memset(pad.data(), 0xAB, pad.size());
    // The pad is still alive, so this call must leave its bytes alone. The check looks at the last
    // of the 16.
    pad.clean_up();
    EXPECT_EQ(pad.data()[15], 0xAB);
}

} // namespace
