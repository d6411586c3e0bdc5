/*
 * Checks the text form of the archive from both directions. Some tests write objects through an
 * output stream and compare the resulting file byte for byte with hand-built markup, while others
 * feed hand-written markup to the loaders and inspect the values, the stream state and the
 * messages raised. The fixture redirects alerts into a shared list and records the log, so a test
 * can require a particular complaint or silence. Several bodies hold a second element after the
 * one under test, because a loader must also leave the stream exactly at the start of what
 * follows.
 */
#include "system/xtti/archive_text.h"

#include "system/os/osfeedback.h"
#include "system/os/oslogwriter.h"
#include "system/xtti/archive.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/tests/XttiTestTypes.h"
#include "system/xtti/x_classes.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace xtti_test;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Filled by RecordAlert, which is a plain function and so cannot reach fixture members. Being
// global, it outlives each test and has to be emptied in SetUp.
std::vector<std::wstring> alerts;

// Joins message and caption into one string, so a single comparison covers both. A null message
// becomes empty text and a null caption becomes "(none)", which keeps a missing caption distinct
// from an empty one.
void RecordAlert(wchar_t const* message, wchar_t const* caption, unsigned int*)
{
    alerts.push_back(std::wstring(message ? message : L"") + L" | " + (caption ? caption : L"(none)"));
}

// A complete Point with x, y, z of 1, 2, 3. Tests append it after a damaged or unusual element: if
// the earlier load consumed too much or too little, these values do not come back.
std::wstring const point_body = L"\n    <xtti_test_Point type=\"60002\">\n"
                                L"        <int data=\"1\" name=\"x\" type=\"21\">1</int>\n"
                                L"        <int data=\"2\" name=\"y\" type=\"21\">2</int>\n"
                                L"        <int data=\"3\" name=\"z\" type=\"21\">3</int>\n"
                                L"    </xtti_test_Point>\n";

class TextArchiveTest : public testing::Test {
protected:
    // The members below are constructed before SetUp runs, so hooks already exists when Os::Alert
    // is replaced here.
    void SetUp() override
    {
        alerts.clear();
        Os::Alert = &RecordAlert;
    }

    // Wraps the body in the archive's outer markup, encodes it as UTF-16 and returns the path for
    // ReadArchive. The body supplies its own leading newline and indentation.
    std::string TextFile(std::string const& name, std::wstring const& body)
    {
        return dir.WriteFile(name, Utf16File(TextArchive(body)));
    }

    std::wstring Caption() const { return L"Archive Load"; }

    // Declaration order matters: destruction runs in reverse, so log and quiet go first, then dir,
    // and hooks last.
    testsupport::SavedFeedbackHooks hooks;
    testsupport::TempDir dir;
    Os::Log::Writer::Guard quiet{qor::string<char>("SysLog")};
    testsupport::ScopedLogRecorder log;
};

} // namespace

TEST_F(TextArchiveTest, WholeFileIsExact)
{
    Record r = Sample();
    std::string bytes = WriteArchive(
        dir, "record.xml",
        [&](xtti::xtti_file_ostream& out) {
            xtti::save_object_text(out, &r, RecordCode, RecordCode);
            // A null object still takes up a place in the file, written as null_element, so that
            // the reader can make a matching call for it.
            xtti::save_object_text(out, nullptr, RecordCode, RecordCode);
        },
        true);
    // Members carry data and name attributes, but vector items carry just a type, since their
    // position identifies them. The numbers jump from 18 to 21, and no element stands for
    // plain_only or cache.
    std::wstring body =
        L"\n    <xtti_test_Record type=\"60003\">\n"
        L"        <int data=\"10\" name=\"number\" type=\"21\">-5</int>\n"
        L"        <unsigned_short data=\"11\" name=\"port\" type=\"20\">6600</unsigned_short>\n"
        L"        <bool data=\"12\" name=\"on\" type=\"18\">true</bool>\n"
        L"        <qor_wstring data=\"13\" name=\"name\" type=\"42\">AB</qor_wstring>\n"
        L"        <double data=\"14\" name=\"level\" type=\"1650\">1.000000</double>\n"
        L"        <xtti_test_Colour data=\"15\" name=\"colour\" type=\"60001\" val=\"2\">Blue</xtti_test_Colour>\n"
        L"        <xtti_test_Point data=\"16\" name=\"where\" type=\"60002\">\n"
        L"            <int data=\"1\" name=\"x\" type=\"21\">1</int>\n"
        L"            <int data=\"2\" name=\"y\" type=\"21\">2</int>\n"
        L"            <int data=\"3\" name=\"z\" type=\"21\">3</int>\n"
        L"        </xtti_test_Point>\n"
        L"        <qor_vectorTintT data=\"17\" name=\"values\" type=\"491\" size=\"2\">\n"
        L"            <int type=\"21\">7</int>\n"
        L"            <int type=\"21\">-2</int>\n"
        L"        </qor_vectorTintT>\n"
        L"        <std_vectorTunsigned_intT data=\"18\" name=\"ids\" type=\"1313\" size=\"1\">\n"
        L"            <unsigned_int type=\"22\">9</unsigned_int>\n"
        L"        </std_vectorTunsigned_intT>\n"
        L"        <unsigned_int data=\"21\" name=\"newer\" type=\"22\">5</unsigned_int>\n"
        L"    </xtti_test_Record>\n"
        L"    <null_element></null_element>\n";
    EXPECT_EQ(bytes, Utf16File(TextArchive(body)));

    ReadArchive(dir / "record.xml", [&](xtti::xtti_file_istream& in) {
        EXPECT_TRUE(in.text);
        EXPECT_EQ(in.m_version, 18);
        // Receives the registration of the type found in the file, which destroy_object needs
        // below to dispose of the object.
        xtti::type_reg const* stored = nullptr;
        auto* back = static_cast<Record*>(xtti::load_object_text(in, RecordCode, &stored));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->number, -5);
        EXPECT_EQ(back->port, 6600);
        EXPECT_TRUE(back->on);
        EXPECT_EQ(back->name, L"AB");
        EXPECT_EQ(back->level, 1.0);
        EXPECT_EQ(back->colour, Blue);
        EXPECT_EQ(back->where.z, 3);
        ASSERT_EQ(back->values.size(), 2u);
        EXPECT_EQ(back->values[1], -2);
        EXPECT_EQ(back->ids, std::vector<unsigned int>{9});
        EXPECT_EQ(back->newer, 5u);
        // Neither field has an element in the text, so both must hold zero after the load.
        EXPECT_EQ(back->plain_only, 0u);
        EXPECT_EQ(back->cache, 0);
        xtti::destroy_object(back, RecordCode, *stored);
        // Null is the correct result for null_element, so the stream has to stay good. The loads
        // run in the same order as the saves.
        EXPECT_EQ(xtti::load_object_text(in, RecordCode), nullptr);
        EXPECT_TRUE(in.igood());
        // Consumes the closing tag of the outer element, proving that nothing was left unread
        // between the last object and the end.
        in.load_element_end("comm_archive");
        EXPECT_TRUE(in.igood());
    });
    EXPECT_TRUE(alerts.empty());
}

TEST_F(TextArchiveTest, EveryWrittenValueReadsBack)
{
    TextValues v;
    // The literal is split before "e" because a hex escape takes in as many hex digits as follow,
    // and \x9Fe would be read as one escape. The first six characters fit in 16 bits each. The
    // last code point does not and takes two UTF-16 units, which is why the binary check below
    // compares left(6).
    v.q = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                            "e \xF0\x9F\x98\x80");
    // 200 and -56 share one bit pattern (200 - 256 = -56), so mixing up signed and unsigned char
    // would show in one of them.
    v.uc = 200;
    v.sc = -56;
    // A lone space and a lone newline vanish if the reader trims whitespace around element
    // content.
    v.ch = ' ';
    v.wc = L'\n';
    // Neither 0.1f nor 1/3 is exact in binary, and the checks use plain equality, so the text must
    // carry enough digits to restore the same bits.
    v.f = 0.1f;
    v.d = 1.0 / 3.0;
    v.ws = L"  leading\nsecond line\n";
    // Mixes a leading tab, a byte above 127 and markup characters, which must not be taken for
    // tags or entities on reading.
    v.cs = "\tbyte \xE9 <&>";
    // The value is scaled by 65536: 50.5 * 65536 = 3309568.
    v.pct = Percentage(3309568); // 50.5 %
    v.l = -7;
    v.b = true;
    // The same values go through the text and the binary form, so both are held to the same
    // results apart from the string noted below.
    for (bool text : {true, false}) {
        std::string name = text ? "values2.xml" : "values2.z3";
        xtti::type_reg const& reg = xtti::TypeReg(TextValuesCode);
        WriteArchive(
            dir, name,
            [&](xtti::xtti_file_ostream& out) {
                if (text)
                    reg.save_text(out, &v, reg);
                else
                    reg.save(out, &v, reg);
            },
            text);
        ReadArchive(dir / name, [&](xtti::xtti_file_istream& in) {
            TextValues back;
            if (text)
                reg.load_text(in, &back, reg);
            else
                reg.load(in, &back, reg);
            EXPECT_TRUE(in.igood()) << name;
            // The binary form keeps the low 16 bits of each code point; text keeps every unit.
            if (text)
                EXPECT_EQ(back.q, v.q) << name;
            else
                EXPECT_EQ(back.q.left(6), v.q.left(6)) << name;
            EXPECT_EQ(back.uc, 200) << name;
            EXPECT_EQ(back.sc, -56) << name;
            EXPECT_EQ(back.ch, ' ') << name;
            EXPECT_EQ(back.wc, L'\n') << name;
            EXPECT_EQ(back.f, 0.1f) << name;
            EXPECT_EQ(back.d, 1.0 / 3.0) << name;
            EXPECT_EQ(back.ws, v.ws) << name;
            EXPECT_EQ(back.cs, v.cs) << name;
            EXPECT_EQ(back.pct.value, 3309568u) << name;
            EXPECT_EQ(back.l, -7) << name;
            EXPECT_TRUE(back.b) << name;
        });
    }
}

// Pins how reals are spelled. Six decimals are expected where they read back to the same value, as
// 0.1 does from 0.100000. One third would come back changed from 0.333333, so 17 significant
// digits are expected, and the float 1e-7 would become 0.000000, so it gets 9 digits with an
// exponent.
TEST_F(TextArchiveTest, ValuesTheOldFormCarriedKeepIt)
{
    struct Case {
        xtti::type_code code;
        double value;
        wchar_t const* text;
    } const cases[] = {
        {1650, 1.5, L"1.500000"},
        {1650, -2.25, L"-2.250000"},
        {25, 1.5, L"1.500000"},
        {1650, 0.1, L"0.100000"},
        {1650, 1.0 / 3.0, L"0.33333333333333331"},
        {25, 1e-7, L"1.00000001e-07"},
        {1650, 1e300, L"1.0000000000000001e+300"},
    };
    for (Case const& c : cases) {
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        // save_text takes an untyped pointer, so it must point at an object of the type the code
        // names: a float for 25, a double for 1650. The cast on one branch gives the conditional a
        // common pointer type.
        float f = static_cast<float>(c.value);
        double d = c.value;
        std::string bytes = WriteArchive(
            dir, "real.xml",
            [&](xtti::xtti_file_ostream& out) {
                reg.save_text(out, c.code == 25 ? static_cast<void const*>(&f) : &d, reg);
            },
            true);
        std::wstring element = std::wstring(L"\n    <") + (c.code == 25 ? L"float" : L"double") + L" type=\"" +
                               std::to_wstring(c.code) + L"\">" + c.text + L"</" +
                               (c.code == 25 ? L"float" : L"double") + L">\n";
        EXPECT_EQ(bytes, Utf16File(TextArchive(element))) << c.value;
    }
}

TEST_F(TextArchiveTest, UnknownMemberIsSkippedAndTheRestLoad)
{
    // Members are matched by their data number, so z before y is fine. Number 99 has a readable
    // type but no such member, while type 1000 is unknown and has nested content that must be
    // skipped whole.
    std::string path = TextFile("unknown.xml", L"\n    <xtti_test_Point type=\"60002\">\n"
                                               L"        <int data=\"99\" name=\"w\" type=\"21\">9</int>\n"
                                               L"        <int data=\"1\" name=\"x\" type=\"21\">1</int>\n"
                                               L"        <int data=\"3\" name=\"z\" type=\"21\">3</int>\n"
                                               L"        <int data=\"2\" name=\"y\" type=\"21\">2</int>\n"
                                               L"        <nonsense data=\"7\" type=\"1000\"><deep>x</deep></nonsense>\n"
                                               L"    </xtti_test_Point>\n" +
                                                   point_body);
    ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        Point p;
        xtti::load_class_text(in, &p, xtti::TypeReg(PointCode));
        EXPECT_EQ(p.x, 1);
        EXPECT_EQ(p.y, 2);
        EXPECT_EQ(p.z, 3);
        Point next;
        xtti::load_class_text(in, &next, xtti::TypeReg(PointCode));
        EXPECT_EQ(next.z, 3);
        EXPECT_TRUE(in.igood());
    });
    // One alert for each skipped element, in file order. Skipping is reported but does not fail
    // the stream.
    EXPECT_THAT(alerts, ElementsAre(L"missing ConvertFrom conversion function for type xtti_test::Point | " + Caption(),
                                    L"unrecognised type code 1000 | " + Caption()));
}

TEST_F(TextArchiveTest, ClassEndingEarlyKeepsTheRest)
{
    std::string path = TextFile("early.xml", L"\n    <xtti_test_Point type=\"60002\">\n"
                                             L"        <int data=\"1\" name=\"x\" type=\"21\">10</int>\n"
                                             L"    </xtti_test_Point>\n" +
                                                 point_body);
    ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        // Starting values of 7 and 8 show that members absent from the file are left untouched,
        // not reset to zero.
        Point p{0, 7, 8};
        xtti::load_class_text(in, &p, xtti::TypeReg(PointCode));
        EXPECT_EQ(p.x, 10);
        EXPECT_EQ(p.y, 7);
        EXPECT_EQ(p.z, 8);
        Point next;
        xtti::load_class_text(in, &next, xtti::TypeReg(PointCode));
        EXPECT_EQ(next.y, 2);
        EXPECT_TRUE(in.igood());
    });
    EXPECT_TRUE(alerts.empty());
}

TEST_F(TextArchiveTest, MismatchTwoLevelsDownFailsTheStream)
{
    // The vector of int contains an unsigned_int item, type 22 where 21 belongs. The empty Point
    // before it is acceptable, so the load gets as far as the vector.
    std::string path = TextFile(
        "deep.xml",
        L"\n    <xtti_test_Record type=\"60003\">\n"
        L"        <int data=\"10\" name=\"number\" type=\"21\">-5</int>\n"
        L"        <unsigned_short data=\"11\" name=\"port\" type=\"20\">6600</unsigned_short>\n"
        L"        <bool data=\"12\" name=\"on\" type=\"18\">true</bool>\n"
        L"        <qor_wstring data=\"13\" name=\"name\" type=\"42\">AB</qor_wstring>\n"
        L"        <double data=\"14\" name=\"level\" type=\"1650\">1.000000</double>\n"
        L"        <xtti_test_Colour data=\"15\" name=\"colour\" type=\"60001\" val=\"2\">Blue</xtti_test_Colour>\n"
        L"        <xtti_test_Point data=\"16\" name=\"where\" type=\"60002\">\n"
        L"        </xtti_test_Point>\n"
        L"        <qor_vectorTintT data=\"17\" name=\"values\" type=\"491\" size=\"1\">\n"
        L"            <unsigned_int type=\"22\">7</unsigned_int>\n"
        L"        </qor_vectorTintT>\n"
        L"    </xtti_test_Record>\n");
    // Stays empty if nothing is thrown, so the final check also fails when the mismatch goes
    // unnoticed.
    std::string failure;
    try {
        ReadArchive(path, [&](xtti::xtti_file_istream& in) {
            Record r;
            xtti::load_class_text(in, &r, xtti::TypeReg(RecordCode));
        });
    } catch (qor::archive_failure const& e) {
        failure = qor::text_base<char>(e.gwhat().c_str()).c_str();
    }
    EXPECT_THAT(failure,
                HasSubstr("Loading xtti_test::Record.  Cannot handle type load mismatch that occured 2 calls below"));
}

TEST_F(TextArchiveTest, EnumerationsOutOfRangeTakeTheDefault)
{
    // A val attribute wins over the name: 7 is rejected even though the text says Blue. Without
    // val the name decides, ignoring case, so gREEN gives Green and Purple is rejected.
    std::string path =
        TextFile("colours.xml", L"\n    <xtti_test_Colour type=\"60001\" val=\"7\">Blue</xtti_test_Colour>\n"
                                L"    <xtti_test_Colour type=\"60001\">Purple</xtti_test_Colour>\n"
                                L"    <xtti_test_Colour type=\"60001\">gREEN</xtti_test_Colour>\n");
    xtti::type_reg const& colour = xtti::TypeReg(ColourCode);
    ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        Colour c = Blue;
        xtti::load_enum_text(in, &c, colour);
        EXPECT_EQ(c, Red);
        // Set back to Blue so that a second Red proves the default was assigned again and not left
        // over from the previous load.
        c = Blue;
        xtti::load_enum_text(in, &c, colour);
        EXPECT_EQ(c, Red);
        xtti::load_enum_text(in, &c, colour);
        EXPECT_EQ(c, Green);
        EXPECT_TRUE(in.igood());
    });
    EXPECT_THAT(alerts, ElementsAre(L"Out of range value 7 for xtti_test::Colour; using default | " + Caption(),
                                    L"Out of range value Purple for xtti_test::Colour; using default | " + Caption()));
}

TEST_F(TextArchiveTest, HeaderVersions)
{
    std::string path = dir / "v19.xml";
    {
        // The inner scope destroys the stream before the file is read back. With exceptions set to
        // 0, the rejected version shows up through ofail.
        xtti::xtti_file_ostream out;
        out.open(Wide(path).c_str(), true);
        out.set_exceptions(0);
        out.m_version = 19;
        out.WriteHeader();
        EXPECT_TRUE(out.ofail());
    }
    // The header is still written when the version is refused. Dropping the first two bytes, one
    // UTF-16 unit, lets the rest match in the middle of the file.
    EXPECT_THAT(testsupport::TempDir::ReadFile(path), HasSubstr(Utf16File(L"archive_version=\"19\"").substr(2)));

    // Covers both ends of the accepted range, 2 and 18, and the values just outside it, 1 and 19.
    // A header of 11 is reported as 10, and m_version follows the returned number even when the
    // stream fails.
    for (unsigned version : {2u, 10u, 11u, 18u, 19u, 1u}) {
        std::string file = dir.WriteFile("h.xml", Utf16File(TextArchive(L"", version)));
        xtti::xtti_file_istream in;
        in.open(Wide(file).c_str());
        in.set_exceptions(0);
        std::uint32_t read = in.ReadHeader();
        bool const valid = version >= 2 && version <= 18;
        EXPECT_EQ(read, version == 11 ? 10u : version);
        EXPECT_EQ(in.m_version, static_cast<int>(read));
        EXPECT_EQ(in.igood(), valid) << version;
    }
}

TEST_F(TextArchiveTest, UnknownObjectTypeIsSkipped)
{
    std::string path =
        TextFile("objects.xml", L"\n    <mystery type=\"1000\"><a><b>x</b></a></mystery>\n" + point_body);
    ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        // The whole nested element is consumed and null returned, the same result as for a stored
        // null, so the pointer alone does not tell the two apart. The report goes to the log.
        EXPECT_EQ(xtti::load_object_text(in, PointCode), nullptr);
        auto* p = static_cast<Point*>(xtti::load_object_text(in, PointCode));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->y, 2);
        delete p;
    });
    EXPECT_THAT(log->Texts(), ElementsAre("Unrecognised derived type code 1000 in class xtti_test::Point"));
}

TEST_F(TextArchiveTest, OlderVersionsWriteAndReadConversions)
{
    Converted c;
    c.start = 100;
    c.length = 7;
    // The last argument sets the archive version, which appears in the header and decides the
    // layout.
    std::string bytes = WriteArchive(
        dir, "v3.xml",
        [&](xtti::xtti_file_ostream& out) { xtti::save_class_text(out, &c, xtti::TypeReg(ConvertedCode)); }, true, 3);
    // In version 3 the start value of 100 is written after length, as number 213 with no name.
    // Loading has to turn that element back into start.
    EXPECT_EQ(bytes,
              Utf16File(TextArchive(L"\n    <xtti_test_Converted type=\"60004\">\n"
                                    L"        <unsigned_int data=\"3\" name=\"length\" type=\"22\">7</unsigned_int>\n"
                                    L"        <unsigned_int data=\"213\" type=\"22\">100</unsigned_int>\n"
                                    L"    </xtti_test_Converted>\n",
                                    3)));
    ReadArchive(dir / "v3.xml", [&](xtti::xtti_file_istream& in) {
        EXPECT_EQ(in.m_version, 3);
        Converted back;
        xtti::load_class_text(in, &back, xtti::TypeReg(ConvertedCode));
        EXPECT_EQ(back.start, 100u);
        EXPECT_EQ(back.length, 7u);
        EXPECT_TRUE(in.igood());
    });
    EXPECT_TRUE(alerts.empty());
}
