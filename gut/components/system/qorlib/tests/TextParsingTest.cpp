/*
 * Exercises reading from the front of a text: numbers, booleans, characters, literals, addresses
 * and tokens are taken off while a cursor moves forward. Many tests check both the value and what
 * is left, because the next read starts where the last one stopped. Consumed characters stay in
 * the buffer, so a position from tell_pos can go back to seek_pos. The tokenizers differ in what
 * they consume: get_token takes the token, get_delimited_token only the blanks before it, and
 * find_token nothing.
 */
#include "system/qorlib/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qor::ctext;
using qor::gtext;

TEST(TextParsingTest, NumbersConsumeWhatTheyRead)
{
    struct Case {
        char const* in;
        unsigned long value;
        char const* rest;
    };
    // "-5" wraps to 4294967296 - 5 = 4294967291. With no digits the value is 0, and "abc" stays
    // whole for another read, while a text of blanks is used up.
    Case const cases[] = {
        {"  42 rest", 42, " rest"}, {"abc", 0, "abc"}, {"-5", 4294967291ul, ""},
        {"\t\n7x", 7, "x"},         {"   ", 0, ""},    {"", 0, ""},
    };
    for (Case const& c : cases) {
        ctext t(c.in);
        // The start value 99 shows that a failed read writes 0 and does not leave the variable as
        // it was.
        unsigned int v = 99;
        t >> v;
        EXPECT_EQ(v, c.value) << c.in;
        EXPECT_STREQ(t.c_str(), c.rest) << c.in;

        gtext w(c.in);
        unsigned int wv = 99;
        w >> wv;
        EXPECT_EQ(wv, c.value) << c.in;
        EXPECT_EQ(w.length(), std::strlen(c.rest)) << c.in;
    }
}

TEST(TextParsingTest, EachTargetType)
{
    // The reads run in one chain, so a type that took too much or too little would spoil the
    // values after it. 65537 is 65536 + 1, which leaves 1 in 16 bits. The last number needs a
    // 64-bit unsigned long.
    ctext t(" -12 65537 -3 1.5e1 0.25 70000 -70000 18446744073709551615");
    int i = 0;
    unsigned short us = 0;
    short s = 0;
    double d = 0;
    float f = 0;
    unsigned long ul = 0;
    long l = 0;
    unsigned long big = 0;
    t >> i >> us >> s >> d >> f >> ul >> l >> big;
    EXPECT_EQ(i, -12);
    EXPECT_EQ(us, 1); // cut to 16 bits
    EXPECT_EQ(s, -3);
    EXPECT_DOUBLE_EQ(d, 15.0);
    EXPECT_FLOAT_EQ(f, 0.25f);
    EXPECT_EQ(ul, 70000u);
    EXPECT_EQ(l, -70000);
    EXPECT_EQ(big, 18446744073709551615ul);
    EXPECT_EQ(t.length(), 0u);
}

TEST(TextParsingTest, Booleans)
{
    struct Case {
        char const* in;
        bool value;
        char const* rest;
    };
    // A whole word is consumed whatever it says. It counts as true when it begins with lower-case
    // "true", so "trueish" passes, while "TRUE" and "tru" give false.
    Case const cases[] = {
        {"trueish x", true, " x"}, {"TRUE", false, ""}, {"  true", true, ""},
        {"false y", false, " y"},  {"tru", false, ""},  {"", false, ""},
    };
    for (Case const& c : cases) {
        ctext t(c.in);
        // Starting from the opposite value catches a read that leaves the variable untouched.
        bool v = !c.value;
        t >> v;
        EXPECT_EQ(v, c.value) << c.in;
        EXPECT_STREQ(t.c_str(), c.rest) << c.in;
    }
}

TEST(TextParsingTest, Characters)
{
    ctext t("  ab");
    char a = 0;
    unsigned char b = 0;
    char none = 'x';
    // Blanks before a character are skipped, and reading from an exhausted text stores 0 over the
    // old 'x'.
    t >> a >> b >> none;
    EXPECT_EQ(a, 'a');
    EXPECT_EQ(b, 'b');
    EXPECT_EQ(none, 0);

    wchar_t const src[] = {L' ', 0x263A, L'z', static_cast<wchar_t>(-23), 0};
    gtext w(src);
    char narrowed = 0;
    wchar_t kept = 0;
    char signExtended = 0;
    // Narrowing a single wide character keeps it when it fits a signed char and gives FF
    // otherwise: 0x263A becomes FF, while -23 becomes E9.
    w.extractor(narrowed).extractor(kept).extractor(signExtended);
    EXPECT_EQ(static_cast<unsigned char>(narrowed), 0xFF);
    EXPECT_EQ(kept, L'z');
    EXPECT_EQ(static_cast<unsigned char>(signExtended), 0xE9);

    ctext n("\xE9");
    wchar_t wide = 0;
    n.extractor(wide);
    EXPECT_EQ(static_cast<int32_t>(wide), -23);
}

TEST(TextParsingTest, LiteralsSkipThroughOrErase)
{
    ctext t("key=value;more");
    t >> "=";
    EXPECT_STREQ(t.c_str(), "value;more");
    // An empty literal matches at once and consumes nothing.
    t >> "";
    EXPECT_STREQ(t.c_str(), "value;more");

    ctext u(10, 4);
    u << "novalue";
    u.set_indent(2);
    // When the literal does not occur, the whole content goes, and the start offset of 4 and the
    // indent of 2 fall back to 0 as well. The number read after it then finds nothing and gives 0.
    u >> "=";
    EXPECT_STREQ(u.c_str(), "");
    EXPECT_EQ(u.tell_pos(), 0u);
    EXPECT_EQ(u.get_indent(), 0);
    unsigned v = 5;
    u >> v;
    EXPECT_EQ(v, 0u);
}

TEST(TextParsingTest, CursorMovesBothWays)
{
    ctext t("  hello world");
    unsigned origin = t.tell_pos();
    EXPECT_EQ(t.eatwhite(), 2u);
    EXPECT_EQ(t.eatnotwhite(), 5u);
    // The three counts add up to the cursor's distance from the origin: 2 + 5 + 2 = 9.
    EXPECT_EQ(t._eat(" w"), 2u);
    EXPECT_STREQ(t.c_str(), "orld");

    unsigned here = t.tell_pos();
    EXPECT_TRUE(t.seek_pos(t.tell_pos()));
    EXPECT_EQ(t.tell_pos(), here);
    EXPECT_STREQ(t.c_str(), "orld");

    ctext copied(t);
    ctext assigned("x");
    assigned = t;
    // Copies take the consumed characters along, so a position saved from the original also works
    // in them.
    for (ctext* c : {&copied, &assigned}) {
        EXPECT_EQ(c->tell_pos(), here);
        EXPECT_STREQ(c->c_str(), "orld");
        EXPECT_TRUE(c->seek_pos(origin));
        EXPECT_STREQ(c->c_str(), "  hello world");
    }

    EXPECT_TRUE(t.seek_pos(origin));
    EXPECT_STREQ(t.c_str(), "  hello world");
    // The content has 13 characters. Offset 13 is its end and is allowed, 14 lies past it and is
    // refused.
    EXPECT_FALSE(t.seek_pos(origin + 14));
    EXPECT_TRUE(t.seek_pos(origin + 13));
    EXPECT_STREQ(t.c_str(), "");

    t.seek_pos(origin);
    t.extract(8);
    EXPECT_STREQ(t.c_str(), "world");
    // Asking for more than is left takes what there is.
    t.extract(100);
    EXPECT_STREQ(t.c_str(), "");
    EXPECT_EQ(t.length(), 0u);
}

TEST(TextParsingTest, HexAndAddresses)
{
    struct Case {
        char const* in;
        unsigned n; // 0: the unlimited form
        unsigned value;
        char const* rest;
    };
    // With a digit limit, that many characters are used up even if they are no hex digits, so "g1"
    // gives 0 and leaves nothing. The unlimited form accepts a 0x prefix and stops at the first
    // other character, leaving "zz" untouched.
    Case const cases[] = {
        {"1fz", 2, 0x1F, "z"}, {"g1", 2, 0, ""},      {"f", 2, 0xF, ""},
        {"0x1F", 0, 31, ""},   {"ffq", 0, 0xFF, "q"}, {"zz", 0, 0, "zz"},
    };
    for (Case const& c : cases) {
        ctext t(c.in);
        unsigned v = 77;
        if (c.n)
            t.extract_hex(v, c.n);
        else
            t.extract_hex(v);
        EXPECT_EQ(v, c.value) << c.in;
        EXPECT_STREQ(t.c_str(), c.rest) << c.in;
    }

    struct Ip {
        wchar_t const* in;
        unsigned value;
    };
    // The first number lands in the highest byte. 260 is 256 + 4 and so counts as 4, and numbers
    // that are absent count as 0.
    Ip const ips[] = {
        {L"10.0.0.1", 0x0A000001},
        {L" 192.168.0.1 tail", 0xC0A80001},
        {L"1.2.3.260", 0x01020304}, // low byte of each number
        {L"1.2", 0x01020000},
    };
    for (Ip const& ip : ips) {
        gtext t(ip.in);
        unsigned v = 0;
        t.extract_hostip(v);
        EXPECT_EQ(v, ip.value) << ip.in;
    }

    ctext round;
    round.add_hostip(0xC0A80001);
    unsigned back = 0;
    round.extract_hostip(back);
    EXPECT_EQ(back, 0xC0A80001u);
}

TEST(TextParsingTest, TokenUpToDelimiter)
{
    ctext t("x  ,y");
    // White space before the delimiter is consumed but cut from the token. The delimiter itself
    // stays, so the caller must step over it before asking for the next token.
    EXPECT_EQ(t.get_token(","), "x");
    EXPECT_STREQ(t.c_str(), ",y");
    t >> ",";
    EXPECT_EQ(t.get_token(","), "y");
    EXPECT_STREQ(t.c_str(), "");

    gtext w(L"a \t\r\n");
    EXPECT_EQ(w.get_token(L";"), L"a");
    EXPECT_EQ(w.length(), 0u);
}

TEST(TextParsingTest, TokenIntoBuffer)
{
    struct Case {
        char const* in;
        bool found;
        char const* token;
        char const* rest;
    };
    // Leading delimiters are skipped first. A token counts as found only if a delimiter follows
    // it, so "a" alone stays in the text, while "===" is used up without a result.
    Case const cases[] = {
        {"a=b", true, "a", "=b"},         {"a", false, "", "a"}, {"==key=v", true, "key", "=v"}, {"===", false, "", ""},
        {"longtoken=", true, "lon", "="}, // cut to the capacity, the whole run consumed
    };
    for (Case const& c : cases) {
        ctext t(c.in);
        // The old content shows that a failed call still writes an empty string. Four characters
        // hold three of the token and the terminator.
        char out[4] = "zzz";
        EXPECT_EQ(t.get_token(out, sizeof out, "="), c.found) << c.in;
        EXPECT_STREQ(out, c.token) << c.in;
        EXPECT_STREQ(t.c_str(), c.rest) << c.in;
    }
}

TEST(TextParsingTest, DelimitedTokenLooksAhead)
{
    ctext t("  word next");
    ctext token = t.get_delimited_token(" ");
    EXPECT_STREQ(token.c_str(), "word");
    EXPECT_EQ(token.buffer_size(), 5u);
    EXPECT_STREQ(t.c_str(), "word next");

    ctext blank("   ");
    EXPECT_STREQ(blank.get_delimited_token(" ").c_str(), "");
    EXPECT_EQ(blank.length(), 0u);
}

TEST(TextParsingTest, FindTokenConsumesNothing)
{
    struct Case {
        char const* in;
        char const* found;
    };
    // The token starts right after the key, so a blank or the end of the text there gives an empty
    // result.
    Case const cases[] = {
        {"x id=12 y", "12"}, {"x id= y", ""}, {"id=7", "7"}, {"x id=", ""}, {"nothing", ""},
    };
    for (Case const& c : cases) {
        ctext const t(c.in);
        ctext token = t.find_token("id=", " ");
        EXPECT_STREQ(token.c_str(), c.found) << c.in;
        EXPECT_STREQ(t.c_str(), c.in);
    }
    ctext t("k=v");
    // The result has room for at least 127 characters even when the token is a single one.
    EXPECT_GE(t.find_token("k=", " ").max_size(), 127u);
}

} // namespace
