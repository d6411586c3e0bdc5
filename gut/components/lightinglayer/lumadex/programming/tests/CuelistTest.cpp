/*
 * Puts cuelists and their directory through the ways they are stored, copied and set up in a show.
 * The first tests build cuelists directly: Filled makes one with values away from the defaults,
 * and ExpectSameMembers compares it with what comes back from a tagged round trip, an archive or
 * the type registry. The tests of the fixture open a served show, where array 1 holds the
 * directories and array 2 the cuelists. They then change what lies in those arrays and run the
 * schema's Initialize again, to see what it keeps, binds or refuses.
 */
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/MediaServers.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/lumadex/ZoneSets.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace cuelist_test {

using namespace Lumadex;
using xtti_test::Bytes;
using Ref = Comm::ObjectRef<Comm::Object>;
using Heads = std::vector<std::pair<unsigned int, unsigned int>>;

// The override below and the registration both use this constant, so an object and its registry
// entry agree on the code.
constexpr xtti::type_code OtherCode = 60733;
// The items' zone sets name zones, which the store maps.
constexpr unsigned int zones = 10;

// An object of array 1 that is no directory.
struct NotADirectory : ShowItem {
    xtti::type_code GetTypeCode_private() const override { return OtherCode; }
    static xtti::member_map const member_list;
};

} // namespace cuelist_test

// The type adds no fields, so its table names the ShowItem base alone. The registration below
// refers to this table.
xtti::member_map const cuelist_test::NotADirectory::member_list =
    XTTI_MEMBERS(cuelist_test::NotADirectory, XTTI_BASE(Lumadex::ShowItem, 5, 1, L"ShowItem"));
XTTI_CLASS(lumadex_test_CuelistNotADirectory, cuelist_test::NotADirectory, cuelist_test::OtherCode,
           "lumadex_test::CuelistNotADirectory", cuelist_test::NotADirectory::member_list, lifecycle);

namespace cuelist_test {

std::vector<unsigned int> Zones(ShowItem const& item)
{
    // Gives the ids of the zones that are set, not the size of the set: a set of size 10 with only
    // bit 9 on compares equal to {9}.
    return testsupport::Members(item.zoneset);
}

// A cuelist with every own member away from its default.
Cuelist Filled(Comm::Database const& database)
{
    Cuelist list(database, DirectoryItemInit{L"Act 1", 4, 5, ShowItem::DefaultZone});
    // The ids are given as 7 before 3, so a list that came back sorted would not match.
    list.cues.m_list = {ShowItemId(CUE_ID_SPACE, 7), ShowItemId(CUE_ID_SPACE, 3)};
    // The values are picked for their bytes: -2 shows how a sign is stored (FF FE), and 0x1234 has
    // two different bytes, so a swapped order would show.
    list.kindUsageI = -2;
    list.kindUsageP = 0x1234;
    list.kindUsageC = 3;
    list.kindUsageB = 4;
    list.kindUsageE = 5;
    // Four different bytes, which the tagged form must hold as 01 02 03 04.
    list.timecodeCueCount = 0x01020304;
    list.options.flags = CuelistOptions::Chase;
    list.options.priority = -7;
    return list;
}

// Compares the members one by one and goes on after a difference, so one run reports them all.
// Whether the cues directory is bound to an array is not compared; a test that cares asks
// GetPContentArray itself.
void ExpectSameMembers(Cuelist const& back, Cuelist const& list)
{
    EXPECT_EQ(back.name, list.name);
    EXPECT_EQ(NumberKey(back.number), NumberKey(list.number));
    EXPECT_EQ(Zones(back), Zones(list));
    EXPECT_EQ(back.cues.m_list, list.cues.m_list);
    EXPECT_EQ(back.cues.GetContentArray(), CUE_ID_SPACE);
    // Gathered into one vector, the five counts are printed together when any of them differs.
    EXPECT_EQ((std::vector<int>{back.kindUsageI, back.kindUsageP, back.kindUsageC, back.kindUsageB, back.kindUsageE}),
              (std::vector<int>{list.kindUsageI, list.kindUsageP, list.kindUsageC, list.kindUsageB, list.kindUsageE}));
    EXPECT_EQ(back.timecodeCueCount, list.timecodeCueCount);
    EXPECT_EQ(back.options.flags, list.options.flags);
    EXPECT_EQ(back.options.priority, list.options.priority);
}

TEST(CuelistTest, TheTaggedFormHoldsTheMembersInStoredOrder)
{
    testsupport::CurrentShow show({1, 2, 3});
    show.Open();
    Cuelist const list = Filled(show.Database());
    xtti::type_reg const& reg = xtti::TypeReg(Cuelist::TypeCode);
    testsupport::TempDir dir;
    std::vector<std::uint8_t> bytes;
    Cuelist back;
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &list, &back, reg, &bytes));
    // Each pair is a member's type code and data code. Comparing whole vectors makes the order and
    // the number of members part of the check, so a member added, dropped or moved in the stored
    // form fails here.
    EXPECT_EQ(testsupport::MemberHeads(bytes), (Heads{{425, 465},
                                                      {19, 1863},
                                                      {19, 1864},
                                                      {19, 1865},
                                                      {19, 1866},
                                                      {19, 1867},
                                                      {22, 1375},
                                                      {852, 1485},
                                                      {186, 466}}));
    // The values are those Filled sets, high byte first: 1863 is kindUsageI with -2 as FF FE, 1864
    // is kindUsageP with 0x1234, 1867 is kindUsageE with 5 as 00 05, and 1375 is timecodeCueCount.
    struct Member {
        unsigned int type, data;
        Bytes value;
    } const members[] = {
        {19, 1863, Bytes{0xFF, 0xFE}},
        {19, 1864, Bytes{0x12, 0x34}},
        {19, 1867, Bytes{0x00, 0x05}},
        {22, 1375, Bytes{0x01, 0x02, 0x03, 0x04}},
    };
    for (Member const& m : members) {
        std::vector<std::uint8_t> const record = Bytes().member(m.type, m.data, m.value).vec();
        // The head and value must stand together as one run of bytes. Where the run lies does not
        // matter here, as the heads above have settled the order. The data code in the message
        // tells which member failed.
        EXPECT_NE(std::search(bytes.begin(), bytes.end(), record.begin(), record.end()), bytes.end()) << m.data;
    }
    ExpectSameMembers(back, list);
    // Reading binds the cues directory to the reading show.
    EXPECT_TRUE(back.cues.GetPContentArray());
}

TEST(CuelistTest, AFileRoundTripInBothForms)
{
    testsupport::CurrentShow show({1, 2, 3});
    show.Open();
    Cuelist const list = Filled(show.Database());
    for (bool const text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        // Made inside the loop, so the text pass starts in a new directory and cannot pick up the
        // file of the binary pass.
        testsupport::TempDir dir;
        std::unique_ptr<Cuelist> const back = testsupport::ArchiveRoundTrip(dir, list, text);
        ASSERT_NE(back, nullptr);
        ExpectSameMembers(*back, list);
        if (text) {
            EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "round_trip.xml"));
        }
    }
}

TEST(CuelistTest, ConstructionZonesAndNumbers)
{
    // Without a database the cues directory still knows the number of its content array, but it
    // has no array to look into, so GetPContentArray is false.
    Cuelist const plain;
    // The size counts places and not zones: zone 9 needs ten places, and it is the only one set.
    EXPECT_EQ(plain.zoneset.size(), 10u);
    EXPECT_EQ(Zones(plain), std::vector<unsigned int>{9});
    EXPECT_EQ(NumberKey(plain.number), 0u);
    EXPECT_TRUE(plain.name.empty());
    EXPECT_EQ(plain.cues.GetContentArray(), CUE_ID_SPACE);
    EXPECT_EQ(plain.cues.GetDirectoryId().Value(), 0xFFFFFFFFu);
    EXPECT_EQ(plain.cues.GetTextName(), L"Cue");
    EXPECT_FALSE(plain.cues.GetPContentArray());
    EXPECT_EQ(plain.GetDefaultZoneId(), 9u);
    EXPECT_EQ(plain.GetArrayId(), 2u);
    // Cuelists are filed in object 0 of array 1, which is where Directory0 below looks.
    // GetItemDirectory is the other direction: the list of the cuelist's own cues.
    EXPECT_EQ(plain.GetDirectoryId(), DirectoryId(1, 0));
    EXPECT_EQ(plain.GetItemDirectory(), &plain.cues);
    EXPECT_EQ(plain.timecodeCueCount, 0u);

    testsupport::CurrentShow show({1, 2, 3});
    show.Open();
    Cuelist const bound(show.Database());
    EXPECT_EQ(Zones(bound), std::vector<unsigned int>{9});
    EXPECT_TRUE(bound.cues.GetPContentArray());

    // The limits of a number from both sides: fraction 9999 is kept and 10000 makes the number
    // invalid; whole part 0xFFFE is kept and 0xFFFF makes it invalid. NoZone leaves the zone set
    // empty. An invalid number spoils nothing else, as the name, the zones and the binding are
    // checked in every case.
    struct Case {
        unsigned int zone, whole, fraction;
        std::vector<unsigned int> zones;
        decimal number;
    } const cases[] = {
        {ShowItem::NoZone, 5, 9999, {}, decimal(5, 9999)},
        {3, 5, 9999, {3}, decimal(5, 9999)},
        {9, 5, 10000, {9}, decimal::invalid},
        {9, 0xFFFF, 0, {9}, decimal::invalid},
        {9, 0xFFFE, 0, {9}, decimal(0xFFFE, 0)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.zone);
        Cuelist const made(show.Database(), DirectoryItemInit{L"Walk-in", c.whole, c.fraction, c.zone});
        EXPECT_EQ(Zones(made), c.zones);
        EXPECT_EQ(NumberKey(made.number), NumberKey(c.number));
        EXPECT_EQ(made.name, L"Walk-in");
        EXPECT_TRUE(made.cues.GetPContentArray());
    }
}

TEST(CuelistTest, TheRegistrationsMakeAndCopy)
{
    xtti::type_reg const& reg = xtti::TypeReg(Cuelist::TypeCode);
    EXPECT_STREQ(reg.name, "Cuelist");
    EXPECT_STREQ(xtti::TypeReg(CuelistDirectory::TypeCode).name, "CuelistDirectory");
    // The caller owns what the registry's functions make, hence the unique_ptr. The cast is right
    // because the entry was looked up under Cuelist's own code.
    std::unique_ptr<Cuelist> const made(static_cast<Cuelist*>(reg.ctor(reg)));
    EXPECT_EQ(Zones(*made), std::vector<unsigned int>{9});
    EXPECT_EQ(made->GetTypeCode_private(), 429u);

    // A copy keeps the database and the list of its cues directory.
    testsupport::CurrentShow show({1, 2, 3});
    show.Open();
    Cuelist const list = Filled(show.Database());
    std::unique_ptr<Cuelist> const copy(static_cast<Cuelist*>(reg.cpyctor(&list, reg)));
    ExpectSameMembers(*copy, list);
    EXPECT_TRUE(copy->cues.GetPContentArray());

    // Array 2 and DirectoryId(1, 0) are the same values a Cuelist gives from GetArrayId and
    // GetDirectoryId; the two classes must agree for a cuelist to be filed in this directory.
    xtti::type_reg const& directoryReg = xtti::TypeReg(CuelistDirectory::TypeCode);
    std::unique_ptr<CuelistDirectory> const directory(static_cast<CuelistDirectory*>(directoryReg.ctor(directoryReg)));
    EXPECT_EQ(directory->GetTypeCode_private(), 430u);
    EXPECT_EQ(directory->directory.GetTextName(), L"List");
    EXPECT_EQ(directory->directory.GetContentArray(), 2u);
    EXPECT_EQ(directory->directory.GetDirectoryId(), DirectoryId(1, 0));
}

// A served show with the cuelist arrays.
class CuelistSchemaTest : public ::testing::Test {
protected:
    // Looks the object up on each call. The tests ask again after Initialize instead of keeping a
    // pointer, since the stored object may have been replaced.
    CuelistDirectory const* Directory0() const { return m_show.As<CuelistDirectory>(1, 0); }

    // Declared before the server, so it is built first and destroyed last and records through the
    // server's whole life.
    testsupport::ScopedLogRecorder m_log;
    // The cuelists' options name master descriptors, whose ids the stored
    // form maps.
    testsupport::ShowServer m_show{
        {Cue::GetSchema(), Cuelist::GetSchema(), Directory::GetSchema(), MakeShowSchema(zones), MakeShowSchema(31)}};
};

TEST_F(CuelistSchemaTest, ANewShowGetsItsCuelistDirectory)
{
    ASSERT_TRUE(m_show.Open());
    CuelistDirectory const* directory = Directory0();
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->directory.GetTextName(), L"List");
    EXPECT_EQ(directory->directory.GetContentArray(), 2u);
    EXPECT_EQ(directory->directory.GetDirectoryId(), DirectoryId(1, 0));
    EXPECT_TRUE(directory->directory.GetPContentArray());
    // Another initialisation finds it in place and makes no second one.
    auto const sequence = m_show.At(1, 0)->GetSequence();
    // The sequence was read before this call, so an equal one afterwards, with the array still at
    // size 1, speaks for the same entry having stayed.
    EXPECT_TRUE(Cuelist::GetSchema()->Initialize(m_show.Server()));
    EXPECT_EQ(m_show.Array(1)->GetSize(), 1u);
    ASSERT_TRUE(Directory0());
    EXPECT_EQ(Directory0()->GetSequence(), sequence);
}

// A loaded show's directory is bound by its read and refreshed: the
// numbered cuelist is filed.
TEST_F(CuelistSchemaTest, ALoadedShowIsRefreshedWithItsCuelists)
{
    ASSERT_TRUE(m_show.Open());
    ASSERT_TRUE(
        m_show.Add(2, 1, new Cuelist(m_show.Server(), DirectoryItemInit{L"Main", 1, 0, ShowItem::DefaultZone})));
    // A whole part of 0xFFFF makes the number invalid, so this cuelist is stored but must not show
    // up in the directory: the list below has one entry, id 1.
    ASSERT_TRUE(m_show.Add(2, 2, new Cuelist(m_show.Server(), DirectoryItemInit{L"Spare", 0xFFFF, 0, 9})));

    m_show.ServeAgain();
    ASSERT_TRUE(m_show.Open());
    CuelistDirectory const* directory = Directory0();
    ASSERT_TRUE(directory);
    EXPECT_TRUE(directory->directory.GetPContentArray());
    ASSERT_EQ(directory->directory.m_list.size(), 1u);
    EXPECT_EQ(directory->directory.m_list.front().GetObjectId(), 1u);
    Cuelist const* list = m_show.As<Cuelist>(2, 1);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->name, L"Main");
    EXPECT_TRUE(list->cues.GetPContentArray());
}

// A directory object without a database (as a peer may send one) is bound
// and stored back, in place.
TEST_F(CuelistSchemaTest, AnUnboundDirectoryIsBoundAndStoredBack)
{
    ASSERT_TRUE(m_show.Open());
    // Open has already put a bound directory at id 0, so it must go before an unbound one can take
    // the id.
    ASSERT_TRUE(m_show.Array(1)->RemoveObject(0, throw_off));
    ASSERT_TRUE(m_show.Add(1, 0, new CuelistDirectory));
    ASSERT_FALSE(Directory0()->directory.GetPContentArray());
    // Read after the unbound object was added, so the comparison below is with that object and not
    // with the one removed.
    auto const sequence = Directory0()->GetSequence();
    EXPECT_TRUE(Cuelist::GetSchema()->Initialize(m_show.Server()));
    ASSERT_TRUE(Directory0());
    EXPECT_TRUE(Directory0()->directory.GetPContentArray());
    EXPECT_EQ(Directory0()->GetSequence(), sequence);
    EXPECT_EQ(m_show.Array(1)->GetSize(), 1u);
}

TEST_F(CuelistSchemaTest, InitializeFailsWithoutItsArraysOrWithAStrangerInPlace)
{
    // This show opens, because the cuelists' schema is not among those it serves; Initialize then
    // finds no array 2. In the next show the cuelists' schema is served without the directories,
    // and Open itself fails.
    testsupport::ShowServer noCuelists{{Directory::GetSchema()}};
    ASSERT_TRUE(noCuelists.Open());
    EXPECT_FALSE(Cuelist::GetSchema()->Initialize(noCuelists.Server()));
    testsupport::ShowServer noDirectories{{Cuelist::GetSchema()}};
    EXPECT_FALSE(noDirectories.Open());

    ASSERT_TRUE(m_show.Open());
    ASSERT_TRUE(m_show.Array(1)->RemoveObject(0, throw_off));
    // A ShowItem that the array accepts, so Initialize finds id 0 taken, but by an object of the
    // wrong class.
    ASSERT_TRUE(m_show.Add(1, 0, new NotADirectory));
    // Drops what opening the show logged, so the one error counted below comes from this
    // Initialize.
    m_log->Clear();
    EXPECT_FALSE(Cuelist::GetSchema()->Initialize(m_show.Server()));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Cuelist directory object is not a directory"), 1u);
}

} // namespace cuelist_test
