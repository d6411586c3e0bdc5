/*
 * Gives palettes and a group outdated usage records, runs the look check and compares which cues
 * the records name before and after the commit. The check clears the records of objects outside
 * the attic and fills them again from the looks in the cue bodies, counting only bodies whose cue
 * exists and is not in the attic. Results are staged in the selected session, which has to be
 * there before the check starts.
 */
#include "lightinglayer/lumadex/show/lumadex_check_look_integrity.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_usage_records.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MaintenanceShow.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::MaintenanceShow;

template <class Item>
Item* WithRecord(Item* item, unsigned int cue)
{
    item->pUsageRecords.reset(new UsageRecords);
    // Files the use under array 3, the cues. The test passes 99, 98 and 97, which are no stored
    // cues, so a record that was not rebuilt can be recognised.
    item->pUsageRecords->AddUsage(3, cue);
    return item;
}

// Reads the committed object, not the session's. An empty result can mean no object, no record or
// a record without cues.
template <class Item>
std::vector<unsigned int> CuesOf(MaintenanceShow const& show, unsigned int array, unsigned int id)
{
    auto const item = show.Committed<Item>(array, id);
    std::vector<unsigned int> cues;
    if (item && item->pUsageRecords)
        for (auto const& cue : item->pUsageRecords->cueIdVector)
            cues.push_back(static_cast<unsigned int>(cue));
    return cues;
}

TEST(CheckLookIntegrityTest, RebuildsTheRecordsFromLiveLooksAndKeepsThoseOfTheAttic)
{
    MaintenanceShow show({3, 4, 5, 6, 23});
    show.Store(4, 1, WithRecord(new Palette, 99));
    show.Store(4, 2, MaintenanceShow::InAttic(WithRecord(new Palette, 98)));
    show.Store(4, 3, new Palette);
    show.Store(6, 1, WithRecord(new Group, 97));
    using Basic = LkelBasicData;
    Look const uses = testsupport::LookOf({testsupport::WithPalettes(
        testsupport::ValueElement((1u << 26) | 1, 1, 0, 10), Basic::NoPalette, 1, Basic::NoPalette)});
    show.Store(3, 4, new Cue);
    show.Store(23, 4, new CueBody)->look = uses;
    // Cue 5 is in the attic and body 6 has no cue at all. Both bodies carry the same look as body
    // 4, so a 5 or 6 in a record would show that the check had counted them.
    show.Store(3, 5, MaintenanceShow::InAttic(new Cue));
    show.Store(23, 5, new CueBody)->look = uses;
    show.Store(23, 6, new CueBody)->look = uses;
    show.Open();

    EXPECT_EQ(CheckLookIntegrityCount(), 3u + 2);
    auto const session = show.Session();
    testsupport::RecordingProgress progress;
    EXPECT_EQ(CheckLookIntegrity(progress), Task::Progress::Success);
    EXPECT_EQ(progress.Calls(),
              (std::vector<std::string>{
                  "text 0 Starting look integrity check", "text 0 Clearing palette and group usage records", "move 1",
                  "text 0 Checking cues array: 1", "move 1", "text 0 Checking cues array: 2", "move 1",
                  "text 0 Checking cues array: 3", "move 1", "text 0 Look integrity check complete"}));
    // A palette without a record is left out of the session.
    EXPECT_EQ(session->GetObjectMap(4)->count(3), 0u);
    // Still the old 99, as the rebuilt record is only in the session; Commit turns it into 4.
    EXPECT_EQ(CuesOf<Palette>(show, 4, 1), (std::vector<unsigned int>{99}));

    ASSERT_TRUE(session->Commit(throw_off, Task::NullProgress));
    EXPECT_EQ(CuesOf<Palette>(show, 4, 1), (std::vector<unsigned int>{4}));
    EXPECT_EQ(CuesOf<Palette>(show, 4, 2), (std::vector<unsigned int>{98}));
    EXPECT_EQ(CuesOf<Group>(show, 6, 1), (std::vector<unsigned int>{4}));
}

// The palette array is empty, so the session is demanded even when there is nothing to rebuild.
TEST(CheckLookIntegrityDeathTest, TrapsWithoutASelectedSession)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            MaintenanceShow show({4});
            show.Open();
            CheckLookIntegrity(Task::NullProgress);
        },
        "Trap: '!session' is TRUE");
}

} // namespace
