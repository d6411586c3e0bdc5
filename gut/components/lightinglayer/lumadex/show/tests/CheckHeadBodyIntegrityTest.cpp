/*
 * Stores a small show with cues that lack a body and a body that lacks a cue, runs the head/body
 * check on it and compares what it reports, stages and finally commits. The heads are in array 3
 * and their bodies in array 23, matched by equal ids. The check writes into the session that
 * show.Session() has opened, so the arrays change only at Commit; without a session it traps once
 * it has a body to add.
 */
#include "lightinglayer/lumadex/show/lumadex_check_head_body_integrity.h"

#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/show/lumadex_plot_index_checker.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/MaintenanceShow.h"
#include "testsupport/lumadex/ZoneSets.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::MaintenanceShow;

Lumadex::Cue* CueNamed(wchar_t const* name, std::initializer_list<unsigned int> zones)
{
    auto* cue = new Lumadex::Cue;
    cue->SetName(name);
    cue->zoneset = testsupport::Zones(zones);
    return cue;
}

TEST(CheckHeadBodyIntegrityTest, MakesMissingBodiesInTheirHeadsZonesRemovesOrphansAndEndsWithTheIndexCheck)
{
    MaintenanceShow show({3, 23, 35});
    show.Store(3, Lumadex::CuePlotRefIndex::IndexObject, new Lumadex::CuePlotRefIndex);
    show.Store(3, 4, CueNamed(L"Go", {3, 5}));
    show.Store(3, 5, MaintenanceShow::InAttic(CueNamed(L"Old", {3})));
    show.Store(3, 6, CueNamed(L"Whole", {3}));
    // Completes cue 6, so that this pair gives no message below; body 9 has no cue and is the one
    // to be deleted.
    show.Store(23, 6, new Lumadex::CueBody);
    show.Store(23, 9, new Lumadex::CueBody);
    show.Store(35, 1, new Lumadex::Preferences);
    show.Open();

    // Six pairs and the index checker's steps (the three cue bodies).
    EXPECT_EQ(Lumadex::CheckHeadBodyIntegrityCount(), 6u + Lumadex::PlotIndexChecker::GetSteps());
    auto const session = show.Session();
    testsupport::RecordingProgress progress;
    EXPECT_EQ(Lumadex::CheckHeadBodyIntegrity(progress), Task::Progress::Success);
    std::vector<std::string> const texts = progress.TextCalls();
    // Guards the range of five and texts[5] below. What is reported between texts[5] and the last
    // text is left open.
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 5),
              (std::vector<std::string>{
                  "text 0 Starting head/body integrity check",
                  "text 0 Checking head/body object integrity for cues and cuebodies arrays",
                  "text 0 \"Go\" object in cues array does not have an associated body in cuebodies array, creating",
                  "text 0 \"Old\" object in cues array does not have an associated body in cuebodies array, creating",
                  "text 0 Object ID 9 in cuebodies array does not have an associated head in cues array, deleting"}));
    EXPECT_EQ(texts[5], "text 0 Checking patch records");
    EXPECT_EQ(texts.back(), "text 0 Head/body integrity check complete");
    // Nothing reaches the arrays before the commit; the cues' index object is
    // no cue and gets no body.
    EXPECT_EQ(show.Ids(23), (std::set<unsigned int>{6, 9}));

    ASSERT_TRUE(session->Commit(throw_off, Task::NullProgress));
    // 4 and 5 were made for their heads, 6 was whole already and 9 is gone.
    EXPECT_EQ(show.Ids(23), (std::set<unsigned int>{4, 5, 6}));
    auto const made = show.Committed<Lumadex::CueBody>(23, 4);
    ASSERT_TRUE(made);
    EXPECT_EQ(testsupport::Members(made->zoneset), (std::vector<unsigned int>{3, 5}));
    // The new body follows its head into the attic, as the other one took over its head's zones 3
    // and 5.
    auto const attic = show.Committed<Lumadex::CueBody>(23, 5);
    ASSERT_TRUE(attic);
    EXPECT_TRUE(attic->IsInAttic());
    // The preferences pair only moved the progress.
    EXPECT_EQ(show.Ids(35), (std::set<unsigned int>{1}));
}

// Cue 4 has no body, which is what brings the check to the point where it needs the session.
// EXPECT_DEATH runs the block in a child process, so the show is built inside it.
TEST(CheckHeadBodyIntegrityDeathTest, TrapsWithoutASessionOnceItHasABodyToAdd)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            MaintenanceShow show({3, 23});
            show.Store(3, 4, new Lumadex::Cue);
            show.Open();
            Lumadex::CheckHeadBodyIntegrity(Task::NullProgress);
        },
        "Trap: '!pSession' is TRUE");
}

} // namespace
