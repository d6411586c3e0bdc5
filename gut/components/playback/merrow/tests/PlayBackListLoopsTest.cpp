// Links and loops of a cuelist on the test's clocks: counted loops, loops
// for a time, zero-count links passed over, a console's go inside a loop,
// nested loops, and chains of links that lead round.

#include "playback/merrow/tests/CuelistFixture.h"

#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

namespace {

using merrowtest::GoTime;
using LoopsTest = merrowtest::CuelistTest;
using Loop = PlayBackList::LoopData;

constexpr std::uint32_t OnWait = 1;
constexpr auto LoopsForever = Lumadex::LinkLoopDurationType_Forever;
constexpr auto LoopsCounted = Lumadex::LinkLoopDurationType_LoopCount;
constexpr auto LoopsTimed = Lumadex::LinkLoopDurationType_WaitTime;

// Cues 1 to 5 on "Wait" 1000 (cue 1 gone by hand), cue 4 a link back to 2.
std::vector<merrowtest::CueSpec> LoopBackToTwo(Lumadex::LinkLoopDurationType type, std::uint32_t data,
                                               std::uint32_t wait = 1000)
{
    // Cue 1 has no wait, so it starts only by a go. Each later cue follows its predecessor by
    // `wait`, which makes a pass through 2 and 3 last twice that time.
    return {{1, 0xFFFF},
            {2, 0xFFFF, 0, OnWait, wait},
            {3, 0xFFFF, 0, OnWait, wait},
            {1, 0, 0, OnWait, wait, false, 2, type, data},
            {1, 0x8000, 0, OnWait, wait}};
}

TEST_F(LoopsTest, ACountedLoopGoesBackItsCountAndBreaksOutAtItsLink)
{
    Build(LoopBackToTwo(LoopsCounted, 2));
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // Cue 2 comes at 1000 and cue 3 at 2000; at 3000 the link is followed back to 2. That is pass
    // 1, and the link is never shown as the current cue.
    std::vector<unsigned> const played = Played(GoTime + 3500);
    EXPECT_EQ(played, (std::vector<unsigned>{2, 3, 2}));
    ASSERT_EQ(list_->m_loops.size(), 1u) << "a backward link keeps a record";
    // A reference into m_loops, valid only until the list runs on: the break-out below removes the
    // record.
    Loop const& loop = list_->m_loops[0];
    EXPECT_EQ(loop.m_linkCue, 4u);
    EXPECT_EQ(loop.m_destinationCue, 2u);
    EXPECT_EQ(loop.m_exitCue, 5u);
    EXPECT_EQ(loop.m_passes, 1u);
    EXPECT_TRUE(list_->m_status & PlayBackList::StatusLooping);

    EXPECT_EQ(Played(GoTime + 7500), (std::vector<unsigned>{3, 2, 3, 4}))
        << "the third arrival at the link breaks out and leaves the link current";
    EXPECT_TRUE(list_->m_loops.empty());
    EXPECT_FALSE(list_->m_status & PlayBackList::StatusLooping);
    ASSERT_NE(list_->m_pAutomaticCueTimer, nullptr);
    EXPECT_EQ(list_->m_pAutomaticCueTimer->m_itemId, 5u) << "the cue after the link is prepared";
    EXPECT_EQ(Played(GoTime + 8500), (std::vector<unsigned>{5}));
}

TEST_F(LoopsTest, ALoopForATimeRunsOnTheLocalClock)
{
    // Passes of 3 s; the link is first followed 4.5 s after the go, so the
    // arrivals at 7.5, 10.5 and 13.5 s go back and the one at 16.5 s not.
    Build(LoopBackToTwo(LoopsTimed, 10000, 1500));
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    std::vector<unsigned> const played = Played(GoTime + 18100);
    // Cue 2 plays at 1.5 s on the way in, at 4.5 s when the link is first followed, and at 7.5,
    // 10.5 and 13.5 s. The 10 s count from the first following, so they end at 14.5 s.
    EXPECT_EQ(std::count(played.begin(), played.end(), 2u), 5) << ::testing::PrintToString(played);
    EXPECT_EQ(played.back(), 5u);

    // With the local clock held, the frame clock's passing keeps it looping.
    Build(LoopBackToTwo(LoopsTimed, 10000, 1500));
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    RunTo(GoTime + 30000);
    // At 30 s of frame time the loop is far beyond its 10 s, yet its record is still there.
    EXPECT_EQ(list_->m_loops.size(), 1u);
}

TEST_F(LoopsTest, AZeroCountLinkIsPassedOver)
{
    // Prepared past it: the trigger of cue 4 follows cue 2.
    Build({{1, 0xFFFF},
           {2, 0xFFFF, 0, OnWait, 1000},
           {1, 0, 0, OnWait, 1000, false, 1, LoopsCounted, 0},
           {3, 0xFFFF, 0, OnWait, 500}});
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // Cue 4 comes at 1500, 500 ms after cue 2, by its own wait. If the link's wait of 1000 were
    // used, it would come only at 2000.
    EXPECT_EQ(Played(GoTime + 2000), (std::vector<unsigned>{2, 4}));

    struct Case {
        char const* name;
        std::vector<merrowtest::CueSpec> cues;
        unsigned link, expected;
    };
    // Here the go names the link directly, so the link is resolved at once and not while a trigger
    // is prepared. With no cue after it, the search wraps to the first cue.
    Case const cases[] = {
        {"the cue after it", {{1, 0xFFFF}, {1, 0, 0, 0, 0, false, 1, LoopsCounted, 0}, {2, 0xFFFF}}, 2, 3},
        {"at the end of the list the first cue",
         {{1, 0xFFFF}, {2, 0xFFFF}, {1, 0, 0, 0, 0, false, 1, LoopsCounted, 0}},
         3,
         1},
    };
    for (Case const& c : cases) {
        Build(c.cues);
        ASSERT_TRUE(list_->GoCom(Go(c.link, 1)));
        EXPECT_EQ(list_->m_cueId, c.expected) << c.name;
        EXPECT_TRUE(list_->m_loops.empty()) << c.name;
    }
}

TEST_F(LoopsTest, ALinkToItselfDoesNothing)
{
    Build({{1, 0xFFFF}, {1, 0, 0, 0, 0, false, 2}});
    // The call reports success although nothing is triggered. Following the link would lead back
    // to it without end, so the list keeps no current cue and no loop record.
    EXPECT_TRUE(list_->_TriggerLinkCue(GoTime, 2));
    EXPECT_EQ(list_->m_cueId, PlayBackList::NoCue);
    EXPECT_TRUE(list_->m_loops.empty());
}

TEST_F(LoopsTest, ExitLoopAtEndFinishesThePassAndLeavesAtTheLink)
{
    Build(LoopBackToTwo(LoopsForever, 0), 0,
          [](Lumadex::CuelistOptions& options) { options.loopingGoAction = Lumadex::LoopingGoAction_ExitLoopAtEnd; });
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    EXPECT_EQ(Played(GoTime + 3500), (std::vector<unsigned>{2, 3, 2}));
    GoCue_PlayMessage go = Go(3, 10, 0x22, GoTime + 3500);
    // The go arrives in the second pass. It names cue 3, but its effect is to set the break-out
    // flag on the loop, and its sequence number 10 is taken over although the cue does not change.
    ASSERT_TRUE(list_->GoCom(go));
    EXPECT_EQ(list_->m_cueId, 2u) << "the go only asks the loop to end";
    EXPECT_EQ(std::uint32_t(list_->m_sequence), 10u);
    ASSERT_EQ(list_->m_loops.size(), 1u);
    EXPECT_TRUE(list_->m_loops[0].m_breakOut);
    // Cue 3 still comes by its own wait at 4000; at 5000 the link becomes current instead of
    // leading back, and cue 5 follows at 6000. Without the flag this loop would never end.
    EXPECT_EQ(Played(GoTime + 6500), (std::vector<unsigned>{3, 4, 5}));
    EXPECT_TRUE(list_->m_loops.empty());
}

// A console's go to cue 3 while the list loops on cue 2, after the
// second pass of a loop of three.
TEST_F(LoopsTest, TheLoopingGoActions)
{
    struct Case {
        char const* name;
        Lumadex::LoopingGoAction action;
        unsigned cueAfter;
        std::size_t loops;
        // The passes recorded after the go; a row with no loop left does not use it.
        std::uint32_t passes;
    };
    // Each row begins on cue 2 with pass 2 recorded. Exiting drops the record and makes link 4
    // current, restarting goes to the loop's first cue and counts that as pass 1, and going on
    // moves to cue 3 without touching the count.
    Case const cases[] = {
        {"exit at once: the link is current", Lumadex::LoopingGoAction_ExitLoopImmediately, 4, 0, 0},
        {"restart: the passes count again", Lumadex::LoopingGoAction_Restart, 2, 1, 1},
        {"go next: an ordinary go", Lumadex::LoopingGoAction_GoNext, 3, 1, 2},
    };
    for (Case const& c : cases) {
        Build(LoopBackToTwo(LoopsCounted, 3), 0,
              [&](Lumadex::CuelistOptions& options) { options.loopingGoAction = c.action; });
        ASSERT_TRUE(list_->GoCom(Go(1, 1)));
        // Runs the list up to 5500 only: the link is followed at 3000 and 5000, which makes the
        // two passes checked below.
        Played(GoTime + 5500);
        ASSERT_EQ(list_->m_cueId, 2u) << c.name;
        ASSERT_EQ(list_->m_loops.size(), 1u) << c.name;
        ASSERT_EQ(list_->m_loops[0].m_passes, 2u) << c.name;
        ASSERT_TRUE(list_->GoCom(Go(3, 20, 0x22, GoTime + 5500)));
        EXPECT_EQ(list_->m_cueId, c.cueAfter) << c.name;
        ASSERT_EQ(list_->m_loops.size(), c.loops) << c.name;
        // Guards the index, since the row that exits at once leaves m_loops empty.
        if (c.loops) {
            EXPECT_EQ(list_->m_loops[0].m_passes, c.passes) << c.name;
        }
        TearDownShow();
    }
}

TEST_F(LoopsTest, StopAtNextSwallowsOneTriggerAndTheSecondGoMovesOn)
{
    Build(LoopBackToTwo(LoopsForever, 0), 0,
          [](Lumadex::CuelistOptions& options) { options.loopingGoAction = Lumadex::LoopingGoAction_StopAtNext; });
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    Played(GoTime + 3500);
    ASSERT_TRUE(list_->GoCom(Go(3, 20, 0x22, GoTime + 3500)));
    // The first go leaves cue 2 current and only sets the flag; the flag then uses up the trigger
    // due at 4000.
    EXPECT_TRUE(list_->m_stopAtNext);
    EXPECT_EQ(list_->m_cueId, 2u);
    EXPECT_TRUE(Played(GoTime + 5500).empty()) << "the trigger of cue 3 is swallowed";
    EXPECT_EQ(list_->m_pAutomaticCueTimer, nullptr);
    // With the flag set, the second go acts as an ordinary one: it clears the flag, moves to cue 3
    // and prepares the next trigger again. The loop record is not given up by the stop.
    ASSERT_TRUE(list_->GoCom(Go(3, 21, 0x22, GoTime + 5500)));
    EXPECT_FALSE(list_->m_stopAtNext);
    EXPECT_EQ(list_->m_cueId, 3u);
    EXPECT_EQ(list_->m_prevCueId, 2u);
    ASSERT_NE(list_->m_pAutomaticCueTimer, nullptr) << "the loop runs on";
}

TEST_F(LoopsTest, AGoPastTheLinkDropsItsLoop)
{
    Build(LoopBackToTwo(LoopsForever, 0));
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    Played(GoTime + 3500);
    ASSERT_EQ(list_->m_loops.size(), 1u);
    // The loop spans cues 2 to 4. A go to cue 5 leaves that span, so even an endless loop is
    // dropped together with the looping status.
    GoCue_PlayMessage go = Go(5, 10, 0x22, GoTime + 3500);
    ASSERT_TRUE(list_->GoCom(go));
    EXPECT_EQ(list_->m_cueId, 5u);
    EXPECT_TRUE(list_->m_loops.empty());
    EXPECT_FALSE(list_->m_status & PlayBackList::StatusLooping);
}

TEST_F(LoopsTest, ALoopWhoseLinkIsGoneIsDroppedWhenScoped)
{
    Build(LoopBackToTwo(LoopsForever, 0));
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    Played(GoTime + 3500);
    ASSERT_EQ(list_->m_loops.size(), 1u);
    // Takes the link cue out of the show while its loop is running, so the record names a cue that
    // no longer exists.
    ASSERT_TRUE(show->Show().Array(Lumadex::CUE_ID_SPACE)->RemoveObject(4, throw_off));
    // Cue 2 still lies inside the loop's span, so the missing link is the only reason for dropping
    // the record.
    list_->_ScopeLinkLoops(2);
    EXPECT_TRUE(list_->m_loops.empty());
}

// Cue 4 loops back to 3 twice inside cue 6's two loops back to 2.
TEST_F(LoopsTest, NestedLoopsCountApart)
{
    Build({{1, 0xFFFF},
           {2, 0xFFFF, 0, OnWait, 1000},
           {3, 0xFFFF, 0, OnWait, 1000},
           {1, 0, 0, OnWait, 1000, false, 3, LoopsCounted, 2},
           {1, 0x8000, 0, OnWait, 1000},
           {1, 0, 0, OnWait, 1000, false, 2, LoopsCounted, 2},
           {2, 0x8000, 0, OnWait, 1000}});
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // The inner link is followed at 3000 and 4000, but going from cue 3 to cue 3 is no change and
    // is not listed. It breaks out at 5000, the outer link leads back at 7000, and the inner loop
    // begins anew at 9000.
    EXPECT_EQ(Played(GoTime + 9500), (std::vector<unsigned>{2, 3, 4, 5, 2, 3}));
    ASSERT_EQ(list_->m_loops.size(), 2u) << "the outer loop and a new inner one";

    Loop inner;
    // Cue 3 lies in both loops and the inner one must be found; cue 5 lies in the outer one only.
    ASSERT_TRUE(list_->_FindLoopData(3, inner));
    EXPECT_EQ(inner.m_linkCue, 4u);
    Loop outer;
    ASSERT_TRUE(list_->_FindLoopData(5, outer));
    EXPECT_EQ(outer.m_linkCue, 6u);
    inner.m_passes = 2;
    // The lookup filled in a copy, so the changed count has to be written back. The update picks
    // the record by the cue as well and must hit the inner loop, not the outer one that also
    // contains cue 3.
    list_->_UpdateLoopData(3, inner);
    Loop after;
    ASSERT_TRUE(list_->_FindLoopData(5, after));
    EXPECT_EQ(after.m_passes, outer.m_passes) << "the outer record is left as it was";
    EXPECT_EQ(after.m_linkCue, 6u);
    ASSERT_TRUE(list_->_FindLoopData(3, after));
    EXPECT_EQ(after.m_passes, 2u);

    // The inner loop, now at its count, breaks out at once.
    EXPECT_EQ(Played(GoTime + 20500), (std::vector<unsigned>{4, 5, 2, 3, 4, 5, 6, 7}));
    // After the break-out at 10000 the outer link leads back a second time at 12000. A fresh inner
    // loop runs its full count, then the outer link breaks out at 18000 and cue 7 follows, leaving
    // neither record.
    EXPECT_TRUE(list_->m_loops.empty());
}

// Cue 2 links forward to 3, and cue 3 back to 2 for ever.
TEST_F(LoopsTest, LinksThatLeadRoundStopWithAWarning)
{
    Build({{1, 0xFFFF}, {1, 0, 0, 0, 0, false, 3}, {1, 0, 0, 0, 0, false, 2, LoopsForever}});
    testsupport::ScopedLogRecorder log;
    // The go starts a chain from 3 to 2 to 3 that never meets a cue to play. It has to be cut off,
    // or the call would not return; the go still counts as handled.
    EXPECT_TRUE(list_->GoCom(Go(3, 1)));
    std::size_t warnings = 0, errors = 0;
    for (testsupport::LogRecord const& r : log->Records()) {
        // Only the warning about the circle is counted, so other warnings do not disturb the
        // check, while an error of any text does. Each comparison adds 1 or 0.
        warnings += r.severity == Os::Log::Warning && r.text.find("lead round") != std::string::npos;
        errors += r.severity == Os::Log::Error;
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(errors, 0u);
    // Either link is accepted, so the test does not depend on the step at which the chain is cut.
    EXPECT_TRUE(list_->m_cueId == 2u || list_->m_cueId == 3u) << "a link is current";
    RunTo(GoTime + 100);
    EXPECT_EQ(Level(1), 0u) << "nothing plays";
    // No trigger is left waiting, so the list does not run into the same circle again by itself.
    EXPECT_EQ(list_->m_pAutomaticCueTimer, nullptr);
}

} // namespace
