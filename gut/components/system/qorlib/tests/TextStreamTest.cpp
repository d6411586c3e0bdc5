/*
 * Tests the element streams that write and read tagged text files of 16-bit little-endian units
 * behind a byte-order mark and a header line. Writers open an element, add attributes, end the
 * attribute list, save the value and close the element, and readers take the same steps with the
 * load methods. A test either compares the finished file through Written or lays out a file by
 * hand through Open. All fixture tests use one path in the fixture's temporary directory, so a
 * writer is closed before the file is read back. Expected error texts contain the path and the
 * line number.
 */
#include "system/qorlib/file_stream.h"

#include "system/qorlib/exception.h"
#include "testsupport/system/ArchiveFailure.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using testsupport::ArchiveFailureOf;

qor::string<wchar_t> Wide(std::string const& s)
{
    return qor::string<wchar_t>(s.c_str());
}

// Text as the file holds it: each character one 16-bit little-endian unit.
std::string Utf16(std::wstring const& s)
{
    std::string out;
    // Only the low 16 bits of each character survive: L'<' becomes the bytes 3C 00, and 0xFFE9
    // becomes E9 FF.
    for (wchar_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
    }
    return out;
}

std::wstring FromUtf16(std::string const& s)
{
    std::wstring out;
    // Without the unsigned casts a byte such as E9 would be negative, and its sign bits would
    // overwrite the high byte. The loop bound drops an odd last byte.
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out += static_cast<wchar_t>(static_cast<unsigned char>(s[i]) | static_cast<unsigned char>(s[i + 1]) << 8);
    return out;
}

std::wstring const header = L"<?xml version=\"1.0\"?>\n";

class TextStreamTest : public ::testing::Test {
protected:
    std::string Path() const { return m_dir / "t.xml"; }
    qor::string<wchar_t> WPath() const { return Wide(Path()); }

    // The characters of the file after its byte-order mark.
    std::wstring Written() const
    {
        std::string const file = testsupport::TempDir::ReadFile(Path());
        // This check does not stop the function, and substr throws on a file shorter than the two
        // bytes of the mark.
        EXPECT_GE(file.size(), 2u);
        return FromUtf16(file.substr(2));
    }
    // A text file with the given elements after the header, opened for reading.
    void Open(qor::file_istream& in, std::wstring const& body) const
    {
        // FF FE is the little-endian byte-order mark. The body follows the header as given, so a
        // test can write tags that no writer would produce.
        m_dir.WriteFile("t.xml", "\xFF\xFE" + Utf16(header + body));
        // A fatal assertion in a helper leaves only the helper, so the calling test still runs on.
        ASSERT_TRUE(in.open(WPath().c_str()));
    }
    // Builds the complete message, so a change in the wording or in the line count shows up in
    // each test that compares with it.
    std::wstring ErrorLine(int line, std::wstring const& message) const
    {
        return L"Error file '" + WPath() + L"', line " + std::to_wstring(line) + L": " + message;
    }

    testsupport::TempDir m_dir;
};

TEST_F(TextStreamTest, WritesNestedElementsAsIndentedLines)
{
    {
        qor::file_ostream out;
        out.open(WPath().c_str(), true, true);
        out.save_element_start("a", 5);
        out.save_attribute_end();
        out.save_element_start("b", 6);
        out.save_attribute_end();
        out.save_value("x & y");
        out.save_element_end("b");
        out.save_element_end("a");
        ASSERT_TRUE(out.close());
    }
    // The element b holds a value, so its end tag stays on the same line. The element a holds a
    // child, so its end tag gets a line of its own. Each level is indented by four blanks.
    EXPECT_EQ(Written(), header + L"<a type=\"5\">\n    <b type=\"6\">x &amp; y</b>\n</a>\n");
}

TEST_F(TextStreamTest, WritesAnEmptyElementOnOneLine)
{
    {
        qor::file_ostream out;
        out.open(WPath().c_str(), true, true);
        out.save_element_start("outer");
        out.save_attribute_end();
        out.save_element_start("empty", 9);
        out.save_attribute_end();
        out.save_element_end("empty");
        out.save_element_end("outer");
        ASSERT_TRUE(out.close());
    }
    // An element without a value keeps both tags on one line, and no short form with a closing
    // slash is written.
    EXPECT_EQ(Written(), header + L"<outer>\n    <empty type=\"9\"></empty>\n</outer>\n");
}

TEST_F(TextStreamTest, CachedAttributesGoIntoTheNextStartTag)
{
    {
        qor::file_ostream out;
        out.open(WPath().c_str(), true, true);
        // Cached attributes wait for the next start tag and are written ahead of its type, while
        // save_attribute puts its text behind the type. The cache is used up by that one tag, so
        // the element after it carries none.
        out.cache_attribute(L"data", 3u);
        out.cache_attribute(L"name", "m_x");
        out.save_element_start("int", 21);
        out.save_attribute(L"note", L"<\"'>");
        out.save_attribute_end();
        out.save_element_end("int");
        out.save_element_start("next");
        out.save_attribute_end();
        out.save_element_end("next");
        ASSERT_TRUE(out.close());
    }
    EXPECT_EQ(Written(), header + L"<int data=\"3\" name=\"m_x\" type=\"21\" note=\"&lt;&quot;&apos;&gt;\"></int>\n"
                                  L"<next></next>\n");
}

TEST_F(TextStreamTest, MangledTypeNamesNameTheElements)
{
    {
        qor::file_ostream out;
        out.open(WPath().c_str(), true, true);
        // A type name is turned into a valid element name: "::" becomes one underscore, and each
        // angle bracket becomes a T. The reader applies the same mapping to the name it is given,
        // so both sides pass the original name.
        out.save_element_start("qor::vector<UV>", 1);
        out.save_attribute_end();
        out.save_element_end("qor::vector<UV>");
        ASSERT_TRUE(out.close());
    }
    EXPECT_EQ(Written(), header + L"<qor_vectorTUVT type=\"1\"></qor_vectorTUVT>\n");
    qor::file_istream in;
    ASSERT_TRUE(in.open(WPath().c_str()));
    in.load_element_start("qor::vector<UV>", 1);
    EXPECT_EQ(in.get_element(), "qor_vectorTUVT");
    in.load_element_end("qor::vector<UV>");
    EXPECT_TRUE(in.igood());
}

TEST_F(TextStreamTest, ValuesWithEverySpecialCharacterReadBackExactly)
{
    // Holds the five characters that markup reserves along with a line feed, a tab and the control
    // character 7F. The string goes through an attribute and through a value, since the two are
    // read by different methods.
    std::wstring const value = L"a&b<c>d\"e'f\ng\t\x7f";
    {
        qor::file_ostream out;
        out.open(WPath().c_str(), true, true);
        out.save_element_start("v", 1);
        out.save_attribute(L"text", value.c_str());
        out.save_attribute_end();
        out.save_value(value.c_str());
        out.save_element_end("v");
        ASSERT_TRUE(out.close());
    }
    qor::file_istream in;
    ASSERT_TRUE(in.open(WPath().c_str()));
    in.load_element_start("v", 1);
    EXPECT_EQ(in.load_attribute(L"text"), value);
    in.load_value();
    EXPECT_EQ(in.m_value, value);
    in.load_element_end("v");
    EXPECT_TRUE(in.igood());
}

TEST_F(TextStreamTest, UnknownEntitiesLoseOnlyTheirAmpersand)
{
    qor::file_istream in;
    // An entity needs its exact lower-case name and its semicolon. "&amp" without one and "&AMP;"
    // lose the ampersand and keep the rest, while "&lt;" is decoded.
    Open(in, L"<v type=\"1\">&copy; &amp &lt;&AMP;</v>");
    in.load_element_start("v", 1);
    in.load_value();
    EXPECT_EQ(in.m_value, L"copy; amp <AMP;");
}

TEST_F(TextStreamTest, NarrowBytesAboveAsciiAreSignExtended)
{
    {
        qor::file_ostream out;
        out.open(WPath().c_str(), true, true);
        out.save_element_start("v");
        out.save_attribute_end();
        out.save_value("\xE9");
        out.save_element_end("v");
        ASSERT_TRUE(out.close());
    }
    std::string const file = testsupport::TempDir::ReadFile(Path());
    // The char E9 is -23, which is FFE9 in 16 bits and is stored low byte first. Reading gives the
    // unit 0xFFE9 without extending the sign again, so the wide value differs from -23 where
    // wchar_t has 32 bits.
    std::string const unit = "\xE9\xFF";
    EXPECT_NE(file.find(Utf16(L"<v>") + unit + Utf16(L"</v>")), std::string::npos);
    qor::file_istream in;
    ASSERT_TRUE(in.open(WPath().c_str()));
    in.load_element_start();
    in.load_value();
    EXPECT_EQ(in.m_value, std::wstring(1, wchar_t(0xFFE9)));
}

TEST_F(TextStreamTest, ChecksTypeAndDataCodesButNotTheName)
{
    struct Case {
        char const* name;
        std::wstring tag;
        unsigned type;
        unsigned expected_data;
        bool mismatch;
    } const cases[] = {
        {"type matches", L"<v type=\"7\">", 7, 0, false},
        {"other name, same type", L"<w type=\"7\">", 7, 0, false},
        {"type differs", L"<v type=\"8\">", 7, 0, true},
        {"no type", L"<v>", 7, 0, true},
        {"data expected and missing", L"<v type=\"7\">", 7, 3, true},
        {"data matches", L"<v data=\"3\" name=\"m\" type=\"7\">", 7, 3, false},
        {"data differs", L"<v data=\"4\" type=\"7\">", 7, 3, true},
        {"type only inside another name", L"<v subtype=\"7\">", 7, 0, true},
        {"type after a longer name ending in type", L"<v subtype=\"7\" type=\"8\">", 7, 0, true},
        {"type beyond 32 bits", L"<v type=\"4294967303\">", 7, 0, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        qor::file_istream in;
        Open(in, L"<root>" + c.tag + L"</v></root>");
        in.load_element_start();
        // The expected data code holds for one start tag. It is back at 0 after the call even when
        // that call throws, so it cannot affect the next element.
        in.m_expected_data = c.expected_data;
        bool mismatch = false;
        try {
            in.load_element_start("v", c.type);
        } catch (qor::tag_mismatch const& e) {
            mismatch = true;
            EXPECT_EQ(e.m_depth, 2u);
        }
        EXPECT_EQ(mismatch, c.mismatch);
        EXPECT_EQ(in.m_expected_data, 0u);
        // The depth still counts the mismatched element: root is 1 and the tested tag is 2. A
        // caller can therefore skip the element from there.
        EXPECT_EQ(in.m_depth, 2);
    }
}

TEST_F(TextStreamTest, AttributesAreFoundByTheirWholeName)
{
    qor::file_istream in;
    // "name" occurs inside "xname" and inside the value of "note" before the real attribute comes.
    // A plain text search would stop at one of those.
    Open(in, L"<v xname=\"1\" note=\"name=&quot;2&quot;\" name=\"3\" count=\" 42\">");
    in.load_element_start();
    unsigned value = 0;
    EXPECT_TRUE(in.find_attribute(L"name", value));
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(in.load_attribute(L"note"), L"name=\"2\"");
    in.load_attribute(L"count", value);
    EXPECT_EQ(value, 42u);
    value = 99;
    // A prefix of an attribute name and the element's own name do not match. A failed
    // find_attribute leaves the variable and the stream state alone, whereas load_attribute treats
    // the same case as an error.
    EXPECT_FALSE(in.find_attribute(L"nam", value));
    EXPECT_FALSE(in.find_attribute(L"v", value));
    EXPECT_EQ(value, 99u);
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(ArchiveFailureOf([&] { in.load_attribute(L"missing", value); }),
              ErrorLine(2, L"attribute missing not found"));
    EXPECT_EQ(value, 99u);
}

TEST_F(TextStreamTest, EndTagsMustMatchExactly)
{
    struct Case {
        char const* name;
        std::wstring body;
        bool good;
    } const cases[] = {
        {"matching", L"<b></b>", true},
        {"blank before the bracket", L"<b></b >", false},
        {"other name", L"<b></c>", false},
        {"start tag instead", L"<b><b>", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        qor::file_istream in;
        Open(in, c.body);
        in.load_element_start();
        std::wstring error = ArchiveFailureOf([&] { in.load_element_end("b"); });
        EXPECT_EQ(error, c.good ? L"" : ErrorLine(2, L"missing end tag for b"));
    }
}

TEST_F(TextStreamTest, ClassifiesTagsAndCountsDepth)
{
    qor::file_istream in;
    Open(in, L"<a>\n  < b x=\"1\"/>\n</a>");
    EXPECT_TRUE(in.load_element());
    EXPECT_EQ(in.m_depth, 1);
    EXPECT_EQ(in.get_element(), "a");
    EXPECT_TRUE(in.load_element());
    EXPECT_EQ(in.get_element(), "b");
    EXPECT_EQ(in.m_depth, 2);
    // Puts the tag back and takes its depth step back with it, so that loading it again brings the
    // depth to 2 once more and not to 3.
    in.cache_tag();
    EXPECT_EQ(in.m_depth, 1);
    EXPECT_TRUE(in.load_element()); // the same tag again
    EXPECT_EQ(in.get_element(), "b");
    // The slash in the tag of b does not count as an end. The depth is therefore still 2 when the
    // end tag of a arrives, and it drops to 1.
    EXPECT_FALSE(in.load_element());
    EXPECT_TRUE(in.got_end_tag());
    EXPECT_EQ(in.get_element(), "a");
    EXPECT_EQ(in.m_depth, 1);
}

TEST_F(TextStreamTest, MalformedTagsAreReported)
{
    struct Case {
        char const* name;
        std::wstring body;
        std::function<void(qor::file_istream&)> read;
        std::wstring message;
    } const cases[] = {
        {"blank tag", L"< \n>", [](qor::file_istream& in) { in.load_element(); }, L"empty tag found"},
        {"blank start tag", L"<>", [](qor::file_istream& in) { in.load_element_start(); }, L"start tag not found"},
        {"no tag", L"text only", [](qor::file_istream& in) { in.load_element(); }, L"end of file"},
        {"unclosed tag", L"<a", [](qor::file_istream& in) { in.load_element(); }, L"end of file"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        qor::file_istream in;
        Open(in, c.body);
        std::wstring const error = ArchiveFailureOf([&] { c.read(in); });
        EXPECT_NE(error.find(c.message), std::wstring::npos) << std::string(error.begin(), error.end());
    }

    // With a mask that lets errors pass, the missing tag is named.
    qor::file_istream in;
    Open(in, L"no tag");
    // With no error set to throw, a failure shows only in the return value and the stream state,
    // so callers must check them.
    in.set_exceptions(0);
    EXPECT_FALSE(in.load_element());
    EXPECT_TRUE(in.ifail());
    EXPECT_TRUE(in.ieof());
}

TEST_F(TextStreamTest, LineFeedsInsideValuesMoveTheReportedLine)
{
    qor::file_istream in;
    Open(in, L"<a type=\"1\">one\ntwo\nthree</b>");
    in.load_element_start("a", 1);
    in.load_value();
    EXPECT_EQ(in.m_value, L"one\ntwo\nthree");
    EXPECT_EQ(ArchiveFailureOf([&] { in.load_element_end("a"); }), ErrorLine(4, L"missing end tag for a"));
}

TEST_F(TextStreamTest, SkipsAnElementWithNestedChildren)
{
    qor::file_istream in;
    // The skipped element contains a child of the same name. The skip has to follow the depth,
    // because stopping at the first end tag named m would leave it inside the element.
    Open(in, L"<root><m type=\"3\"><c><d>x</d></c><m>y</m></m><next type=\"4\">z</next></root>");
    in.load_element_start();
    in.load_element_start();
    ASSERT_EQ(in.m_depth, 2);
    in.skip_element(2, "m");
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(in.m_depth, 1);
    // The skip used up the end tag of m, so the next start tag read is its sibling.
    in.load_element_start("next", 4);
    in.load_value();
    EXPECT_EQ(in.m_value, L"z");
}

TEST_F(TextStreamTest, SkippingPastTheParentCannotResync)
{
    qor::file_istream in;
    // The end tags of the outer elements come without one for m, so there is no place from which
    // reading could go on.
    Open(in, L"<root><m><c></c></root></top>");
    in.load_element_start();
    in.load_element_start();
    EXPECT_EQ(ArchiveFailureOf([&] { in.skip_element(2, "m"); }), ErrorLine(2, L"skipping m.  cannot resync stream"));
}

TEST_F(TextStreamTest, SkippingStopsAtTheEndOfTheFile)
{
    {
        qor::file_istream in;
        Open(in, L"<root><m><c>");
        in.load_element_start();
        in.load_element_start();
        EXPECT_EQ(ArchiveFailureOf([&] { in.skip_element(2, "m"); }), ErrorLine(2, L"end of file"));
    }
    {
        // A mask that lets errors pass must not make the skip read forever.
        qor::file_istream in;
        Open(in, L"<root><m><c>");
        in.set_exceptions(0);
        in.load_element_start();
        in.load_element_start();
        in.skip_element(2, "m");
        EXPECT_FALSE(in.igood());
    }
}

TEST_F(TextStreamTest, RoundTripsAThousandElements)
{
    {
        qor::file_ostream out;
        out.open(WPath().c_str(), true, true);
        out.save_element_start("list", 2);
        out.save_attribute_end();
        for (unsigned i = 0; i < 1000; ++i) {
            out.save_element_start("item", 3);
            // The index goes into both the attribute and the value, so a lost, repeated or swapped
            // element shows at the first place where it happens.
            out.save_attribute(L"index", i);
            out.save_attribute_end();
            out.save_value((L"value " + std::to_wstring(i)).c_str());
            out.save_element_end("item");
        }
        out.save_element_end("list");
        ASSERT_TRUE(out.close());
    }
    qor::file_istream in;
    ASSERT_TRUE(in.open(WPath().c_str()));
    in.load_element_start("list", 2);
    for (unsigned i = 0; i < 1000; ++i) {
        in.load_element_start("item", 3);
        unsigned index = 0;
        in.load_attribute(L"index", index);
        // A fatal check ends the test at the first wrong element, which avoids a long run of
        // follow-on failures.
        ASSERT_EQ(index, i);
        in.load_value();
        ASSERT_EQ(in.m_value, L"value " + std::to_wstring(i));
        in.load_element_end("item");
    }
    in.load_element_end("list");
    EXPECT_TRUE(in.igood());
}

TEST(IdentifierTest, AcceptsLettersDigitsAndUnderscore)
{
    // An empty name passes, since it holds no forbidden character. Letters outside ASCII, such as
    // the accented e below, are refused.
    EXPECT_TRUE(qor::CheckIdentifier(L""));
    EXPECT_TRUE(qor::CheckIdentifier(L"qor_vectorTUVT9"));
    EXPECT_FALSE(qor::CheckIdentifier(L"a b"));
    EXPECT_FALSE(qor::CheckIdentifier(L"a:b"));
    EXPECT_FALSE(qor::CheckIdentifier(L"\u00e9"));
}

} // namespace
