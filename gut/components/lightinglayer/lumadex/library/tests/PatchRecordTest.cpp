/*
 * Checks patch records both in memory and in their archived form. One helper fills a list with a
 * record of each of five kinds and another walks two lists side by side; the clone test and the
 * archive test both run their results through that pair, so a kind left out of the filler goes
 * untested in both. The remaining tests pin the default values, what equality looks at, the order
 * of the stored members, and a load that has to fail.
 */
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"

#include "system/xtti/archive.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Lumadex::CitpRecord;
using Lumadex::DmxPatchPointId;
using Lumadex::DMXRecord;
using Lumadex::KestrineRecord;
using Lumadex::PatchRecord;
using Lumadex::PatchRecords;
using Lumadex::PixelSourceRecord;
using Lumadex::VideoRecord;

constexpr xtti::type_code listCode = 241;

// One record of each kind, every member off its default.
void FillEveryKind(PatchRecords& list)
{
    auto* dmx = new DMXRecord(7, 2, 500, DmxPatchPointId::Intensity);
    dmx->comment = L"front";
    list.push_back(dmx);
    auto* kestrine = new KestrineRecord;
    kestrine->address.ipAddress.ip = 0x0A000001;
    kestrine->address.portNum = 8080;
    kestrine->obId = 3;
    list.push_back(kestrine);
    auto* citp = new CitpRecord;
    citp->m_address.ipAddress.ip = 0xC0A80002;
    citp->m_address.portNum = 4809;
    citp->m_uuid = "e1f0-22";
    citp->comment = L"media";
    list.push_back(citp);
    auto* pixels = new PixelSourceRecord;
    pixels->m_plotId = 4;
    pixels->m_plotItemId = 12;
    pixels->m_layer = 3;
    list.push_back(pixels);
    auto* video = new VideoRecord;
    video->m_port = "<Videorecord/>";
    video->obId = 9;
    list.push_back(video);
}

// Each record of `back` is of the class and holds the values of the one at
// its place in `front`.
void ExpectSameRecords(PatchRecords const& front, PatchRecords const& back)
{
    // The loop below steps through `back` without an end check, so a shorter list has to stop
    // here. The ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(back.size(), front.size());
    auto at = back.begin();
    for (PatchRecord const& expected : front) {
        PatchRecord const& got = *at++;
        // The static_casts below rely on this match: with equal type codes, the class found for
        // `expected` also holds for `got`.
        ASSERT_EQ(got.GetTypeCode_private(), expected.GetTypeCode_private());
        // Called through the base, this compares box and comment alone, so the members of each
        // kind are compared one by one further down.
        EXPECT_TRUE(got == expected);
        xtti::type_reg const& reg = xtti::TypeReg(got.GetTypeCode_private());
        EXPECT_STRNE(reg.name, "PatchRecord");
        // The class is looked up on `expected` and merely assumed for `got`. With both sides typed
        // as DMXRecord, the comparison covers the DMX address as well.
        if (auto const* dmx = dynamic_cast<DMXRecord const*>(&expected)) {
            EXPECT_TRUE(static_cast<DMXRecord const&>(got) == *dmx);
        } else if (auto const* kestrine = dynamic_cast<KestrineRecord const*>(&expected)) {
            EXPECT_EQ(static_cast<KestrineRecord const&>(got).address, kestrine->address);
        } else if (auto const* citp = dynamic_cast<CitpRecord const*>(&expected)) {
            auto const& copy = static_cast<CitpRecord const&>(got);
            EXPECT_EQ(copy.m_address, citp->m_address);
            EXPECT_EQ(copy.m_uuid, citp->m_uuid);
        } else if (auto const* pixels = dynamic_cast<PixelSourceRecord const*>(&expected)) {
            auto const& copy = static_cast<PixelSourceRecord const&>(got);
            EXPECT_EQ(copy.m_plotId.id, pixels->m_plotId.id);
            EXPECT_EQ(copy.m_plotItemId, pixels->m_plotItemId);
            EXPECT_EQ(copy.m_layer, pixels->m_layer);
        } else {
            // This branch takes whatever is left, which is VideoRecord for the list built above. A
            // sixth kind in that list needs its own branch before this one, or it would be cast to
            // the wrong class here.
            EXPECT_EQ(static_cast<VideoRecord const&>(got).m_port, static_cast<VideoRecord const&>(expected).m_port);
        }
    }
}

TEST(PatchRecordTest, ADefaultDmxRecordIsAddressZeroOfNoBox)
{
    DMXRecord const record;
    EXPECT_EQ(record.dmxPatchPointId, DmxPatchPointId::Fixture);
    EXPECT_EQ(record.dmxUniverseId, 0u);
    EXPECT_EQ(record.dmxChannelId, 0u);
    EXPECT_TRUE(record.comment.empty());
    // The default box id has all bits set, which is the 4294967295 in the text below.
    EXPECT_EQ(static_cast<unsigned int>(record.obId), 0xFFFFFFFFu);
    EXPECT_STREQ(record.toString().c_str(), "(Unknown OB number - object ID 4294967295)/0/0");
    // The constructor takes box, universe and channel in that order, and the text prints them in
    // the same order: 17, 1, 0 ends in "17)/1/0". Channel 0 is printed as 0, not counted from one.
    EXPECT_STREQ(DMXRecord(17, 1, 0).toString().c_str(), "(Unknown OB number - object ID 17)/1/0");
    PixelSourceRecord const pixels;
    EXPECT_EQ(pixels.m_plotId.id, 0xFFFFFFFFu);
    EXPECT_EQ(pixels.m_plotItemId, 0xFFFFFFFFu);
    // The layer's default is a signed -1, whereas the two ids above default to all bits set.
    EXPECT_EQ(pixels.m_layer, -1);
}

TEST(PatchRecordTest, EqualityLooksAtTheBaseAndTheDmxAddress)
{
    DMXRecord a(1, 0, 10);
    DMXRecord b(1, 0, 10);
    EXPECT_TRUE(a == b);
    b.comment = L"x";
    EXPECT_FALSE(a == b);
    // The comment is put back first, so the patch point is the one remaining difference in the
    // next comparison.
    b.comment.clear();
    b.dmxPatchPointId = DmxPatchPointId::Intensity;
    EXPECT_FALSE(a == b);
    // Through the base, kinds do not matter: only box and comment.
    KestrineRecord kestrine;
    // Box 1 and an empty comment are all that this record shares with `a`, whose channel 10 has no
    // counterpart here.
    kestrine.obId = 1;
    EXPECT_TRUE(static_cast<PatchRecord const&>(a) == kestrine);
    kestrine.comment = L"note";
    EXPECT_FALSE(static_cast<PatchRecord const&>(a) == kestrine);
}

TEST(PatchRecordTest, CloneMakesAnUnlinkedRecordOfTheSameKind)
{
    PatchRecords list;
    FillEveryKind(list);
    PatchRecords clones;
    for (PatchRecord const& record : list) {
        // The unique_ptr holds the clone until it enters the list, so it is freed if an ASSERT
        // ends the test early.
        std::unique_ptr<PatchRecord> clone(record.Clone());
        ASSERT_TRUE(clone);
        EXPECT_NE(clone.get(), &record);
        // The source sits in a list at this point, so a clone that took over its link state would
        // be caught here.
        EXPECT_FALSE(clone->is_linked());
        clones.push_back(clone.release());
    }
    ExpectSameRecords(list, clones);
}

TEST(PatchRecordTest, AListOfEveryKindRoundTripsWithItsClasses)
{
    PatchRecords list;
    FillEveryKind(list);
    testsupport::TempDir const dir;
    for (bool const text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        xtti::type_reg const& reg = xtti::TypeReg(listCode);
        std::string const name = text ? "records.xml" : "records.z3";
        xtti_test::WriteArchive(
            dir, name, [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &list, reg, text); }, text);
        auto back = std::make_unique<PatchRecords>();
        // The target starts with one record of its own. A load that appended would end with six
        // records instead of five and fail the size check.
        back->push_back(new DMXRecord);
        xtti_test::ReadArchive(dir / name, [&](xtti::xtti_file_istream& in) {
            xtti_test::LoadAs(in, back.get(), reg, text);
            // The stream state is checked inside the callback, since the stream is handed to it by
            // reference and is not available after ReadArchive.
            EXPECT_TRUE(in.igood());
        });
        ASSERT_TRUE(back);
        ExpectSameRecords(list, *back);
    }
}

// The second code of the list is the same registration.
TEST(PatchRecordTest, TheListIsRegisteredUnderBothCodes)
{
    EXPECT_EQ(xtti::TypeReg(488).code, xtti::TypeReg(listCode).code);
    EXPECT_EQ(xtti::TypeReg(listCode).element_code, PatchRecord::TypeCode);
}

// Tagged members come in member-map order: the record's own, then the base.
TEST(PatchRecordTest, ADmxRecordStoresItsAddressBeforeItsBase)
{
    DMXRecord const record(2, 1, 5);
    testsupport::TempDir const dir;
    DMXRecord back;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &record, &back, xtti::TypeReg(DMXRecord::TypeCode), &bytes));
    EXPECT_TRUE(back == record);
    std::vector<unsigned int> labels;
    // A member head is read as six bytes: the marker D7 31, two bytes passed over, and the label
    // with its high byte first. A label stored as 00 D1 gives 0 << 8 | 209 = 209. The bound i + 6
    // keeps bytes[i + 5] inside the buffer.
    for (std::size_t i = 0; i + 6 <= bytes.size(); ++i)
        if (bytes[i] == 0xD7 && bytes[i + 1] == 0x31) {
            unsigned int const label = bytes[i + 4] << 8 | bytes[i + 5];
            // The scan moves on byte by byte and knows nothing of member lengths, so the marker
            // pair can also turn up inside a value. Keeping just the four expected labels drops
            // such matches and other members.
            if (label == 209 || label == 210 || label == 211 || label == 212)
                labels.push_back(label);
        }
    EXPECT_EQ(labels, (std::vector<unsigned int>{209, 210, 211, 212}));
}

// A count that the bytes left cannot hold fails the load before anything
// is allocated for it.
TEST(PatchRecordTest, AListCountPastTheBytesLeftFailsTheLoad)
{
    xtti::type_reg const& reg = xtti::TypeReg(listCode);
    PatchRecords list;
    // The list is not empty before the load, so finding it empty afterwards shows that a failed
    // load also drops the old content.
    list.push_back(new DMXRecord);
    // The count claims 0x40000000, or 1,073,741,824, records while only four more bytes follow.
    testsupport::ByteStream in(xtti_test::Bytes().u32(0x40000000).u32(0).vec());
    reg.load(in, &list, reg);
    EXPECT_FALSE(in.igood());
    EXPECT_TRUE(list.empty());
}

} // namespace
