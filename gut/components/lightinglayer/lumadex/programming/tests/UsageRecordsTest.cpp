/*
 * Checks the lists of users, by cue, palette, scene and group, that a usage record keeps. Adding,
 * removing and rebuilding are compared through the id vectors themselves, since the sequence of
 * ids is part of the result while equality between records ignores it. The last test covers the
 * owning pointer to a record: how copying passes the record on, and how it is stored and read back
 * with or without one.
 */
#include "lightinglayer/lumadex/programming/lumadex_usage_records.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Lumadex::UsageRecords;

constexpr unsigned int cues = Lumadex::CUE_ID_SPACE;
constexpr unsigned int palettes = Lumadex::PALETTE_ID_SPACE;
constexpr unsigned int scenes = Lumadex::SCENE_ID_SPACE;
constexpr unsigned int groups = Lumadex::GROUP_ID_SPACE;

// Copies the ids into a standard vector, sequence included, so that one kind of expected value
// serves all four members.
template <class Vector>
std::vector<unsigned int> Ids(Vector const& ids)
{
    return std::vector<unsigned int>(ids.begin(), ids.end());
}

TEST(UsageRecordsTest, EachIdOnceInTheOrderAdded)
{
    UsageRecords records;
    EXPECT_EQ(records.UsageCount(), 0u);
    // The repeated 5 and 3 are ignored and keep their first place, which leaves 5, 3, 9, 1.
    for (unsigned int id : {5u, 3u, 5u, 9u, 3u, 1u})
        records.AddUsage(cues, id);
    records.AddUsage(scenes, 5);
    records.AddUsage(palettes, 6);
    records.AddUsage(groups, 7);
    // Not a user kind: nothing changes.
    records.AddUsage(13, 8);
    EXPECT_EQ(Ids(records.cueIdVector), (std::vector<unsigned int>{5, 3, 9, 1}));
    EXPECT_EQ(Ids(records.sceneIdVector), (std::vector<unsigned int>{5}));
    EXPECT_EQ(Ids(records.palIdVector), (std::vector<unsigned int>{6}));
    EXPECT_EQ(Ids(records.groupIdVector), (std::vector<unsigned int>{7}));
    // The count is the sum over the four kinds, 4 + 1 + 1 + 1, and the call with kind 13 adds
    // nothing to it.
    EXPECT_EQ(records.UsageCount(), 7u);

    records.RemoveUsage(cues, 3);
    // Removing an id that is not there, or using an unknown kind, is silently ignored. Id 5 exists
    // as a cue and as a scene, so a kind taken for another one would show.
    records.RemoveUsage(cues, 4);
    records.RemoveUsage(scenes, 9);
    records.RemoveUsage(13, 5);
    EXPECT_EQ(Ids(records.cueIdVector), (std::vector<unsigned int>{5, 9, 1}));
    EXPECT_EQ(Ids(records.sceneIdVector), (std::vector<unsigned int>{5}));

    records.Clear();
    EXPECT_EQ(records.UsageCount(), 0u);
    // Clear gives the memory back as well; merely dropping the elements would leave a capacity.
    EXPECT_EQ(records.cueIdVector.capacity(), 0u);
}

// Users added one after another, each to several records and some twice in
// a row, as a rebuild adds them: the rebuilt records hold what the searching
// add leaves, kind by kind.
TEST(UsageRecordsTest, ARebuiltRecordHoldsWhatTheSearchingAddLeaves)
{
    struct Use {
        unsigned int kind;
        unsigned int user;
        std::vector<unsigned int> records;
    };
    // All calls for one user come together, as the rebuilding add expects. Cue 4 returns to record
    // 0 after visiting record 2, and id 4 is also used as a palette and a scene, so a repeat must
    // be recognised per record and per kind.
    std::vector<Use> const uses = {
        {cues, 4, {0, 2, 0, 0}}, {cues, 1, {1, 1, 2}}, {cues, 9, {2}},  {palettes, 4, {0, 1, 1}},
        {scenes, 4, {2, 2}},     {groups, 3, {1}},     {13, 5, {0, 1}}, {cues, 2, {0, 2, 2, 1}},
    };
    std::vector<UsageRecords> searched(3);
    std::vector<UsageRecords> rebuilt(3);
    for (Use const& use : uses)
        for (unsigned int record : use.records) {
            searched[record].AddUsage(use.kind, use.user);
            rebuilt[record].AddRebuiltUsage(use.kind, use.user);
        }
    for (unsigned int record = 0; record < 3; ++record) {
        EXPECT_EQ(Ids(rebuilt[record].cueIdVector), Ids(searched[record].cueIdVector)) << record;
        EXPECT_EQ(Ids(rebuilt[record].palIdVector), Ids(searched[record].palIdVector)) << record;
        EXPECT_EQ(Ids(rebuilt[record].sceneIdVector), Ids(searched[record].sceneIdVector)) << record;
        EXPECT_EQ(Ids(rebuilt[record].groupIdVector), Ids(searched[record].groupIdVector)) << record;
    }
    // Pins the sequence itself, as the comparisons above would also pass if both ways of adding
    // were wrong alike: cues 4, 1, 9 and 2 reach record 2 in that order, the last one twice.
    EXPECT_EQ(Ids(rebuilt[2].cueIdVector), (std::vector<unsigned int>{4, 1, 9, 2}));
}

// Only the first occurrence goes, also where a stored record holds an id twice.
TEST(UsageRecordsTest, RemoveTakesTheFirstOccurrence)
{
    UsageRecords records;
    // The ids are pushed straight into the vector because AddUsage would not let the second 4 in.
    for (unsigned int id : {4u, 2u, 4u, 6u})
        records.palIdVector.push_back(id);
    records.RemoveUsage(palettes, 4);
    EXPECT_EQ(Ids(records.palIdVector), (std::vector<unsigned int>{2, 4, 6}));
}

TEST(UsageRecordsTest, EqualityIsBlindToOrder)
{
    // Fills the vectors directly, so a record can hold ids in a chosen sequence, the invalid one
    // included, without passing through AddUsage.
    auto make = [](std::vector<unsigned int> const& cueIds, std::vector<unsigned int> const& groupIds) {
        UsageRecords records;
        for (unsigned int id : cueIds)
            records.cueIdVector.push_back(id);
        for (unsigned int id : groupIds)
            records.groupIdVector.push_back(id);
        return records;
    };
    // A record holding the invalid id 0xFFFFFFFF equals nothing, not even a record with the same
    // content, so equality is not reflexive for it.
    struct Case {
        char const* what;
        UsageRecords a;
        UsageRecords b;
        bool equal;
    } const cases[] = {
        {"empty", make({}, {}), make({}, {}), true},
        {"the same ids in another order", make({1, 2, 3}, {9}), make({3, 1, 2}, {9}), true},
        {"a cue missing", make({1, 2, 3}, {}), make({1, 2}, {}), false},
        {"the same id under another kind", make({4}, {}), make({}, {4}), false},
        // Ids as large as an id gets cost no more than small ones.
        {"the largest valid id", make({0xFFFFFFFE, 0}, {}), make({0, 0xFFFFFFFE}, {}), true},
        {"the invalid id on one side", make({0xFFFFFFFF}, {}), make({}, {}), false},
        {"the invalid id on both sides", make({0xFFFFFFFF}, {}), make({0xFFFFFFFF}, {}), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Compared both ways round, since an id missing on one side could go unnoticed when only
        // the other side's ids are looked up.
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

// The pointer hands its record on when copied; stored, it is the record's
// object form, and a null pointer stays null.
TEST(UsageRecordsTest, ThePointerPassesOwnershipAndStoresItsRecord)
{
    Lumadex::UsageRecordsPtr owner(new UsageRecords);
    owner->AddUsage(cues, 12);
    owner->AddUsage(groups, 3);
    // Copying empties the source, and so does the assignment below even though its source is
    // const; whoever copies such a pointer takes the record away from the previous holder.
    Lumadex::UsageRecordsPtr const copy(owner);
    EXPECT_FALSE(owner);
    ASSERT_TRUE(copy);
    Lumadex::UsageRecordsPtr assigned(new UsageRecords);
    assigned = copy;
    EXPECT_FALSE(copy);
    EXPECT_EQ(Ids(assigned->cueIdVector), (std::vector<unsigned int>{12}));

    testsupport::TempDir dir;
    xtti::type_reg const& reg = xtti::TypeReg(435);
    for (bool text : {false, true}) {
        for (bool null : {false, true}) {
            SCOPED_TRACE(testing::Message() << "text " << text << ", null " << null);
            // Each round stores a copy of the record, so assigned keeps its own for the comparison
            // after loading.
            Lumadex::UsageRecordsPtr stored(null ? nullptr : new UsageRecords(*assigned));
            xtti_test::WriteArchive(
                dir, "ptr", [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &stored, reg, text); }, text);
            // The target already owns a record, so in the null rounds the load has to clear it
            // rather than leave it as it was.
            Lumadex::UsageRecordsPtr back(new UsageRecords);
            xtti_test::ReadArchive(dir / "ptr", [&](xtti::xtti_file_istream& in) {
                xtti_test::LoadAs(in, &back, reg, text);
                EXPECT_TRUE(in.igood());
            });
            EXPECT_EQ(bool(back), !null);
            if (back) {
                EXPECT_EQ(*back, *assigned);
                EXPECT_EQ(Ids(back->groupIdVector), (std::vector<unsigned int>{3}));
            }
        }
    }
}

} // namespace
