// The security groups: the eleven built-in ones restored at each start, and
// the questions a user's memberships answer through them.

#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"

#include "system/comm/object/comm_object_ref.h"
#include "system/comm/server/comm_server.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/lumadex/ZoneSets.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Lumadex::AccessRight;
using Lumadex::ShowSecurityGroup;
using Lumadex::ShowSecurityGroupMemberships;
using Lumadex::ZoneSet;
using ZoneList = std::vector<unsigned int>;

using testsupport::Members;
// Checks the security groups a show starts with and the rights a list of group ids adds up to. The
// fixture opens a served show and points the static ShowSecurityGroup::parray at its group array,
// where a membership list looks up its ids when it is asked a question. Two tests do without that
// array: one runs the schema's start step by hand over groups already stored, the other expects a
// list to grant nothing. The rest pass lists and a whole group through their stored forms and
// compare what comes back.
constexpr auto Of = [](std::initializer_list<unsigned int> zones) { return testsupport::Zones(zones); };

// Order and repeats are kept as given. The tests count on it: {7, 42, 7} has to stay three
// entries.
ShowSecurityGroupMemberships Ids(std::initializer_list<unsigned int> ids)
{
    ShowSecurityGroupMemberships list;
    for (unsigned int id : ids)
        list.push_back(Lumadex::ShowSecurityGroupId(id));
    return list;
}

// A served show whose groups the membership queries reach while it lives.
class ShowSecurityGroupTest : public ::testing::Test {
protected:
    // The array is fetched only after Open has run. The open is checked with EXPECT because the
    // fatal ASSERT macros cannot be used in a constructor, so a failed open is reported and the
    // body goes on.
    ShowSecurityGroupTest()
    {
        EXPECT_TRUE(m_show.Open());
        ShowSecurityGroup::parray = m_show.Array(ShowSecurityGroup::ArrayId);
    }
    // parray is static and outlives the fixture. It is cleared here, before m_show is destroyed as
    // a member, so that no later test finds groups of a show that is gone.
    ~ShowSecurityGroupTest() override { ShowSecurityGroup::parray = {}; }

    // The lookup is done with throw_off and the ref is not tested here, so a caller tests it
    // before reaching through it, as the row loop does.
    Comm::ConstObjectRef<ShowSecurityGroup> Group(unsigned int id) const
    {
        return Comm::ConstObjectRef<ShowSecurityGroup>(
            m_show.Array(ShowSecurityGroup::ArrayId)->GetObject(id, throw_off));
    }

    // Handing over the schema is what fills the groups: the fixture adds none itself, and opening
    // the server runs the schema's start step.
    testsupport::ShowServer m_show{{ShowSecurityGroup::GetSchema()}};
};

// Each built-in group alone: its name, the zones of each right, its objects.
TEST_F(ShowSecurityGroupTest, TheBuiltInGroupsGrantTheirRows)
{
    // The position in the table is the group's id. Zone 0 stands in each list of zones and zone 1
    // in none of them; object 1 is the only secure object granted, and only by rows 7 and 8.
    struct Row {
        wchar_t const* name;
        ZoneList read, execute, update, write;
        ZoneList objects;
    } const rows[] = {
        {L"Dimmer Tech", {0, 3, 4}, {0, 3, 4}, {0, 3}, {0}, {}},
        {L"ML Tech", {0, 2, 4}, {0, 2, 4}, {0, 2}, {0}, {}},
        {L"Production Tech", {0, 2, 3, 4}, {0, 2, 3, 4}, {0, 2, 3}, {0}, {}},
        {L"Prestates", {0, 7}, {0, 2, 3, 7}, {0}, {0}, {}},
        {L"Show Operator", {0, 2, 3, 4, 5, 6, 7, 9}, {0, 2, 3, 4, 5, 6, 7, 9}, {0}, {0}, {}},
        {L"Touring Operator", {0, 2, 3, 4, 5, 6, 7, 9}, {0, 2, 3, 4, 5, 6, 7, 9}, {0, 5}, {0}, {}},
        {L"Relight Operator", {0, 2, 3, 4, 5, 6, 7, 9}, {0, 2, 3, 4, 5, 6, 7, 9}, {0, 4, 5, 6, 7, 9}, {0}, {}},
        {L"Programmer",
         {0, 2, 3, 4, 5, 6, 7, 9},
         {0, 2, 3, 4, 5, 6, 7, 9},
         {0, 4, 5, 6, 7, 9},
         {0, 4, 5, 6, 7, 9},
         {1}},
        {L"Production Chief",
         {0, 2, 3, 4, 5, 6, 7, 8, 9},
         {0, 2, 3, 4, 5, 6, 7, 8, 9},
         {0, 2, 3, 4, 5, 6, 7, 8, 9},
         {0, 2, 3, 4, 5, 6, 7, 8, 9},
         {1}},
        {L"Macro User", {0, 8}, {0, 8}, {0}, {0}, {}},
        {L"Macro Programmer", {0, 8}, {0, 8}, {0, 8}, {0}, {}},
    };
    // Fatal, so that a missing or extra group stops the test before ids and rows are paired up.
    ASSERT_EQ(m_show.Array(ShowSecurityGroup::ArrayId)->GetSize(), 11u);
    for (unsigned int id = 0; id < 11; ++id) {
        SCOPED_TRACE(id);
        Row const& row = rows[id];
        ASSERT_TRUE(Group(id));
        EXPECT_EQ(Group(id)->name, row.name);
        // The zones of a built-in group sit in its rights alone; its owned zones and its own
        // zoneset stay empty.
        EXPECT_TRUE(Group(id)->ownedZones.none());
        EXPECT_TRUE(Group(id)->zoneset.none());
        // A list of one id sends the question through the same lookup and union a user's
        // memberships use, yet the answer can come from this group only.
        ShowSecurityGroupMemberships const alone = Ids({id});
        EXPECT_EQ(Members(alone.GetZoneSet(Lumadex::ACCESS_READ)), row.read);
        EXPECT_EQ(Members(alone.GetZoneSet(Lumadex::ACCESS_EXECUTE)), row.execute);
        EXPECT_EQ(Members(alone.GetZoneSet(Lumadex::ACCESS_UPDATE)), row.update);
        EXPECT_EQ(Members(alone.GetZoneSet(Lumadex::ACCESS_WRITE)), row.write);
        EXPECT_EQ(Members(alone.GetShowRights()), row.objects);
        // No row holds zone 1, so asking for it by itself is refused for each group, whatever else
        // the group may read.
        EXPECT_FALSE(alone.HasAccess(Of({1}), Lumadex::ACCESS_READ));
    }
    // Groups users add take ids from 11.
    Comm::object_reference next;
    // No id is set in next, so the array chooses one and writes it back.
    ASSERT_TRUE(m_show.Array(ShowSecurityGroup::ArrayId)
                    ->AddObject(next, Comm::ObjectRef<Comm::Object>(new ShowSecurityGroup), throw_off));
    EXPECT_EQ(next.id, 11u);
}

// Zones are joined across the groups first, and a question about several zones is then granted if
// one of them is held.
TEST_F(ShowSecurityGroupTest, MembershipsUniteTheirGroupsAndPassOverUnknownIds)
{
    // Group 9 writes zone 0 only, which group 7 has too, so the union is group 7's own list.
    EXPECT_EQ(Members(Ids({7, 9}).GetZoneSet(Lumadex::ACCESS_WRITE)), (ZoneList{0, 4, 5, 6, 7, 9}));
    EXPECT_EQ(Members(Ids({0, 1}).GetShowRights()), ZoneList{});
    // Members lists the bits that are set, so an empty list alone would not show the length. The
    // set still has a place for each of the three objects.
    EXPECT_EQ(Ids({0, 1}).GetShowRights().size(), 3u);
    EXPECT_TRUE(Ids({0, 1, 2, 7, 8}).GetZoneOwnershipZoneSet().none());
    // 42 names no group; 7 twice counts once.
    ShowSecurityGroupMemberships const repeated = Ids({7, 42, 7});
    EXPECT_EQ(Members(repeated.GetZoneSet(Lumadex::ACCESS_UPDATE)), (ZoneList{0, 4, 5, 6, 7, 9}));
    // Object 1 comes from group 7. The unknown 42 beside it neither adds a right nor spoils the
    // answer.
    EXPECT_TRUE(repeated.HasAccess(Lumadex::ShowSecureObjectSet::object_1));
    EXPECT_FALSE(repeated.HasAccess(Lumadex::ShowSecureObjectSet::object_2));
    EXPECT_TRUE(repeated.HasAccess(Of({4}), Lumadex::ACCESS_WRITE));
    EXPECT_FALSE(repeated.HasAccess(Of({2}), Lumadex::ACCESS_WRITE));
    // Group 7 may execute in zone 2 but not in zone 1, and the one hit is enough.
    EXPECT_TRUE(repeated.HasAccess(Of({1, 2}), Lumadex::ACCESS_EXECUTE));
    // Zone 0 is readable through each built-in group, so a refusal here shows that 42 reached none
    // of them.
    EXPECT_FALSE(Ids({42}).HasAccess(Of({0}), Lumadex::ACCESS_READ));
    EXPECT_FALSE(Ids({}).HasAccess(Lumadex::ShowSecureObjectSet::object_0));
    EXPECT_TRUE(Ids({}).GetZoneSet(Lumadex::ACCESS_READ).none());
}

// A group whose own zone sets are longer or shorter than the others' still
// adds every zone it holds.
TEST_F(ShowSecurityGroupTest, GroupsOfAnyLengthUnite)
{
    auto* wide = new ShowSecurityGroup;
    // Zone 40 lies far beyond the ten zones of the presets, so this set ends up longer than the
    // other group's.
    wide->zoneRights[Lumadex::ACCESS_READ].Add(40);
    wide->ownedZones.Add(33);
    auto* narrow = new ShowSecurityGroup;
    // Two zones, both set: 0 and 1. The set is shorter than the ten zones of the presets.
    narrow->zoneRights[Lumadex::ACCESS_READ].init(2, true);
    narrow->ownedZones.Add(2);
    Comm::object_reference at;
    ASSERT_TRUE(m_show.Array(28)->AddObject(at, Comm::ObjectRef<Comm::Object>(wide), throw_off));
    // Saved before at is used again, since the next add overwrites it.
    unsigned int const wideId = at.id;
    // at still holds the first group's id. An id set beforehand asks for that place, so it is put
    // back to the unset value and the array picks a free one.
    at.id = 0xFFFFFFFF;
    ASSERT_TRUE(m_show.Array(28)->AddObject(at, Comm::ObjectRef<Comm::Object>(narrow), throw_off));
    ShowSecurityGroupMemberships const both = Ids({wideId, at.id});
    // {40} from the long set and {0, 1} from the short one. A union cut to the shorter length
    // would lose zone 40.
    EXPECT_EQ(Members(both.GetZoneSet(Lumadex::ACCESS_READ)), (ZoneList{0, 1, 40}));
    EXPECT_EQ(Members(both.GetZoneOwnershipZoneSet()), (ZoneList{2, 33}));
}

TEST(ShowSecurityGroupSchemaTest, AStartAddsOnlyTheMissingGroups)
{
    testsupport::ShowServer show{{ShowSecurityGroup::GetSchema()}};
    // With the start step off, Open leaves the array without groups, and ids 0 to 4 can be taken
    // by the test's own before the step runs.
    show.Server().SetInitializeSchema(false);
    ASSERT_TRUE(show.Open());
    Comm::ArrayRef const groups = show.Array(ShowSecurityGroup::ArrayId);
    for (unsigned int id = 0; id < 5; ++id) {
        auto* mine = new ShowSecurityGroup;
        mine->name = L"Crew " + std::to_wstring(id);
        Comm::object_reference at;
        // Setting the id asks for exactly that place in the array.
        at.id = id;
        ASSERT_TRUE(groups->AddObject(at, Comm::ObjectRef<Comm::Object>(mine), throw_off));
    }
    // The step Open skipped, run by hand now that five ids are taken.
    ASSERT_TRUE(ShowSecurityGroup::GetSchema()->Initialize(show.Server()));
    // Five groups of the test plus the six added for ids 5 to 10.
    ASSERT_EQ(groups->GetSize(), 11u);
    auto name = [&](unsigned int id) {
        return Comm::ConstObjectRef<ShowSecurityGroup>(groups->GetObject(id, throw_off))->name;
    };
    // Ids 4 and 5 are the border: the last group kept and the first one added.
    EXPECT_EQ(name(4), L"Crew 4");
    // Built-in group 4 reads eight zones. An empty read set shows that a kept group gets no rights
    // merged in, not just that its name survived.
    EXPECT_TRUE(Comm::ConstObjectRef<ShowSecurityGroup>(groups->GetObject(4, throw_off))
                    ->zoneRights.GetZoneSet(Lumadex::ACCESS_READ)
                    .none());
    EXPECT_EQ(name(5), L"Touring Operator");
    EXPECT_EQ(name(10), L"Macro Programmer");

    // This server was given no group schema, so the step finds no array to fill and reports
    // failure.
    testsupport::ShowServer bare;
    bare.Server().SetInitializeSchema(false);
    ASSERT_TRUE(bare.Open());
    EXPECT_FALSE(ShowSecurityGroup::GetSchema()->Initialize(bare.Server()));
}

// Without a joined show every list answers as an empty one.
TEST(ShowSecurityGroupMembershipsTest, WithoutAShowNothingIsGranted)
{
    // Both groups would grant zone 4 and object 1 in a served show; with parray unset the ids
    // resolve to nothing.
    ShowSecurityGroupMemberships const list = Ids({7, 8});
    EXPECT_FALSE(list.HasAccess(Of({4}), Lumadex::ACCESS_READ));
    EXPECT_FALSE(list.HasAccess(Lumadex::ShowSecureObjectSet::object_1));
    EXPECT_TRUE(list.GetZoneSet(Lumadex::ACCESS_READ).none());
}

// Messages carry the count and each id; a stored count the bytes cannot
// hold fails the read with the list left empty.
TEST(ShowSecurityGroupMembershipsTest, StoredFormIsTheCountAndTheIds)
{
    // Saving, loading and comparing go through the type's registration, found by its type code.
    xtti::type_reg const& reg = xtti::TypeReg(ShowSecurityGroupMemberships::TypeCode);
    using Bytes = std::vector<std::uint8_t>;
    // Each number takes four bytes with the highest first, so three ids make 4 + 3 * 4 = 16 bytes.
    // The repeat and the unknown 42 are stored as they stand; they are sorted out only when a
    // right is asked for.
    struct Case {
        ShowSecurityGroupMemberships list;
        Bytes bytes;
    } const cases[] = {
        {Ids({}), {0, 0, 0, 0}},
        {Ids({7, 42, 7}), {0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0, 42, 0, 0, 0, 7}},
    };
    for (Case const& c : cases) {
        testsupport::ByteStream out;
        reg.save(out, &c.list, reg);
        EXPECT_EQ(out.Bytes(), c.bytes);
        // Starts with an id in it, so a load that appended instead of replacing would give the
        // wrong size.
        ShowSecurityGroupMemberships back = Ids({1});
        testsupport::ByteStream in(c.bytes);
        reg.load(in, &back, reg);
        ASSERT_TRUE(in.igood());
        ASSERT_EQ(back.size(), c.list.size());
        for (unsigned int i = 0; i < back.size(); ++i)
            EXPECT_EQ(static_cast<unsigned int>(back[i]), static_cast<unsigned int>(c.list[i]));
        EXPECT_EQ(reg.compare(&back, &c.list, reg), 0);
    }
    // One count is the largest 32 bits can hold, with no ids behind it. The other promises two ids
    // and brings one.
    for (Bytes const& bytes : {Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes{0, 0, 0, 2, 0, 0, 0, 7}}) {
        ShowSecurityGroupMemberships back = Ids({1});
        testsupport::ByteStream in(bytes);
        reg.load(in, &back, reg);
        EXPECT_FALSE(in.igood());
        // Neither the old id 1 nor the 7 that could still be read may stay, so a failed read never
        // leaves half a membership list.
        EXPECT_TRUE(back.empty());
    }
}

TEST(ShowSecurityGroupStoredTest, AGroupRoundTripsThroughBothArchives)
{
    testsupport::TempDir dir;
    bool const objects[] = {true, false, true};
    // Entries without a value are zero. The checks below find zone 0 in the read set and zone 3 in
    // the write set.
    unsigned char const zones[10] = {0x01, 0x02, 0x04, 0x08};
    ShowSecurityGroup group(L"Follow Spots", objects, zones);
    group.ownedZones.Add(12);
    // Zones 12 and 30 lie past the ten the constructor takes, so sets of different lengths have to
    // survive in one group.
    group.zoneRights[Lumadex::ACCESS_WRITE].Add(30);
    group.zoneset.Add(0);
    for (bool text : {false, true}) {
        std::unique_ptr<ShowSecurityGroup> const back = testsupport::ArchiveRoundTrip(dir, group, text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->name, L"Follow Spots");
        EXPECT_EQ(Members(back->showRights), (ZoneList{0, 2}));
        EXPECT_EQ(Members(back->zoneRights.GetZoneSet(Lumadex::ACCESS_READ)), ZoneList{0});
        EXPECT_EQ(Members(back->zoneRights.GetZoneSet(Lumadex::ACCESS_WRITE)), (ZoneList{3, 30}));
        EXPECT_EQ(Members(back->ownedZones), ZoneList{12});
        EXPECT_EQ(Members(back->zoneset), ZoneList{0});
    }
}

} // namespace
