/*
 * Checks how value labels, each a start value, a range and a text, are registered, saved and
 * loaded as a list. The tests fetch the list's entry from the type registry and call its binary or
 * text functions on byte streams and archive files. Labels gives the common sample list and
 * ExpectSame compares what comes back field by field. Several loads go into lists that already
 * hold entries, since a load has to replace them.
 */
#include "lightinglayer/lumadex/library/lumadex_value_label.h"

#include "system/xtti/archive_file.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/LibraryServer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

namespace {

using Lumadex::UnitRange;
using Lumadex::UnitValue;
using Lumadex::ValueLabelLookup;
using Lumadex::ValueLabelLookups;
using testsupport::ByteStream;
using testsupport::LibraryServer;
using xtti_test::Bytes;

// Code of the list type; a single entry is registered as 1080.
constexpr xtti::type_code listCode = 1081;

// The samples mix default ranges with a real one, and the second label has characters outside
// ASCII to exercise the text encoding.
ValueLabelLookups Labels()
{
    ValueLabelLookups labels;
    labels.push_back(ValueLabelLookup(L"Half", UnitValue(LibraryServer::Metres, 0x8000), UnitRange()));
    labels.push_back(ValueLabelLookup(L"Gr\u00FC\u00DF \u263A", UnitValue(LibraryServer::Metres, 0xC000),
                                      UnitRange(LibraryServer::Metres, 0x100)));
    labels.push_back(ValueLabelLookup(L"", UnitValue(LibraryServer::Shutter, 2), UnitRange()));
    return labels;
}

// The sizes must match before the loop indexes back by the size of stored. The ASSERT leaves only
// this helper, so the calling test goes on.
void ExpectSame(ValueLabelLookups const& back, ValueLabelLookups const& stored)
{
    ASSERT_EQ(back.size(), stored.size());
    for (unsigned int i = 0; i < stored.size(); ++i) {
        EXPECT_TRUE(back[i].unitMin == stored[i].unitMin) << i;
        EXPECT_TRUE(back[i].unitRange == stored[i].unitRange) << i;
        EXPECT_EQ(back[i].label, stored[i].label) << i;
    }
}

TEST(ValueLabelTest, DefaultAndRegistration)
{
    ValueLabelLookup const blank;
    EXPECT_TRUE(blank.unitMin.IsInvalid());
    EXPECT_TRUE(blank.unitRange.IsInvalid());
    EXPECT_TRUE(blank.label.empty());
    ValueLabelLookups const list;
    EXPECT_EQ(get_type_code(&blank), 1080u);
    EXPECT_EQ(get_type_code(&list), listCode);
    // The registry never makes an entry by itself.
    xtti::type_reg const& entry = xtti::TypeReg(1080);
    EXPECT_EQ(entry.ctor, nullptr);
    EXPECT_EQ(entry.cpyctor, nullptr);
    EXPECT_EQ(entry.compare, nullptr);
}

// Each entry bare in its class form, after the count; tagged streams close
// the list with the delimiter.
TEST(ValueLabelTest, BinaryFormReplacesTheListRead)
{
    xtti::type_reg const& reg = xtti::TypeReg(listCode);
    ValueLabelLookups one;
    one.push_back(ValueLabelLookup(L"Hi", UnitValue(3, 0x0102), UnitRange()));
    ByteStream s;
    reg.save(s, &one, reg);
    // After the count comes the value, with 0x0102 as the bytes 1, 2, high byte first, then the
    // default range as {255, 0, 0, 0}, then the label.
    EXPECT_EQ(s.Bytes(), Bytes().u32(1).add({3, 1, 1, 2}).add({255, 0, 0, 0}).wide(L"Hi").vec());

    ValueLabelLookups empty;
    ByteStream none;
    reg.save(none, &empty, reg);
    // On this untagged stream an empty list is its zero count and nothing more, with no delimiter.
    EXPECT_EQ(none.Bytes(), Bytes().u32(0).vec());

    // Starts with three entries: a load that appended would end with four instead of one.
    ValueLabelLookups back = Labels();
    reg.load(s, &back, reg);
    EXPECT_TRUE(s.igood());
    ExpectSame(back, one);
    reg.load(none, &back, reg);
    EXPECT_TRUE(back.empty());

    testsupport::TempDir dir;
    ValueLabelLookups const stored = Labels();
    std::string const file =
        xtti_test::WriteArchive(dir, "labels", [&](xtti::xtti_file_ostream& out) { reg.save(out, &stored, reg); });
    // A file stream is tagged, so the last two bytes are the delimiter 0xD733, high byte first.
    EXPECT_EQ(file.substr(file.size() - 2), "\xD7\x33");
    ValueLabelLookups tagged;
    tagged.push_back(ValueLabelLookup());
    xtti_test::ReadArchive(dir / "labels", [&](xtti::xtti_file_istream& in) {
        reg.load(in, &tagged, reg);
        EXPECT_TRUE(in.igood());
    });
    ExpectSame(tagged, stored);
}

TEST(ValueLabelTest, CountsBeyondTheInputFailTheLoad)
{
    xtti::type_reg const& reg = xtti::TypeReg(listCode);
    // The input holds one whole entry. A count of 2 runs dry at the second, and the two huge
    // counts would demand enormous storage if space were set aside before reading.
    for (std::uint32_t count : {2u, 0x10000000u, 0xFFFFFFFFu}) {
        ByteStream s(Bytes().u32(count).add({3, 1, 1, 2}).add({255, 0, 0, 0}).wide(L"Hi").vec());
        ValueLabelLookups back;
        reg.load(s, &back, reg);
        EXPECT_FALSE(s.igood()) << count;
        // The one complete entry may remain after the failure, but no entry made up from input
        // that was not there.
        EXPECT_LE(back.size(), 1u) << count;
    }
}

TEST(ValueLabelTest, TextArchiveRoundTrip)
{
    // Declared first so that it outlives both archives, whose context 0 points to its database.
    LibraryServer library;
    testsupport::TempDir dir;
    xtti::type_reg const& reg = xtti::TypeReg(listCode);
    ValueLabelLookups const stored = Labels();
    ValueLabelLookups const empty;
    std::string const file = xtti_test::WriteArchive(
        dir, "labels.xml",
        [&](xtti::xtti_file_ostream& out) {
            out.SetContext(0, &library.Database());
            // Both lists go into one file, one behind the other, and have to be loaded in the same
            // order.
            reg.save_text(out, &stored, reg);
            reg.save_text(out, &empty, reg);
        },
        true);
    // The search text is encoded like a whole file; substr(2) drops the two bytes of the byte
    // order mark, which would not occur in the middle of the archive.
    EXPECT_NE(file.find(xtti_test::Utf16File(L"<qor_vectorTValueLabelLookupT type=\"1081\" size=\"3\">").substr(2)),
              std::string::npos);
    ValueLabelLookups back;
    // Filled beforehand, to show that loading an empty list from text clears the target.
    ValueLabelLookups backEmpty = Labels();
    xtti_test::ReadArchive(dir / "labels.xml", [&](xtti::xtti_file_istream& in) {
        in.SetContext(0, &library.Database());
        reg.load_text(in, &back, reg);
        reg.load_text(in, &backEmpty, reg);
        EXPECT_TRUE(in.igood());
    });
    ExpectSame(back, stored);
    EXPECT_TRUE(backEmpty.empty());
}

} // namespace
