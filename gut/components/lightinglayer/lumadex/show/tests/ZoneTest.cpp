// The zone objects: their standard rows, the schema that restores the
// missing ones at each start, and their stored forms.

#include "lightinglayer/lumadex/show/lumadex_zone.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/server/comm_server.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Lumadex::Zone;

// Gives a const reference, so the tests read stored zones without editing them.
Comm::ConstObjectRef<Zone> ZoneAt(Comm::ArrayRef const& zones, unsigned int id)
{
    return Comm::ConstObjectRef<Zone>(zones->GetObject(id, throw_off));
}

// Each test gets an opened show on which the schema has not run yet, so it can place rows first
// and then call Initialize itself.
class ZoneSchemaTest : public ::testing::Test {
protected:
    ZoneSchemaTest()
    {
        // This comes before Open; otherwise the standard zones could be there before a test has
        // added its own.
        m_show.Server().SetInitializeSchema(false);
        // EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(m_show.Open());
    }
    // Stores the object under the given id. A failed ASSERT in here leaves only this helper; the
    // calling test runs on.
    void Add(unsigned int id, Comm::Object* object) const
    {
        Comm::object_reference at;
        at.id = id;
        ASSERT_TRUE(m_show.Array(Zone::ArrayId)->AddObject(at, Comm::ObjectRef<Comm::Object>(object), throw_off));
    }
    bool Initialize() const { return Zone::GetSchema()->Initialize(m_show.Server()); }
    Comm::ArrayRef Zones() const { return m_show.Array(Zone::ArrayId); }

    // Built with the Zone schema alone, and before the constructor body, which already uses it.
    testsupport::ShowServer m_show{{Zone::GetSchema()}};
};

TEST_F(ZoneSchemaTest, ANewShowGetsTheTenStandardZones)
{
    ASSERT_TRUE(Initialize());
    // The index of a row is the id of its zone. From id 2 on the number is the id less one: id 5,
    // Position Palettes, has number 4.
    struct Row {
        wchar_t const* name;
        std::uint16_t whole;
    } const rows[] = {
        {L"Default", 0},           {L"Attic", 0xFFFF}, {L"Moving Lights", 1}, {L"Dimmers", 2}, {L"Groups", 3},
        {L"Position Palettes", 4}, {L"Palettes", 5},   {L"Scenes", 6},        {L"Macros", 7},  {L"Playback", 8},
    };
    ASSERT_EQ(Zones()->GetSize(), 10u);
    for (unsigned int id = 0; id < 10; ++id) {
        Comm::ConstObjectRef<Zone> const zone = ZoneAt(Zones(), id);
        // Stops the test on a missing zone, before the checks below dereference it.
        ASSERT_TRUE(zone) << id;
        EXPECT_EQ(zone->name, rows[id].name);
        EXPECT_EQ(zone->number.whole, rows[id].whole) << id;
        EXPECT_EQ(zone->number.fraction, 0u);
        // A size of 1 with bit 0 set leaves no room for another zone in the set.
        EXPECT_EQ(zone->zoneset.size(), 1u);
        EXPECT_TRUE(zone->zoneset.test(0));
        EXPECT_EQ(zone->comment, L"");
    }
    // The Attic zone itself lies in zone 0 like the other nine, so it does not count as being in
    // the Attic.
    EXPECT_FALSE(ZoneAt(Zones(), 1)->IsInAttic());
    // A zone users add takes the first dynamic id.
    Comm::object_reference next;
    // The reference goes in without an id, and AddObject writes the chosen one back. Ids 0 to 9
    // are taken, so it is 10.
    ASSERT_TRUE(Zones()->AddObject(next, Comm::ObjectRef<Comm::Object>(new Zone), throw_off));
    EXPECT_EQ(next.id, 10u);
}

// A show holding some zones, one of them edited, gets only the missing ones.
TEST_F(ZoneSchemaTest, OnlyMissingZonesAreAddedAndEditsStay)
{
    // Ids 0 to 4 are filled, which leaves 5 to 9 for the schema.
    for (unsigned int id = 0; id < 5; ++id) {
        auto* zone = new Zone;
        zone->name = L"Mine " + std::to_wstring(id);
        // No standard row has the number 40, so a row that was overwritten would show.
        zone->number = decimal(40, 0);
        Add(id, zone);
    }
    // Read before the schema runs, to compare with the version afterwards.
    std::uint32_t const version = Zones()->GetObject(2, throw_off)->GetVersion();
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(Zones()->GetSize(), 10u);
    EXPECT_EQ(ZoneAt(Zones(), 2)->name, L"Mine 2");
    EXPECT_EQ(ZoneAt(Zones(), 2)->number.whole, 40u);
    EXPECT_EQ(Zones()->GetObject(2, throw_off)->GetVersion(), version);
    EXPECT_EQ(ZoneAt(Zones(), 5)->name, L"Position Palettes");
    // A second start adds nothing.
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(Zones()->GetSize(), 10u);
}

// Uses a show server of its own, built without schemas, because the fixture's show has the zone
// array.
TEST(ZoneSchemaAloneTest, WithoutItsArrayTheSchemaRefusesAndSaysSo)
{
    // In place before the schema runs, so that its error message is recorded.
    testsupport::ScopedLogRecorder log;
    testsupport::ShowServer show;
    show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(show.Open());
    EXPECT_FALSE(Zone::GetSchema()->Initialize(show.Server()));
    EXPECT_EQ(log->Count(Os::Log::Error, "Zone array not found"), 1u);
}

TEST(ZoneTest, ConstructionFollowsTheRecord)
{
    Zone const plain;
    EXPECT_EQ(plain.zoneset.size(), 1u);
    EXPECT_TRUE(plain.zoneset.test(0));
    EXPECT_EQ(plain.number.whole, 0u);
    EXPECT_EQ(plain.GetTypeCode_private(), 371u);
    EXPECT_EQ(plain.GetArrayId(), 10u);
    EXPECT_EQ(plain.GetDirectoryId(), Lumadex::DirectoryId(1, 14));

    // No zone is given, so the set stays empty, unlike that of a default zone. The fraction 10000
    // does not carry into the whole part as 4.0: the number becomes 65535.0.
    Zone const noZone(Lumadex::DirectoryItemInit{.name = L"Loose", .whole = 3, .fraction = 10000});
    EXPECT_EQ(noZone.zoneset.size(), 0u);
    EXPECT_EQ(noZone.name, L"Loose");
    EXPECT_EQ(noZone.number.whole, 65535u);
    EXPECT_EQ(noZone.number.fraction, 0u);
}

TEST(ZoneTest, AZoneRoundTripsThroughBothArchives)
{
    testsupport::TempDir dir;
    // The zone number 3 becomes bit 3 of the set. The comment is assigned separately below.
    Zone zone(Lumadex::DirectoryItemInit{.name = L"Side", .whole = 12, .fraction = 5, .zone = 3});
    zone.comment = L"stage left";
    for (bool text : {false, true}) {
        std::unique_ptr<Zone> const back = testsupport::ArchiveRoundTrip(dir, zone, text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->name, L"Side");
        EXPECT_EQ(back->comment, L"stage left");
        EXPECT_EQ(back->number.whole, 12u);
        EXPECT_EQ(back->number.fraction, 5u);
        EXPECT_TRUE(back->zoneset.test(3));
        // With bit 3 set, a count of 1 means that no other bit came back.
        EXPECT_EQ(back->zoneset.count(), 1u);
    }
}

TEST(ZoneTest, TheArrayIsTheCurrentShowsArrayTen)
{
    {
        // The inner block ends this show before the next one opens, so the second lookup cannot
        // meet its array.
        testsupport::CurrentShow show({10});
        show.Open();
        EXPECT_EQ(Zone::GetArray().get(), show.Array(10).get());
    }
    // This show has array 11 but no array 10, so GetArray gives an empty reference.
    testsupport::CurrentShow without({11});
    without.Open();
    EXPECT_FALSE(Zone::GetArray());
}

} // namespace
