/*
 * Takes marks and their times through bytes, display text and text archives and back, mostly by
 * way of the functions in their type registrations. A time is a signed count of milliseconds in
 * which -1 stands for no time, and a mark puts a type in front of it. For the archive tests,
 * helpers write a complete file, locate the mark's element in it and put other text in its place,
 * so the reader meets a real archive around the element under test.
 */
#include "lightinglayer/lumadex/programming/lumadex_mark.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::ByteStream;

TEST(MarkTest, TheMarkTimeAsBytesAndText)
{
    xtti::type_reg const& reg = xtti::TypeReg(MarkTime::TypeCode);
    // The bytes are the 32-bit value, highest byte first: 61250 is 0xEF42. The text splits off
    // whole minutes and drops trailing zeros: 61250 less 60000 leaves 1250 ms, hence "1m 1.25s".
    // Zero still prints as "0s", while -1 prints nothing.
    struct Case {
        std::int32_t ms;
        std::vector<std::uint8_t> bytes;
        std::wstring text;
    } const cases[] = {
        {1500, {0x00, 0x00, 0x05, 0xDC}, L"1.5s"},
        {61250, {0x00, 0x00, 0xEF, 0x42}, L"1m 1.25s"},
        {0, {0, 0, 0, 0}, L"0s"},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}, L""},
    };
    for (Case const& c : cases) {
        MarkTime const time(c.ms);
        ByteStream out;
        reg.save(out, &time, reg);
        EXPECT_EQ(out.Bytes(), c.bytes) << c.ms;
        ByteStream in(out.Bytes());
        MarkTime back;
        reg.load(in, &back, reg);
        EXPECT_EQ(back, time);
        qor::gtext text(32, 0);
        text << time;
        EXPECT_EQ(std::wstring(text.c_str()), c.text);
    }
    // The empty text reads as 0, not as no time.
    qor::gtext empty(L"");
    MarkTime read;
    // The text archive differs here: in TheTextArchiveForm an empty time element reads back as -1.
    empty >> read;
    EXPECT_EQ(read.Millisecs(), 0);
    EXPECT_LT(compare(MarkTime(1000), MarkTime(1500)), 0);
    EXPECT_EQ(compare(MarkTime(1500), MarkTime(1500)), 0);
}

TEST(MarkTest, ANewMarkAndItsRegistration)
{
    Mark const mark;
    EXPECT_EQ(mark.type, MarkType_None);
    EXPECT_EQ(mark.markTime.Millisecs(), -1);
    xtti::type_reg const& reg = xtti::TypeReg(Mark::TypeCode);
    EXPECT_STREQ(reg.name, "Mark");
    EXPECT_TRUE(reg.flags & xtti::type_single_field);
    // Made by the registration, the object is also given back to it through dtor, not to delete.
    auto* made = static_cast<Mark*>(reg.ctor(reg));
    EXPECT_EQ(*made, mark);
    reg.dtor(made, reg);
    // Value 1 of this enumeration is the number that a MarkType_Time mark writes in its first four
    // bytes below.
    EXPECT_EQ(std::wstring(xtti::TypeReg(1235).values->get_english(1)), L"Time");

    Mark timed;
    timed.type = MarkType_Time;
    timed.markTime = MarkTime(1500);
    ByteStream out;
    reg.save(out, &timed, reg);
    // Type and time follow each other directly, four bytes each, with no tag or length between
    // them.
    EXPECT_EQ(out.Bytes(), (std::vector<std::uint8_t>{0, 0, 0, 1, 0x00, 0x00, 0x05, 0xDC}));
}

// A mark written by its registration into a text archive, and where its
// element lies in the file.
struct MarkFile {
    std::string text;
    // Offsets count bytes of the UTF-16 text, two to a character. The element is the range from
    // begin up to but not including end, which lies just past the closing tag.
    std::size_t begin;
    std::size_t end;
};

// Text archives hold UTF-16, big-endian; these texts are ASCII.
std::string Utf16(std::string const& text)
{
    std::string wide;
    for (char c : text)
        wide += std::string(1, '\0') + c;
    return wide;
}

// Undoes Utf16 for ASCII text only: it drops zero bytes without pairing them, so a character with
// a non-zero high byte would come out as two.
std::string Ascii(std::string const& utf16)
{
    std::string text;
    for (char c : utf16)
        if (c != '\0')
            text += c;
    return text;
}

MarkFile WriteMarkText(Mark const& mark, testsupport::TempDir const& dir)
{
    xtti::type_reg const& reg = xtti::TypeReg(Mark::TypeCode);
    std::string const file = xtti_test::WriteArchive(
        dir, "mark", [&](xtti::xtti_file_ostream& out) { reg.save_text(out, &mark, reg); }, true);
    // The space in the opening tag and the bracket in the closing one keep the searches from
    // stopping at MarkTime.
    std::size_t const begin = file.find(Utf16("<Mark "));
    std::size_t const end = file.rfind(Utf16("</Mark>"));
    // ADD_FAILURE is used because the ASSERT macros cannot return from a function that has a
    // value. The empty range keeps the callers' substr calls within the text.
    if (begin == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "no mark element in " << Ascii(file);
        return {file, 0, 0};
    }
    return {file, begin, end + Utf16("</Mark>").size()};
}

std::string MarkTextOf(Mark const& mark, testsupport::TempDir const& dir)
{
    MarkFile const file = WriteMarkText(mark, dir);
    return Ascii(file.text.substr(file.begin, file.end - file.begin));
}

// A mark read by its registration into `mark` from a text archive whose
// mark element is `body`.
void ReadMarkText(std::string const& body, Mark& mark, testsupport::TempDir const& dir)
{
    xtti::type_reg const& reg = xtti::TypeReg(Mark::TypeCode);
    // A default mark is written just for its surroundings: what lies before and after its element
    // is kept, and `body` goes in between.
    MarkFile const file = WriteMarkText(Mark(), dir);
    std::string const path =
        dir.WriteFile("read", file.text.substr(0, file.begin) + Utf16(body) + file.text.substr(file.end));
    xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        reg.load_text(in, &mark, reg);
        EXPECT_TRUE(in.igood());
    });
}

Mark MarkOf(MarkType type, std::int32_t ms)
{
    Mark mark;
    mark.type = type;
    mark.markTime = MarkTime(ms);
    return mark;
}

TEST(MarkTest, TheTextArchiveForm)
{
    testsupport::TempDir dir;
    struct Case {
        Mark mark;
        char const* text;
    } const cases[] = {
        {Mark(), "<Mark type=\"1237\" mark_type=\"2\"></Mark>"},
        {MarkOf(MarkType_Time, 1500),
         "<Mark type=\"1237\" mark_type=\"1\"><MarkTime type=\"1234\">1.5s</MarkTime></Mark>"},
        {MarkOf(MarkType_Fade, -1), "<Mark type=\"1237\" mark_type=\"0\"><MarkTime type=\"1234\"></MarkTime></Mark>"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        std::string written = MarkTextOf(c.mark, dir);
        // Line breaks and spaces are taken out of both sides, so the layout of the archive does
        // not matter.
        written.erase(std::remove_if(written.begin(), written.end(), [](char ch) { return ch == '\n' || ch == ' '; }),
                      written.end());
        std::string expected = c.text;
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        EXPECT_EQ(written, expected);
        // No case has the time 99, so a time the reader leaves alone shows up as 99, as it does
        // for the "None" mark.
        Mark back = MarkOf(MarkType_Fade, 99);
        ReadMarkText(MarkTextOf(c.mark, dir), back, dir);
        // An empty time reads back as no time; a "None" mark reads no time.
        EXPECT_EQ(back.type, c.mark.type);
        EXPECT_EQ(back.markTime.Millisecs(), c.mark.type == MarkType_None ? 99 : c.mark.markTime.Millisecs());
    }
    // The whole archive is well-formed.
    std::unique_ptr<Mark> const round = testsupport::ArchiveRoundTrip(dir, MarkOf(MarkType_Time, 61250), true);
    // Needs the round trip to have run first, since that leaves the file in `dir`.
    EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "round_trip.xml"));
    ASSERT_NE(round, nullptr);
    EXPECT_EQ(*round, MarkOf(MarkType_Time, 61250));
}

// ReadMarkText also expects the stream to stay good, so an unknown type is passed over without an
// error, and both the type and the 700 ms remain.
TEST(MarkTest, AnUnknownMarkTypeLeavesTheMarkAsItWas)
{
    testsupport::TempDir dir;
    Mark mark = MarkOf(MarkType_Time, 700);
    ReadMarkText("<Mark type=\"1237\" mark_type=\"7\"></Mark>", mark, dir);
    EXPECT_EQ(mark, MarkOf(MarkType_Time, 700));
}

} // namespace
