/*
 * Checks a version identifier made of major, minor, patch and build numbers plus a beta mark.
 * Comparison and validity come first, then three external forms: text through text_base, six bytes
 * through a stream, and a QString. The forms differ in strictness: the text reader accepts loose
 * input and cuts large numbers, while fromString refuses them. Because equality ignores the beta
 * mark, the tests compare that field separately wherever it matters.
 */
#include "system/qorlib/software_id.h"

#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace {

TEST(SoftwareIdTest, EqualityAndOrderIgnoreTheBetaMark)
{
    software_id const beta(3, 7, 0, 12, true);
    software_id const release(3, 7, 0, 12);
    EXPECT_TRUE(beta == release);
    EXPECT_FALSE(beta < release);
    EXPECT_FALSE(release < beta);
    EXPECT_TRUE(beta < software_id(3, 7, 1, 1));

    // Lexicographic on major, minor, patch, then build.
    std::vector<software_id> const rising = {{0, 0, 0, 1},     {0, 0, 1, 0},   {0, 1, 0, 0},   {1, 0, 0, 0},
                                             {1, 0, 0, 65535}, {1, 0, 255, 0}, {1, 255, 0, 0}, {255, 0, 0, 0}};
    // Checks neighbours in both directions. The step from {1, 0, 0, 65535} to {1, 0, 255, 0} shows
    // that even the largest build number does not outweigh the patch number.
    for (size_t i = 0; i + 1 < rising.size(); ++i) {
        EXPECT_TRUE(rising[i] < rising[i + 1]) << i;
        EXPECT_FALSE(rising[i + 1] < rising[i]) << i;
        EXPECT_FALSE(rising[i] == rising[i + 1]) << i;
    }
}

TEST(SoftwareIdTest, ValidWhenAnyNumberIsSet)
{
    EXPECT_FALSE(software_id().IsValid());
    // The beta mark by itself does not make an identifier valid.
    EXPECT_FALSE(software_id(0, 0, 0, 0, true).IsValid());
    EXPECT_TRUE(software_id(0, 0, 0, 1).IsValid());
    EXPECT_TRUE(software_id(0, 0, 1, 0).IsValid());
    EXPECT_TRUE(software_id(0, 1, 0, 0).IsValid());
    EXPECT_TRUE(software_id(1, 0, 0, 0).IsValid());
}

// An identifier with the exact text it must print as, shared by the narrow and wide halves of the
// round trip.
struct Shown {
    software_id id;
    char const* text;
};

std::vector<Shown> const shown = {
    {{3, 7, 0, 345}, "v3.7.0 (b 345)"},
    {{3, 7, 0, 345, true}, "v3.7.0 beta (b 345)"},
    {{0, 0, 0, 0}, "v0.0.0 (b 0)"},
    {{255, 255, 255, 65535}, "v255.255.255 (b 65535)"},
};

TEST(SoftwareIdTest, TextFormRoundTripsInBothWidths)
{
    for (Shown const& s : shown) {
        qor::text_base<char> narrow(32, 0);
        narrow << s.id;
        EXPECT_STREQ(narrow.c_str(), s.text);
        // Starts with other numbers and the opposite beta mark, so a field that reading fails to
        // store cannot pass by chance.
        software_id back(9, 9, 9, 9, !s.id.beta);
        narrow >> back;
        EXPECT_TRUE(back == s.id) << s.text;
        EXPECT_EQ(back.beta, s.id.beta) << s.text;

        qor::text_base<wchar_t> wide(32, 0);
        wide << s.id;
        EXPECT_EQ(wide, qor::text_base<wchar_t>(s.text).c_str());
        software_id wback(9, 9, 9, 9, !s.id.beta);
        wide >> wback;
        EXPECT_TRUE(wback == s.id) << s.text;
        EXPECT_EQ(wback.beta, s.id.beta) << s.text;
    }
}

// Input text, the identifier expected from it, and what must remain in the text afterwards, since
// extraction consumes what it reads.
struct Read {
    char const* text;
    software_id id;
    char const* rest;
};

TEST(SoftwareIdTest, ReadsLooseTextForms)
{
    // Text before the version is skipped and blanks between parts are tolerated. A word starting
    // with "beta" sets the mark, so betamax counts and bet does not. For the oversized numbers,
    // 257 keeps 1 and 65537 keeps 1. Text without a version gives all zeros and is used up.
    std::vector<Read> const cases = {
        {"v1.2.3 (b 45)", {1, 2, 3, 45}, ""},
        {"Version v1.2.3 beta (b 45) rest", {1, 2, 3, 45, true}, " rest"},
        {"v 1. 2. 3   beta   (b  45)", {1, 2, 3, 45, true}, ""},
        {"v1.2.3 betamax (b 45)", {1, 2, 3, 45, true}, ""},
        {"v1.2.3 bet (b 45)", {1, 2, 3, 45}, ""},
        // The numbers keep their low 8 and 16 bits.
        {"v257.258.259 (b 65537)", {1, 2, 3, 1}, ""},
        {"no version", {0, 0, 0, 0}, ""},
    };
    for (Read const& c : cases) {
        qor::text_base<char> text(c.text);
        software_id id(9, 9, 9, 9, !c.id.beta);
        text >> id;
        EXPECT_TRUE(id == c.id) << c.text;
        EXPECT_EQ(id.beta, c.id.beta) << c.text;
        EXPECT_STREQ(text.c_str(), c.rest) << c.text;
    }
}

TEST(SoftwareIdTest, BinaryFormIsSixBytes)
{
    testsupport::ByteStream out;
    out << software_id(3, 7, 0, 0x0159, true) << software_id(1, 2, 3, 0xFFFE);
    // The build number takes two bytes, high byte first, so 0x0159 becomes 0x01, 0x59. The beta
    // mark is the sixth byte of each identifier.
    std::vector<std::uint8_t> const expected = {3, 7, 0, 0x01, 0x59, 1, 1, 2, 3, 0xFF, 0xFE, 0};
    EXPECT_EQ(out.Bytes(), expected);

    testsupport::ByteStream in(expected);
    software_id a, b;
    in >> a >> b;
    EXPECT_TRUE(in.igood());
    EXPECT_TRUE(a == software_id(3, 7, 0, 0x0159));
    EXPECT_EQ(a.beta, 1);
    EXPECT_TRUE(b == software_id(1, 2, 3, 0xFFFE));
    EXPECT_EQ(b.beta, 0);
}

TEST(SoftwareIdTest, BinaryFormKeepsAnyBetaByte)
{
    // A beta byte other than 0 or 1 must survive reading and writing unchanged; reducing it to a
    // truth value would alter the data.
    testsupport::ByteStream in({1, 0, 0, 0, 2, 0x80});
    software_id id;
    in >> id;
    EXPECT_EQ(id.beta, 0x80);
    testsupport::ByteStream out;
    out << id;
    EXPECT_EQ(out.Bytes(), (std::vector<std::uint8_t>{1, 0, 0, 0, 2, 0x80}));
}

TEST(SoftwareIdTest, ShortBinaryReadLeavesTheValueAndFailsTheStream)
{
    // One byte short of a full identifier. The numbers that could be read must not reach id, so
    // the update is all or nothing.
    testsupport::ByteStream in({4, 5, 6, 0, 7});
    software_id id(1, 1, 1, 1);
    in >> id;
    EXPECT_FALSE(in.igood());
    EXPECT_TRUE(in.ifail());
    EXPECT_TRUE(id == software_id(1, 1, 1, 1));

    testsupport::ByteStream throwing({4, 5});
    // With throwing enabled the failure arrives as an exception, and the value must be just as
    // untouched.
    throwing.ThrowOnFailure(true);
    EXPECT_THROW(throwing >> id, qor::stream_failure);
    EXPECT_TRUE(id == software_id(1, 1, 1, 1));
}

TEST(SoftwareIdTest, QStringFormHasNoBetaMark)
{
    EXPECT_EQ(software_id(3, 7, 0, 345, true).toString(), QStringLiteral("v3.7.0 (b 345)"));
    EXPECT_EQ(software_id(255, 0, 9, 65535).toString(), QStringLiteral("v255.0.9 (b 65535)"));
}

TEST(SoftwareIdTest, ReadsTheQStringForm)
{
    // One QString input; id is compared after a successful read, while a refused read is checked
    // against the starting value.
    struct Case {
        char const* text;
        bool read;
        software_id id; // when read
    };
    // Unlike the text reader, this one refuses a beta word and requires a blank before the
    // parenthesis. Trailing text is still accepted once the closing parenthesis has been seen.
    std::vector<Case> const cases = {
        {"v1.2.3 (b 45)", true, {1, 2, 3, 45}},
        {"v 1. 2.\t3 (b  45)", true, {1, 2, 3, 45}},
        {"v255.255.255 (b 65535)", true, {255, 255, 255, 65535}},
        {"v1.2.3 (b 45) trailing", true, {1, 2, 3, 45}},
        {"v1.2.3 beta (b 45)", false, {}},
        {"v1.2.3(b 45)", false, {}},
        {"v1.2.3 (b 45", false, {}},
        {"v1.2 (b 4)", false, {}},
        {"1.2.3 (b 45)", false, {}},
        {"v1.2.-3 (b 45)", false, {}},
        {"", false, {}},
        // A number too large for its field is refused, not cut.
        {"v256.0.0 (b 1)", false, {}},
        {"v1.0.0 (b 65536)", false, {}},
        {"v1.0.0 (b 99999999999999999999)", false, {}},
    };
    for (Case const& c : cases) {
        // The beta mark starts set, so success must clear it and failure must leave it alone,
        // along with all four numbers.
        software_id id(9, 8, 7, 6, true);
        EXPECT_EQ(id.fromString(QString::fromLatin1(c.text)), c.read) << c.text;
        if (c.read) {
            EXPECT_TRUE(id == c.id) << c.text;
            EXPECT_EQ(id.beta, 0) << c.text;
        } else {
            EXPECT_TRUE(id == software_id(9, 8, 7, 6)) << c.text;
            EXPECT_EQ(id.beta, 1) << c.text;
        }
    }
    software_id round;
    ASSERT_TRUE(round.fromString(software_id(4, 5, 6, 789).toString()));
    EXPECT_TRUE(round == software_id(4, 5, 6, 789));
}

} // namespace
