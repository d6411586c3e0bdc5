/*
 * Runs GarbageCollect over small shows in which some objects are marked as being in the attic,
 * then checks the messages it writes and the ids left in the arrays. The usual order is to store
 * the objects, open the show, take a session, collect, and then commit or cancel, since the
 * removals wait in the session until a commit. A head and its body are tied by having the same
 * object id in two arrays: 3 and 23 for cues, 4 and 24 for palettes. Fixtures in 13 instead list
 * their parameters in 15 by id.
 */
#include "lightinglayer/lumadex/show/lumadex_garbage_collect.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/programming/lumadex_clock_trigger_record.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/MaintenanceShow.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::MaintenanceShow;

// Returns the pointer in its own type T, so a named object can be passed straight on to InAttic or
// Store.
template <class T>
T* NamedAs(T* item, wchar_t const* name)
{
    item->SetName(name);
    return item;
}

// The texts, without the array lines.
std::vector<std::string> CollectionTexts(testsupport::RecordingProgress const& progress)
{
    std::vector<std::string> texts = progress.TextCalls();
    // The match is case-sensitive and needs the full "collecting", so the "Starting garbage
    // collect" and "Garbage collect complete" lines stay in the list.
    std::erase_if(texts, [](std::string const& t) { return t.find("Garbage collecting") != std::string::npos; });
    return texts;
}

TEST(GarbageCollectTest, AShowWithNothingInTheAtticNamesEachPresentArrayAndRemovesNothing)
{
    MaintenanceShow show({3, 23, 13});
    show.Store(3, 4, NamedAs(new Cue, L"Go"));
    show.Store(23, 4, new CueBody);
    show.Open();
    auto const session = show.Session();
    testsupport::RecordingProgress progress;
    EXPECT_EQ(GarbageCollect(progress), Task::Progress::Success);
    EXPECT_EQ(
        progress.TextCalls(),
        (std::vector<std::string>{"text 0 Starting garbage collect", "text 0 Garbage collecting cues array",
                                  "text 0 Garbage collecting cuebodies array",
                                  "text 0 Garbage collecting fixtures array", "text 0 Garbage collect complete"}));
    // One step for each array present, not for each object: the show holds two objects, and the
    // empty fixtures array counts too.
    EXPECT_EQ(progress.Moved(), 3);
    EXPECT_EQ(GarbageCollectCount(), 3u);
    // With nothing to remove, the collection leaves no edits in the session.
    EXPECT_FALSE(session->HasOutstandingEdits());
}

TEST(GarbageCollectTest, AnAtticCueGoesWithItsBodyAndClockTriggerOnlyWhenTheCallerCommits)
{
    MaintenanceShow show({0, 3, 23});
    // The record is filled through the pointer Store returns, before the show is opened.
    auto* record = show.Store(0, ClockTriggerRecord::ObjectId, new ClockTriggerRecord);
    for (unsigned int cue : {4u, 5u}) {
        ClockTrigger trigger;
        trigger.m_cueObjectId = cue;
        record->clockTriggers.push_back(new ClockTrigger(trigger));
    }
    // Only cue 4 is marked. Its body and its clock trigger are not, so they can go only because
    // they carry the same cue id.
    show.Store(3, 4, MaintenanceShow::InAttic(NamedAs(new Cue, L"Old")));
    show.Store(3, 5, NamedAs(new Cue, L"Kept"));
    show.Store(23, 4, new CueBody);
    show.Store(23, 5, new CueBody);
    show.Open();

    // Fetches the committed record anew at each call, so the result follows a cancel or a commit.
    auto triggers = [&] {
        std::vector<unsigned int> cues;
        for (ClockTrigger const& t : show.Committed<ClockTriggerRecord>(0, ClockTriggerRecord::ObjectId)->clockTriggers)
            cues.push_back(t.m_cueObjectId);
        return cues;
    };
    {
        // The inner scope ends this session before the second one is taken below.
        auto const session = show.Session();
        testsupport::RecordingProgress progress;
        GarbageCollect(progress);
        EXPECT_EQ(CollectionTexts(progress),
                  (std::vector<std::string>{
                      "text 0 Starting garbage collect", "text 0 Deleting \"Old\" object from cues array",
                      "text 0 Deleting \"Old\" object from cuebodies array",
                      "text 0 Removing clock trigger record for \"Old\" object", "text 0 Garbage collect complete"}));
        // Nothing reaches the arrays before the caller commits; a cancel
        // drops every removal.
        EXPECT_EQ(show.Ids(3), (std::set<unsigned int>{4, 5}));
        EXPECT_EQ(triggers(), (std::vector<unsigned int>{4, 5}));
        session->Cancel();
    }
    EXPECT_EQ(show.Ids(23), (std::set<unsigned int>{4, 5}));

    auto const session = show.Session();
    // The cancel left cue 4 in the attic, so this second run finds the same removals again, now to
    // be committed.
    GarbageCollect(Task::NullProgress);
    ASSERT_TRUE(session->Commit(throw_off, Task::NullProgress));
    EXPECT_EQ(show.Ids(3), (std::set<unsigned int>{5}));
    EXPECT_EQ(show.Ids(23), (std::set<unsigned int>{5}));
    EXPECT_EQ(triggers(), (std::vector<unsigned int>{5}));
}

TEST(GarbageCollectTest, AnAtticFixtureTakesOnlyTheOwnedParametersInTheAtticAndGoesOnPastAMissingOne)
{
    MaintenanceShow show({13, 15});
    auto* fixture = MaintenanceShow::InAttic(new Fixture(5, UserNum(1)));
    auto share = [&](unsigned int paramId, bool owner) {
        SharedParamId shared;
        shared.paramId = paramId;
        shared.isOwner = owner;
        fixture->sharedParamIds.push_back(shared);
    };
    share(501, true);  // in the attic: removed
    share(502, true);  // live: reported and kept
    share(503, false); // shared only: not looked at
    share(504, true);  // gone: reported, and the collection goes on
    show.Store(13, 1, fixture);
    show.Store(15, 501, MaintenanceShow::InAttic(new Parameter));
    show.Store(15, 502, new Parameter);
    show.Store(15, 503, MaintenanceShow::InAttic(new Parameter));
    show.Open();

    auto const session = show.Session();
    testsupport::RecordingProgress progress;
    GarbageCollect(progress);
    std::string const fixtureName = "\"ShowItem\"";
    // The owned parameters are dealt with in list order before the fixture itself. Neither the
    // live 502 nor the absent 504 keeps the fixture from being removed.
    EXPECT_EQ(
        CollectionTexts(progress),
        (std::vector<std::string>{
            "text 0 Starting garbage collect", "text 0 Deleting parameter \"(Unknown)\" for fixture " + fixtureName,
            "text 2 Owned parameter \"(Unknown)\" for fixture " + fixtureName + " is not in the attic",
            "text 2 Owned parameter 504 for fixture " + fixtureName + " does not exist",
            "text 0 Deleting " + fixtureName + " object from fixtures array",
            // The parameters' own walk then finds 503 in the attic.
            "text 0 Deleting \"(Unknown)\" object from parameters array", "text 0 Garbage collect complete"}));
    ASSERT_TRUE(session->Commit(throw_off, Task::NullProgress));
    EXPECT_TRUE(show.Ids(13).empty());
    // 501 went with its fixture and 503 through its own attic mark, which leaves the live 502.
    EXPECT_EQ(show.Ids(15), (std::set<unsigned int>{502}));
}

TEST(GarbageCollectTest, ALiveHeadKeepsItsBodyInTheAtticAndAnAtticHeadTakesItsLiveBody)
{
    // Three cases by id: 7 has a live head and an attic body, 8 an attic head and a live body, and
    // 9 an attic body with no head.
    MaintenanceShow show({4, 24});
    show.Store(4, 7, NamedAs(new Palette, L"Live"));
    show.Store(24, 7, MaintenanceShow::InAttic(new PaletteBody));
    show.Store(4, 8, MaintenanceShow::InAttic(NamedAs(new Palette, L"Gone")));
    show.Store(24, 8, new PaletteBody);
    show.Store(24, 9, MaintenanceShow::InAttic(new PaletteBody));
    show.Open();

    auto const session = show.Session();
    testsupport::RecordingProgress progress;
    GarbageCollect(progress);
    // The head of 8 comes up first and takes its body along; 7 and 9 follow from the bodies'
    // array. The unnamed bodies appear as "ShowItem", while the body of 8 is reported under its
    // head's name.
    EXPECT_EQ(
        CollectionTexts(progress),
        (std::vector<std::string>{
            "text 0 Starting garbage collect", "text 0 Deleting \"Gone\" object from palettes array",
            "text 0 Deleting \"Gone\" object from palettebodies array",
            "text 2 \"ShowItem\" object in palettebodies array is in the attic but its head in palettes array is not, "
            "keeping both",
            // A body in the attic without a head goes, its head's text written all the same.
            "text 0 Deleting \"ShowItem\" object from palettebodies array",
            "text 0 Deleting \"ShowItem\" object from palettes array", "text 0 Garbage collect complete"}));
    ASSERT_TRUE(session->Commit(throw_off, Task::NullProgress));
    EXPECT_EQ(show.Ids(4), (std::set<unsigned int>{7}));
    EXPECT_EQ(show.Ids(24), (std::set<unsigned int>{7}));
}

TEST(GarbageCollectTest, TrapsWithoutASelectedSession)
{
    // The statement runs in a child process, so the trap ends only that child, and the pattern is
    // matched against its error output. The show is opened but no session is taken, which leaves
    // the session as the one thing lacking.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            MaintenanceShow show({3});
            show.Open();
            GarbageCollect(Task::NullProgress);
        },
        "Trap: '!pSESSION' is TRUE");
}

} // namespace
