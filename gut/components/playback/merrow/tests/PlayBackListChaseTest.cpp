// Chases of a cuelist on the test's clocks: the step and crossfade times,
// the directions, and the end modes after the passes.

#include "playback/merrow/tests/CuelistFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using merrowtest::GoTime;
using ChaseTest = merrowtest::CuelistTest;

// Each cue brings another channel to full, so levels tell which cues have played. Cues are
// numbered by their place in the vector, from 1.
std::vector<merrowtest::CueSpec> const ThreeSteps = {{1, 0xFFFF}, {2, 0xFFFF}, {3, 0xFFFF}};

// The settings a row may change. The crossfade is a 16.16 share of the step, 0x10000 being the
// whole step; the reference is a time in ms. With loops at 0 and no end flag the chase runs on for
// ever.
struct Chase {
    Lumadex::ChaseDirection direction = Lumadex::ChaseDirection_Up;
    std::uint32_t crossfade = 0x10000;
    std::uint32_t reference = 2000;
    std::uint32_t loops = 0;
};

std::function<void(Lumadex::CuelistOptions&)> Options(Chase const& chase)
{
    // The chase is captured by value because callers pass temporaries and the function is called
    // later, while the list is built.
    return [chase](Lumadex::CuelistOptions& options) {
        options.chaseDirection = chase.direction;
        options.chaseStepLength = 96;
        options.chaseCrossfade = chase.crossfade;
        options.chaseReferenceCueTime = chase.reference;
        options.chaseLoops = chase.loops;
    };
}

TEST_F(ChaseTest, StepsAndCrossfadesRunTheirTimes)
{
    struct Case {
        char const* name;
        Chase chase;
        // The rate that squeezes the reference time into the crossfade: (2000 << 16) / 499 is
        // about 4 times real time, and half a step gives (2000 << 16) / 249 = 0x80839.
        std::int32_t fadeRate;
        // The inverse of the crossfade share: a whole step gives 1.0 and half a step 2.0. For a
        // crossfade of 0, which has no inverse, the rate is 255.0.
        std::int32_t releaseRate;
    };
    Case const cases[] = {
        {"a full crossfade of a 2000 ms reference", {}, (2000 << 16) / 499, 0x10000},
        {"half a step: 249 ms", {.crossfade = 0x8000}, 0x80839, 0x20000},
        {"no crossfade: 1 ms, the step snaps", {.crossfade = 0}, 2000 << 16, 0xFF0000},
        {"a reference of 70 s is held to 32 bits",
         {.crossfade = 0, .reference = 70000},
         std::numeric_limits<std::int32_t>::max(),
         0xFF0000},
    };
    for (Case const& c : cases) {
        Build(ThreeSteps, PlayBackList::FlagChase, Options(c.chase));
        ASSERT_TRUE(list_->GoCom(Go(1, 1)));
        PartTimer const* const in = TimerOf(FADE_IN, 1);
        ASSERT_NE(in, nullptr) << c.name;
        EXPECT_EQ(in->m_rate, c.fadeRate) << c.name;
        ASSERT_NE(list_->m_pAutomaticCueTimer, nullptr) << c.name;
        EXPECT_EQ(list_->m_pAutomaticCueTimer->m_itemId, 2u) << c.name;
        EXPECT_EQ(list_->m_pAutomaticCueTimer->m_length, 499u) << c.name << ": (96 x 341333) >> 16";
        // A release timer is made here just to read the master rate that the list gives it.
        EXPECT_EQ(list_->NewPartTimer(GoTime, 1, FADE_RELEASE, 0)->m_masterRate, c.releaseRate) << c.name;
        // 480 lies before the end of the 499 ms step and 500 after it, so the two checks enclose
        // the moment of the step.
        RunTo(GoTime + 480);
        EXPECT_EQ(list_->m_cueId, 1u) << c.name;
        RunTo(GoTime + 500);
        EXPECT_EQ(list_->m_cueId, 2u) << c.name << ": the step after 499 ms";
        TearDownShow();
    }
}

TEST_F(ChaseTest, TheStepTimeScalesWithTheChaseRate)
{
    Build(ThreeSteps, PlayBackList::FlagChase, [](Lumadex::CuelistOptions& options) {
        // The common options go in first, then the rate is set on top. At 0x20000, twice the
        // speed, the 499 ms step takes about 249 ms, which lies between the checks at 240 and 260.
        Options({})(options);
        options.chaseRate = 0x20000;
    });
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    RunTo(GoTime + 240);
    EXPECT_EQ(list_->m_cueId, 1u);
    RunTo(GoTime + 260);
    EXPECT_EQ(list_->m_cueId, 2u) << "twice as fast";
}

TEST_F(ChaseTest, DirectionsAndEndModes)
{
    struct Case {
        char const* name;
        Chase chase;
        // An end-mode flag, or 0 for none. Its effect depends on the direction: 0x200 stops an
        // upward chase on cue 3 at once, but lets a downward one take a further step from cue 1 to
        // cue 3. 0x800 does the reverse and ends on cue 1.
        std::uint32_t ends;
        unsigned first;
        // The cues reached after the go; the cue of the go itself is not listed.
        std::vector<unsigned> steps;
        // True if the chase has ended, which shows as no automatic timer being left for a next
        // step.
        bool stands;
    };
    Case const cases[] = {
        {"up for ever", {}, 0, 1, {2, 3, 1, 2, 3, 1, 2}, false},
        {"up, 2 loops, stop now", {.loops = 2}, 0x200, 1, {2, 3, 1, 2, 3}, true},
        {"up, 1 loop, finish", {.loops = 1}, 0x800, 1, {2, 3, 1}, true},
        {"down, 1 loop, stop now", {.direction = Lumadex::ChaseDirection_Down, .loops = 1}, 0x800, 3, {2, 1}, true},
        {"down, 1 loop, finish", {.direction = Lumadex::ChaseDirection_Down, .loops = 1}, 0x200, 3, {2, 1, 3}, true},
        {"bounce", {.direction = Lumadex::ChaseDirection_Bounce}, 0, 2, {1, 2, 3, 2, 1, 2, 3}, false},
        {"bounce ending at its first turn", {.direction = Lumadex::ChaseDirection_Bounce}, 0x800, 2, {1}, true},
        {"bounce finishing at its first turn", {.direction = Lumadex::ChaseDirection_Bounce}, 0x200, 2, {1, 2}, true},
        {"random over two cues", {.direction = Lumadex::ChaseDirection_Random}, 0, 1, {2, 1, 2, 1, 2, 1, 2}, false},
    };
    for (Case const& c : cases) {
        PlayBackList::SeedChaseRandom(7);
        std::vector<merrowtest::CueSpec> cues = ThreeSteps;
        // Random steps never stay on the current cue, so with two cues they can only alternate.
        // That makes the expected order certain whatever the generator yields.
        if (c.chase.direction == Lumadex::ChaseDirection_Random)
            cues.pop_back();
        Build(cues, PlayBackList::FlagChase | c.ends, Options(c.chase));
        ASSERT_TRUE(list_->GoCom(Go(c.first, 1)));
        // The window holds 7 steps of 499 ms; an eighth would come at about 3992 ms, after its end
        // at 3600. A row with fewer steps therefore proves that the chase stopped.
        EXPECT_EQ(Played(GoTime + 7 * 500 + 100), c.steps) << c.name;
        EXPECT_EQ(list_->m_pAutomaticCueTimer == nullptr, c.stands) << c.name;
        TearDownShow();
    }
}

TEST_F(ChaseTest, RandomStepsNeverRepeatTheCurrentCue)
{
    PlayBackList::SeedChaseRandom(11);
    Build(ThreeSteps, PlayBackList::FlagChase, Options({.direction = Lumadex::ChaseDirection_Random}));
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    std::vector<unsigned> const steps = Played(GoTime + 40 * 500 + 100);
    // Played lists changes of cue, so a step that drew the current cue again would leave fewer
    // than 40 entries.
    ASSERT_EQ(steps.size(), 40u) << "every step moved";
    // Both other cues must turn up, which rules out a chase that merely swaps between two.
    EXPECT_NE(std::count(steps.begin(), steps.end(), 2u), 0);
    EXPECT_NE(std::count(steps.begin(), steps.end(), 3u), 0);
}

TEST_F(ChaseTest, ABounceOverOneCueStandsOnIt)
{
    Build({{1, 0xFFFF}}, PlayBackList::FlagChase, Options({.direction = Lumadex::ChaseDirection_Bounce}));
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // A single cue offers no other step, so no timer is prepared; otherwise the chase would keep
    // triggering the same cue.
    EXPECT_EQ(list_->m_pAutomaticCueTimer, nullptr);
    EXPECT_TRUE(Played(GoTime + 2000).empty());
    RunTo(GoTime + 2000);
    EXPECT_EQ(Level(1), 0xFFFFu);
}

TEST_F(ChaseTest, FinishingWithAReleaseReleasesOnTheLastStep)
{
    Build(ThreeSteps, PlayBackList::FlagChase | 0x400, Options({.loops = 1}));
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // With one loop the chase goes through to cue 1 again, at about 1497 ms, and is released
    // there.
    EXPECT_EQ(Played(GoTime + 1600), (std::vector<unsigned>{2, 3, 1}));
    EXPECT_TRUE(list_->m_status & PlayBack::StatusReleased);
    EXPECT_EQ(list_->m_pAutomaticCueTimer, nullptr);
    // The pass count is cleared with the release and does not carry over into a later run.
    EXPECT_EQ(list_->m_chasePasses, 0u);
    RunTo(GoTime + 1600 + 2100);
    EXPECT_EQ(Level(1), 0u);
    EXPECT_EQ(Level(2), 0u);
}

TEST_F(ChaseTest, ACrossfadeCommandChangesTheNextSteps)
{
    Build(ThreeSteps, PlayBackList::FlagChase, Options({}));
    Rate_PlayMessage crossfade(list_->m_guid);
    // Command 20 takes the new crossfade from newRate. It is sent before the go, so the timers
    // made by the go already use it.
    crossfade.command = 20;
    crossfade.newRate = 0x8000;
    ASSERT_TRUE(list_->Process(crossfade));
    EXPECT_EQ(list_->m_chaseCrossfade, 0x8000u);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // The same rate as for half a step in the table above, reached here through the command
    // instead of the options.
    EXPECT_EQ(TimerOf(FADE_IN, 1)->m_rate, 0x80839);
}

// Cue 3 links back to cue 1 twice: the chase loops, breaks out at the link
// and steps on from it.
TEST_F(ChaseTest, AChaseLoopsAtABackwardLinkAndStepsOnAfterIt)
{
    merrowtest::CueSpec link{1, 0, 0, 0, 0, false, 1, Lumadex::LinkLoopDurationType_LoopCount, 2};
    Build({{1, 0xFFFF}, {2, 0xFFFF}, link, {3, 0xFFFF}}, PlayBackList::FlagChase, Options({}));
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // The first two arrivals at the link lead back to cue 1 and do not show cue 3. The third finds
    // the count used up: the link itself becomes current, then the chase steps to 4 and wraps to
    // 1.
    EXPECT_EQ(Played(GoTime + 9 * 500 + 100), (std::vector<unsigned>{2, 1, 2, 1, 2, 3, 4, 1, 2}));
}

} // namespace
