/*
 * Runs the plot index checker over small shows that hold one kind of flaw or none, and judges it
 * by its log lines, its progress texts and the edits it leaves. The fixture stores the indexes and
 * a few sound objects; a test adds its items and index pairs, opens the show, and then calls
 * Check. The checker's edits stay in the session until the test commits them, so Committed shows
 * the old state before that and the repaired one after. Storing must therefore come before Open,
 * and Commit before a repaired object is read.
 */
#include "lightinglayer/lumadex/show/lumadex_plot_index_checker.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_plot_ref_index.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/lumadex/MaintenanceShow.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using testsupport::MaintenanceShow;

// The other arrays appear as plain numbers: cues are in 3 with their bodies in 23, palettes in 4
// and 24, scenes in 5 and 25, fixtures in 13.
constexpr unsigned int PlotArray = 49;

// A show with the three indexes, plot 1 and a fixture with a DMX record; each
// test adds what it checks before opening it.
class PlotIndexCheckerTest : public ::testing::Test {
protected:
    PlotIndexCheckerTest() : m_show({3, 4, 5, 13, 23, 24, 25, 49})
    {
        // An index is stored in the array of the heads it covers, under the reserved id
        // IndexObject. The pointers are kept so that tests can add pairs before the show is
        // opened.
        m_cueIndex = m_show.Store(3, Lumadex::CuePlotRefIndex::IndexObject, new Lumadex::CuePlotRefIndex);
        m_sceneIndex = m_show.Store(5, Lumadex::ScenePlotRefIndex::IndexObject, new Lumadex::ScenePlotRefIndex);
        m_paletteIndex = m_show.Store(4, Lumadex::PalettePlotRefIndex::IndexObject, new Lumadex::PalettePlotRefIndex);
        // Plot 1 exists in all the tests, so a reference to it is sound.
        m_show.Store(PlotArray, 1, new Lumadex::Plot);
        // A DMX record refers to no plot and must be left alone. The fixture also counts as one
        // step of the checker's progress.
        m_show.Store(13, 1, new Lumadex::Fixture(5, Lumadex::UserNum(1)))
            ->patchRecords.push_back(new Lumadex::DMXRecord);
    }

    // The item with its body, whose look maps the plots.
    template <class Head, class Body>
    Body* Item(unsigned int headArray, unsigned int bodyArray, unsigned int id,
               std::initializer_list<unsigned int> plots, bool attic = false)
    {
        auto* head = m_show.Store(headArray, id, new Head);
        // Only the head goes to the attic; the body stays as it was.
        if (attic)
            head->Attic();
        auto* body = m_show.Store(bodyArray, id, new Body);
        std::vector<Lumadex::Lkel> elements;
        unsigned int fixture = 1;
        // Each plot is mapped on a fixture of its own, counted from 1: {8, 1} gives fixture 1 plot
        // 8 and fixture 2 plot 1.
        for (unsigned int plot : plots)
            elements.push_back(testsupport::PlotElement(fixture++, 2, plot));
        testsupport::BuildPack(body->look.progPack, elements);
        return body;
    }

    void Check()
    {
        // The session is kept in a member, so that the edits are still there once the checker is
        // gone and the test can inspect or commit them.
        m_session = m_show.Session();
        Lumadex::PlotIndexChecker([this](unsigned int ms) {
            // Stands in for the checker's pause: the milliseconds asked for are noted, and no time
            // is spent.
            m_paused.push_back(ms);
        }).Check(m_session.get(), m_progress);
    }

    std::size_t Warnings(std::string const& text) const { return m_log->Count(Os::Log::Warning, text); }
    bool Said(std::string const& text) const
    {
        std::vector<std::string> const texts = m_progress.TextCalls();
        // The whole recorded text has to match, with the number in front: 0 on the step texts, 2
        // on the one for a missing index.
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    MaintenanceShow m_show;
    // These three point to objects handed over to m_show, so the fixture must not delete them.
    Lumadex::CuePlotRefIndex* m_cueIndex;
    Lumadex::ScenePlotRefIndex* m_sceneIndex;
    Lumadex::PalettePlotRefIndex* m_paletteIndex;
    testsupport::ScopedLogRecorder m_log;
    testsupport::RecordingProgress m_progress;
    // Declared after m_show, so that the session is destroyed before the show it edits.
    std::unique_ptr<Comm::EditControl> m_session;
    std::vector<unsigned int> m_paused;
};

TEST_F(PlotIndexCheckerTest, AConsistentShowOnlyReportsItsStepsAndWritesNothing)
{
    Item<Lumadex::Cue, Lumadex::CueBody>(3, 23, 4, {1});
    // One call enters the pair in both directions, cue to plot and plot to cue, so the checker
    // finds nothing missing.
    m_cueIndex->Pair(4, 1);
    m_show.Open();
    // One step for the fixture and one for the cue body.
    EXPECT_EQ(Lumadex::PlotIndexChecker::GetSteps(), 2u);
    Check();
    EXPECT_EQ(m_progress.TextCalls(),
              (std::vector<std::string>{
                  "text 0 Checking patch records", "text 0 Checking cues", "text 0 Checking Plot Index for cues",
                  "text 0 Checking cues for plot references", "text 0 Loading cue bodies", "text 0 Checking cue bodies",
                  "text 0 Checking scenes", "text 0 Checking Plot Index for scenes",
                  "text 0 Checking scenes for plot references", "text 0 Checking palettes",
                  "text 0 Checking Plot Index for palettes", "text 0 Checking palettes for plot references"}));
    EXPECT_EQ(m_progress.Moved(), 2);
    EXPECT_EQ(m_paused, (std::vector<unsigned int>{200}));
    EXPECT_FALSE(m_session->HasOutstandingEdits());
}

TEST_F(PlotIndexCheckerTest, ADanglingPixelSourceRecordGoesAndItsFixtureIsWrittenOnce)
{
    auto* fixture = m_show.Store(13, 2, new Lumadex::Fixture(5, Lumadex::UserNum(2)));
    fixture->patchRecords.push_back(new Lumadex::DMXRecord);
    // The dangling record, for plot 9, stands between two good ones, so taking it out must neither
    // skip nor lose the record behind it.
    for (unsigned int plot : {9u, 1u}) {
        auto* source = new Lumadex::PixelSourceRecord;
        source->m_plotId = plot;
        fixture->patchRecords.push_back(source);
    }
    // A plot in the attic is still stored, but counts as gone.
    m_show.Store(PlotArray, 9, MaintenanceShow::InAttic(new Lumadex::Plot));
    m_show.Open();
    Check();
    EXPECT_EQ(Warnings("Found a dangling patch record referring plot id=9, removing patch record"), 1u);
    ASSERT_TRUE(m_session->GetObjectMap(13));
    // Fixture 2 is the one object of its array in the session; the sound fixture 1 must not be
    // written along with it.
    EXPECT_EQ(m_session->GetObjectMap(13)->size(), 1u);
    // Still three, since the removal so far exists only in the session.
    EXPECT_EQ(m_show.Committed<Lumadex::Fixture>(13, 2)->patchRecords.size(), 3u);
    ASSERT_TRUE(m_session->Commit(throw_off, Task::NullProgress));
    auto const& records = m_show.Committed<Lumadex::Fixture>(13, 2)->patchRecords;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(dynamic_cast<Lumadex::DMXRecord const*>(&records.front()));
    EXPECT_EQ(dynamic_cast<Lumadex::PixelSourceRecord const*>(&records.back())->m_plotId.id, 1u);
}

TEST_F(PlotIndexCheckerTest, APalettePairingMissingBothWaysIsInserted)
{
    // The plot has to exist: a reference to a missing one would be dangling, and not a pairing to
    // insert.
    m_show.Store(PlotArray, 7, new Lumadex::Plot);
    Item<Lumadex::Palette, Lumadex::PaletteBody>(4, 24, 3, {7});
    m_show.Open();
    Check();
    // The two directions of the index are repaired separately, with a warning for each.
    EXPECT_EQ(Warnings("PaletteIndexCheck: Missing plot id=7 reference is inserted for palette id=3"), 1u);
    EXPECT_EQ(Warnings("PaletteIndexCheck: Missing palette id=3 reference is inserted for plot id=7"), 1u);
    EXPECT_TRUE(Said("text 0 Updating plot index for palettes"));
    // The cue index needed no change and must not be updated along with the palettes'.
    EXPECT_FALSE(Said("text 0 Updating plot index for cues"));
    ASSERT_TRUE(m_session->Commit(throw_off, Task::NullProgress));
    auto const index = m_show.Committed<Lumadex::PalettePlotRefIndex>(4, Lumadex::PalettePlotRefIndex::IndexObject);
    EXPECT_EQ(index->GetPalettes(7).count(3), 1u);
}

TEST_F(PlotIndexCheckerTest, ACueBodyLosesItsReferenceToAGonePlotAndItsBrokenMapElement)
{
    auto* body = Item<Lumadex::Cue, Lumadex::CueBody>(3, 23, 5, {8, 1});
    // The look is built again with a third element that maps no plot. Of the three, fixture 1's
    // loses its missing plot 8, fixture 3's is the invalid one, and fixture 2's remains, hence the
    // final size of 1.
    testsupport::BuildPack(body->look.progPack, {testsupport::PlotElement(1, 2, 8), testsupport::PlotElement(2, 2, 1),
                                                 testsupport::PlotElement(3, 2, Lumadex::LkelBasicData::NoPalette)});
    m_cueIndex->Pair(5, 1);
    m_show.Open();
    Check();
    std::vector<std::string> const texts = m_log->Texts();
    auto const at = [&](std::string const& text) {
        return std::find(texts.begin(), texts.end(), text) - texts.begin();
    };
    // The two spaces before "for" belong to the logged text.
    EXPECT_EQ(Warnings("CueIndexCheck: 1 invalid lkels corrected  for cueid=5"), 1u);
    // The cue checker takes the reference out of the look before the index.
    EXPECT_LT(at("CueIndexCheck: Deleted/invalid plot id=8 is referenced by cue id=5"),
              at("CueIndexCheck: Found and removed dangling plot id=8 refs from cue id=5"));
    // Only cue 5 with plot 1 was paired, so the index has nothing on plot 8 to take out.
    EXPECT_EQ(Warnings("CueIndexCheck: Found and removed dangling plot id=8 refs from index for cue id=5"), 0u);
    ASSERT_TRUE(m_session->Commit(throw_off, Task::NullProgress));
    EXPECT_EQ(m_show.Committed<Lumadex::CueBody>(23, 5)->look.progPack.size(), 1u);
}

TEST_F(PlotIndexCheckerTest, AnAtticCuesPairsLeaveTheIndexAndItsBodyIsNotExamined)
{
    Item<Lumadex::Cue, Lumadex::CueBody>(3, 23, 6, {1}, true);
    m_cueIndex->Pair(6, 1);
    m_show.Open();
    Check();
    // A deleted cue is an ordinary state of a show, and is logged at debug level rather than as a
    // warning.
    EXPECT_EQ(m_log->Count(Os::Log::Debug, "CueIndexCheck: Cue id=6 is invalid/deleted"), 1u);
    EXPECT_TRUE(Said("text 0 Updating plot index for cues"));
    // No edit of the body array, although the attic cue's body is still stored and maps plot 1.
    EXPECT_FALSE(m_session->GetObjectMap(23));
    ASSERT_TRUE(m_session->Commit(throw_off, Task::NullProgress));
    auto const index = m_show.Committed<Lumadex::CuePlotRefIndex>(3, Lumadex::CuePlotRefIndex::IndexObject);
    // Both directions must be emptied, or one would still name a pair that the other has lost.
    EXPECT_TRUE(index->cueRefs.empty());
    EXPECT_TRUE(index->plotRefs.empty());
}

TEST_F(PlotIndexCheckerTest, AMissingSceneIndexIsReportedAndThePalettesAreStillChecked)
{
    // Neither item is paired in its index, so both would need an insertion. Only the palette gets
    // one, which shows that the check went on past the scenes.
    Item<Lumadex::Scene, Lumadex::SceneBody>(5, 25, 3, {1});
    Item<Lumadex::Palette, Lumadex::PaletteBody>(4, 24, 8, {1});
    // Takes the place of the scene index with an object of another type, which the checker reports
    // as not found. m_sceneIndex must not be used from here on.
    m_show.Store(5, Lumadex::ScenePlotRefIndex::IndexObject, new Lumadex::Scene);
    m_show.Open();
    // No cue bodies: the fixture and the scene and palette bodies.
    EXPECT_EQ(Lumadex::PlotIndexChecker::GetSteps(), 3u);
    Check();
    EXPECT_EQ(m_log->Count(Os::Log::Error, "SceneIndexCheck: Plot reference index object not found"), 1u);
    EXPECT_TRUE(Said("text 2 Plot index object for scenes not found"));
    EXPECT_FALSE(Said("text 0 Checking Plot Index for scenes"));
    EXPECT_TRUE(Said("text 0 Updating plot index for palettes"));
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "CueIndexCheck: No cue bodies to check"), 1u);
    // The fixture and the palette body; the scene bodies are not walked.
    EXPECT_EQ(m_progress.Moved(), 2);
}

} // namespace
