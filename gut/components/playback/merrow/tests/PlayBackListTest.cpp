// A cuelist at run time on a show of three dimmers with a pan: the
// sequence rule, gos and jumps, automatic triggers on the test's clock,
// releases, asserts and the intensity-only gos of an HTP list, and the
// look playback under them.

#include "playback/merrow/playbacklist.h"

#include "playback/merrow/parttimer.h"
#include "playback/merrow/playels/fadeplayel.h"
#include "playback/merrow/tests/CuelistFixture.h"

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_res_look.h"
#include "playback/ferrel/playmessage.h"
#include "playback/ferrel/playmessage_pipe.h"
#include "system/xtti/archive.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using merrowtest::CueSpec;
using merrowtest::DimmerFunc;
using merrowtest::GoTime;
using merrowtest::ListId;
using merrowtest::PanFunc;
using PlayBackListTest = merrowtest::CuelistTest;

// A playel on a layer, as an effect is, that notes its release.
class LayeredPlayel : public Playel {
public:
    // The playel keeps a reference to the caller's flag, so the flag must outlive it.
    explicit LayeredPlayel(bool& released) : m_released(released) {}
    void Refresh(PlayBack&, PlayDevice&) override {}
    void ResolveCompound(PlayBack&, PlayDevice&) override {}
    // Hands its second argument back unchanged, so the playel can lie on a parameter without
    // altering its value.
    unsigned Modify(unsigned, unsigned b, unsigned, Playel*, PlayParam&, ParamState&, PlayBack*) override { return b; }
    // The playel owns itself: it leaves its list and deletes itself. It must therefore come from
    // new and must not be touched after this call.
    void Remove() override
    {
        unlink();
        delete this;
    }
    bool CheckDoScan() const override { return false; }
    void Scan(Playel*) override {}
    // The next playel is read before Remove, because Remove deletes this one and its link with it.
    // Returning it lets a caller that walks the playels go on.
    Playel* Release(PartTimer*, unsigned, unsigned) override
    {
        m_released = true;
        Playel* const next = this->next();
        Remove();
        return next;
    }
    bool Complete() override { return false; }
    unsigned GetLayerId() const override { return 1; }

private:
    bool& m_released;
};

// Cue ids follow the places in this list, from 1. Cues 1 to 3 bring up the fixture of their own
// number and cue 4 takes fixture 1 down, so in cue 3 the levels of fixtures 1 and 2 tell a tracked
// state from the cue's own values.
std::vector<CueSpec> const FourCues = {{1, 0xFFFF}, {2, 0xFFFF}, {3, 0xFFFF}, {1, 0}};

TEST_F(PlayBackListTest, CreateMakesACuelistPlaybackOfTypeOne)
{
    Build(FourCues);
    // Create returns the base type, so the cast shows which class the replicated type was turned
    // into. The counted reference takes the new playback over and lets it go at the end of the
    // test.
    qor::counted_ref<PlayBack> const made(
        PlayBack::Create(merrowtest::Replicated(Lumadex::PlayBackType_List, 8, 2, ListId)));
    EXPECT_NE(dynamic_cast<PlayBackList*>(made.get()), nullptr);
    EXPECT_EQ(list_->m_firstCueId, 1u);
    EXPECT_TRUE(list_->m_hasIntensity);
}

// The main road: a go from a console reaches the engine through its pipe
// and the next frame shows the cue on the devices.
TEST_F(PlayBackListTest, GosFromThePipePlayTheCuesInTheFrame)
{
    Build(FourCues);
    boss.boss.m_pipe = std::make_unique<PlayPipe>();
    // ProcessCommands runs on the Boss, so the list is entered under the guid that its messages
    // carry.
    boss.boss.m_playbacks[list_->m_guid] = list_;
    std::uint32_t now = GoTime;
    // The cue number doubles as the sequence number, so every go is newer than the one before; the
    // start times lie 40 ms apart, with one frame 20 ms after each go.
    for (unsigned cue = 1; cue <= 3; ++cue, now += 40) {
        auto go = std::make_shared<GoCue_PlayMessage>(Go(cue, cue, 0x22, now));
        {
            // The lock is held for the push alone. The block ends it before ProcessCommands works
            // on the same pipe.
            Os::Key const hold(boss.boss.m_pipe->GetLock());
            boss.boss.m_pipe->GetQueue().push_back(PlayPipe::Element{go, Gut::Guid()});
        }
        boss.boss.ProcessCommands();
        boss.boss.Refresh(Os::TimeMs(now + 20), Os::TimeMs(1000 + now));
        EXPECT_EQ(list_->m_cueId, cue);
        EXPECT_EQ(Level(cue), 0xFFFFu) << "cue " << cue;
    }
    EXPECT_EQ(Level(1), 0xFFFFu) << "cue 1 tracks through cues 2 and 3";
}

TEST_F(PlayBackListTest, TheSequenceRuleTakesOnlyNewerCommands)
{
    Build(FourCues);
    struct Case {
        char const* name;
        bool fresh;
        std::uint32_t stored, number;
        bool taken;
    };
    // Read as a signed 32-bit difference, 5 - 0xFFFF0000 is 0x10005 and lies ahead, while
    // 0xFFFF0000 - 5 is negative and lies behind. A plain comparison would get both wrap cases the
    // wrong way round.
    Case const cases[] = {
        {"a fresh playback takes an equal number", true, 0, 0, true},
        {"an equal number after the first go", false, 9, 9, false},
        {"an older number", false, 9, 8, false},
        {"a newer number", false, 9, 10, true},
        {"across the wrap", false, 0xFFFF0000, 5, true},
        {"back across the wrap", false, 5, 0xFFFF0000, false},
    };
    for (Case const& c : cases) {
        // The state is written directly, so no case depends on the one before it. With the current
        // cue cleared, a current cue of 1 afterwards can come from nothing but this go.
        list_->m_fresh = c.fresh;
        list_->m_sequence = c.stored;
        list_->m_cueId = PlayBackList::NoCue;
        // The result is true for refused gos too: it says that the message is dealt with, not that
        // the cue was played.
        EXPECT_TRUE(list_->GoCom(Go(1, c.number)));
        EXPECT_EQ(list_->m_cueId == 1, c.taken) << c.name;
        EXPECT_EQ(std::uint32_t(list_->m_sequence), c.taken ? c.number : c.stored) << c.name;
    }

    // Rate messages stand outside the sequence rule. Number 2 is behind the stored 10, yet the
    // rate is taken, and the stored number stays at 10 so that the rate message cannot let an old
    // go through.
    Rate_PlayMessage rate(list_->m_guid);
    rate.sequence_number = 2;
    rate.newRate = 0x8000;
    rate.newScale = 1.0f;
    list_->m_sequence = 10;
    list_->ChangeAllRateCom(rate);
    EXPECT_EQ(list_->m_rate, 0x8000) << "an older rate message still changes the rate";
    EXPECT_EQ(std::uint32_t(list_->m_sequence), 10u);
}

// The flags 0x02 lack the bit 0x20 that a console's go carries here. The sequence numbers rise
// from 1 to 4 throughout, so a refusal must come from the direction of the go and not from its
// number.
TEST_F(PlayBackListTest, AGoFromAnotherEngineMustMoveForward)
{
    Build(FourCues);
    EXPECT_TRUE(list_->GoCom(Go(2, 1, 0x02)));
    EXPECT_EQ(list_->m_cueId, PlayBackList::NoCue) << "no current cue: refused";
    ASSERT_TRUE(list_->GoCom(Go(2, 2)));
    EXPECT_TRUE(list_->GoCom(Go(1, 3, 0x02)));
    EXPECT_EQ(list_->m_cueId, 2u) << "to a lower cue: refused";
    EXPECT_TRUE(list_->GoCom(Go(3, 4, 0x02)));
    EXPECT_EQ(list_->m_cueId, 3u);
    EXPECT_EQ(list_->m_prevCueId, 2u);
}

TEST_F(PlayBackListTest, TrackingKeepsEarlierCuesAndCueOnlyReleasesThem)
{
    // The two passes differ in one flag. In both, cue 2 starts at GoTime + 100 and fades for 1000
    // ms, so + 600 is half way and + 1200 lies past the end.
    for (bool const cueOnly : {false, true}) {
        SCOPED_TRACE(cueOnly ? "cue only" : "tracking");
        Build({{1, 0xFFFF, 0}, {2, 0xFFFF, 1000}}, cueOnly ? PlayBackList::FlagCueOnly : 0);
        ASSERT_TRUE(list_->GoCom(Go(1, 1)));
        RunTo(GoTime + 100);
        EXPECT_EQ(Level(1), 0xFFFFu);
        ASSERT_TRUE(list_->GoCom(Go(2, 2, 0x22, GoTime + 100)));
        RunTo(GoTime + 600);
        EXPECT_NEAR(double(Level(2)), 0x8000, 2) << "half way into cue 2's 1 s fade";
        if (cueOnly)
            EXPECT_NEAR(double(Level(1)), 0x8000, 2) << "cue 1 releases in cue 2's out time";
        else
            EXPECT_EQ(Level(1), 0xFFFFu) << "cue 1 tracks";
        RunTo(GoTime + 1200);
        EXPECT_EQ(Level(1), cueOnly ? 0u : 0xFFFFu);
        TearDownShow();
    }
}

TEST_F(PlayBackListTest, AGoFromAnotherCuePlaysAsAJumpToTheTrackedState)
{
    Build(FourCues);
    GoCue_PlayMessage go = Go(3, 1);
    // The message names cue 2 as the one it comes from, but this playback has no current cue. The
    // mismatch turns the go into a jump: the look is built from the cues up to 3 instead of from
    // cue 3 alone.
    go.prevCueId = 2;
    ASSERT_TRUE(list_->GoCom(go));
    RunTo(GoTime + 40);
    EXPECT_EQ(list_->m_cueId, 3u);
    EXPECT_EQ(list_->m_prevCueId, PlayBackList::NoCue) << "a jump leaves the previous cue";
    EXPECT_EQ(Level(1), 0xFFFFu) << "cue 1 tracks into cue 3";
    EXPECT_EQ(Level(2), 0xFFFFu);
    EXPECT_EQ(Level(3), 0xFFFFu);
}

TEST_F(PlayBackListTest, ALateExplicitJumpIsShortened)
{
    struct Case {
        std::uint32_t fade, late, expected;
    };
    // A jump 1800 ms late into a 2000 ms fade gets 500 ms, more than the 200 that are left. A 400
    // ms fade that is 500 ms late is over already and gets 0, and a jump on time keeps its full
    // 2000.
    for (Case const c : {Case{2000, 1800, 500}, Case{400, 500, 0}, Case{2000, 0, 2000}}) {
        Build(FourCues);
        // The Boss's clock is moved by hand while the jump still carries GoTime as its start; the
        // difference between the two is the lateness.
        boss.boss.m_now = GoTime + c.late;
        GoCue_PlayMessage jump = Go(1, 1, 0x21);
        jump.command = 3;
        jump.fade = c.fade;
        ASSERT_TRUE(list_->JumpGoCom(jump));
        std::vector<Playel*> const made = Playels(1);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->m_fadeTime, c.expected) << c.fade << " ms, " << c.late << " ms late";
        TearDownShow();
    }
}

TEST_F(PlayBackListTest, AManualGoStandsOnItsTimersWithTheFaderFull)
{
    Build(FourCues);
    // The fader starts at zero so that the full level of 0x10000 below can be put down to the
    // manual go.
    list_->m_faderLevel = list_->m_faderTarget = 0;
    ASSERT_TRUE(list_->GoCom(Go(1, 1, 0x22 | PlayBackList::GoManual)));
    PartTimer const* const in = TimerOf(FADE_MANUAL, 1);
    ASSERT_NE(in, nullptr);
    // At rate 0 the clock does not move the timer, which leaves its position to the manual
    // messages. The 5000 ms run below would otherwise finish the fade.
    EXPECT_EQ(in->m_rate, 0);
    EXPECT_GE(in->m_length, PartTimer::ManualLength);
    EXPECT_EQ(list_->m_faderLevel, 0x10000);
    RunTo(GoTime + 5000);
    EXPECT_EQ(Level(1), 0u) << "a manual fade does not move by time";
    Manual_PlayMessage half(list_->m_guid);
    // The full travel is 0x10000, so this delta is one half. The level follows in the next frame,
    // which is why a frame is run before it is read.
    half.manual_delta = 0x8000;
    list_->IncrementManualCom(half);
    Frame(GoTime + 5020);
    EXPECT_NEAR(double(Level(1)), 0x8000, 2);
}

TEST_F(PlayBackListTest, TriggersFireOnThePlaybacksClock)
{
    struct Case {
        char const* name;
        std::vector<CueSpec> cues;
        std::int32_t rate;
        std::uint32_t expected;
    };
    // The fourth value of a cue picks the trigger and the fifth is its time: 1 waits from the
    // start of the cue before, 2 follows the end of its fade. At rate 0.5 a wait of 3000 takes
    // 3000 / 0.5 = 6000 ms, and the follow comes at 6000 + 1000 = 7000.
    Case const cases[] = {
        {"wait 3000 at rate 1", {{1, 0xFFFF}, {2, 0xFFFF, 0, 1, 3000}}, 0x10000, 3000},
        {"wait 3000 at rate 0.5", {{1, 0xFFFF}, {2, 0xFFFF, 0, 1, 3000}}, 0x8000, 6000},
        {"follow 1000 after a 6000 fade", {{1, 0xFFFF, 6000}, {2, 0xFFFF, 0, 2, 1000}}, 0x10000, 7000},
    };
    for (Case const& c : cases) {
        Build(c.cues);
        Rate_PlayMessage rate(list_->m_guid);
        rate.newRate = c.rate;
        rate.newScale = 1.0f;
        list_->ChangeAllRateCom(rate);
        ASSERT_TRUE(list_->GoCom(Go(1, 1)));
        // The run stops one 20 ms frame short of the trigger and the next frame falls exactly on
        // it, so firing a frame early or a frame late fails.
        RunTo(GoTime + c.expected - 20);
        EXPECT_EQ(list_->m_cueId, 1u) << c.name;
        Frame(GoTime + c.expected);
        EXPECT_EQ(list_->m_cueId, 2u) << c.name;
        TearDownShow();
    }
}

TEST_F(PlayBackListTest, ATriggerNoticedLatePlaysAtItsOwnTime)
{
    Build({{1, 0xFFFF}, {2, 0xFFFF, 0, 1, 3000}});
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // No frame runs between the go and this one, so the trigger due at 3000 is noticed 40 ms late.
    // The new cue's timer must still start at 3000, or a chain of triggers would drift by the
    // lateness of each frame.
    Frame(GoTime + 3040);
    ASSERT_EQ(list_->m_cueId, 2u);
    PartTimer const* const in = TimerOf(FADE_IN, 2);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(std::uint32_t(in->m_start), GoTime + 3000);
}

TEST_F(PlayBackListTest, APausedPlaybacksTriggerWaits)
{
    Build({{1, 0xFFFF}, {2, 0xFFFF, 0, 1, 3000}});
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // The pause comes 1000 ms into the wait of 3000, which leaves 2000. By the check at + 5000 an
    // unpaused trigger would have fired, and after the resume the rest ends at + 7000.
    ASSERT_TRUE(list_->PauseCom(Timed(15, 2, 0, GoTime + 1000)));
    RunTo(GoTime + 5000);
    EXPECT_EQ(list_->m_cueId, 1u);
    ASSERT_TRUE(list_->ResumeCom(Timed(16, 3, 0, GoTime + 5000)));
    RunTo(GoTime + 7000);
    EXPECT_EQ(list_->m_cueId, 2u) << "the 2 s left run after the resume";
}

TEST_F(PlayBackListTest, TheEndOfTheListReleasesResetsOrWraps)
{
    struct Case {
        char const* name;
        std::uint32_t flags;
        std::uint32_t cueAfter;
        bool released;
    };
    // A release at the end keeps the last cue as the current one; it takes the reset flag as well
    // to leave no cue. Without flags the list wraps, and the wait of cue 1 decides when.
    Case const cases[] = {
        {"release at the end", PlayBackList::FlagReleaseAtEnd, 2, true},
        {"release and reset", PlayBackList::FlagReleaseAtEnd | PlayBackList::FlagResetOnRelease, PlayBackList::NoCue,
         true},
        {"wrap to a waiting first cue", 0, 1, false},
    };
    for (Case const& c : cases) {
        // Cue 2 is the last one and its fade ends at 1000, while the wait of cue 1 ends at 1050.
        // The checks at 980 and 1100 therefore stand on either side of both events.
        Build({{1, 0xFFFF, 0, 1, 1050}, {2, 0xFFFF, 1000}}, c.flags);
        ASSERT_TRUE(list_->GoCom(Go(2, 1)));
        RunTo(GoTime + 980);
        EXPECT_EQ(list_->m_cueId, 2u) << c.name;
        RunTo(GoTime + 1100);
        EXPECT_EQ(list_->m_cueId, c.cueAfter) << c.name;
        if (c.released) {
            EXPECT_TRUE(list_->m_status & PlayBack::StatusReleased) << c.name;
            EXPECT_EQ(list_->m_pAutomaticCueTimer, nullptr) << c.name;
            // The release starts when the fade ends at 1000, and 2100 ms more are given for it to
            // reach zero.
            RunTo(GoTime + 1000 + 2100);
            EXPECT_EQ(Level(2), 0u) << c.name << ": in the release time";
        }
        TearDownShow();
    }
}

TEST_F(PlayBackListTest, ReleaseUsesItsTimeAndAnIdleReleaseDropsTheTrigger)
{
    // 0xFFFFFFFF marks the release time as not set in the list, which sends the lookup on to the
    // show and at last to the built-in 2000 ms.
    Build({{1, 0xFFFF}, {2, 0xFFFF, 0, 1, 3000}}, 0,
          [](Lumadex::CuelistOptions& options) { options.releaseTime = 0xFFFFFFFF; });
    EXPECT_EQ(list_->_GetReleaseTime(), 2000u) << "neither the list nor the show sets one";
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    ASSERT_NE(list_->m_pAutomaticCueTimer, nullptr);
    RunTo(GoTime + 100);
    // The number equals the go's 1, so this release is refused although it is reported as dealt
    // with. The same message with 2 is taken.
    ASSERT_TRUE(list_->ReleaseCom(Timed(7, 1, 1000, GoTime + 100)));
    EXPECT_EQ(list_->m_cueId, 1u) << "not newer: ignored";
    ASSERT_TRUE(list_->ReleaseCom(Timed(7, 2, 1000, GoTime + 100)));
    EXPECT_EQ(list_->m_cueId, PlayBackList::NoCue);
    EXPECT_EQ(list_->m_prevCueId, 1u);
    EXPECT_EQ(list_->m_pAutomaticCueTimer, nullptr);
    // The message brings its own release time of 1000 ms, which counts before the default. Started
    // at + 100, the release is half way at + 600.
    RunTo(GoTime + 600);
    EXPECT_NEAR(double(Level(1)), 0x8000, 2);
    // The trigger armed by the go was due at + 3000, so a trigger that outlived the release would
    // have brought up cue 2 by now.
    RunTo(GoTime + 4000);
    EXPECT_EQ(Level(1), 0u);
    EXPECT_EQ(list_->m_cueId, PlayBackList::NoCue) << "no trigger after the release";
    // The number 3 is newer, so it is the lack of a current cue and not the sequence rule that
    // makes this release do nothing. Otherwise the previous cue, 1, would be overwritten.
    ASSERT_TRUE(list_->ReleaseCom(Timed(7, 3, 1000)));
    EXPECT_EQ(list_->m_prevCueId, 1u) << "an idle release releases nothing";
}

TEST_F(PlayBackListTest, AnAssertArmsNoTrigger)
{
    Build({{1, 0xFFFF}, {2, 0xFFFF, 0, 1, 3000}});
    // The go carries 0x20 without 0x02, the bit for preparing the next cue. Cue 2 has a wait of
    // 3000, so a trigger armed by the go or the assert would show at + 4000.
    ASSERT_TRUE(list_->GoCom(Go(1, 1, 0x20)));
    EXPECT_EQ(list_->m_pAutomaticCueTimer, nullptr);
    ASSERT_TRUE(list_->AssertCom(Timed(6, 0)));
    EXPECT_EQ(list_->m_pAutomaticCueTimer, nullptr);
    RunTo(GoTime + 4000);
    EXPECT_EQ(list_->m_cueId, 1u);
}

TEST_F(PlayBackListTest, StandbyAndActivatePlayIntensitiesOfAnHtpListOnly)
{
    // The sixth value gives cue 1 a pan beside its intensity, so a single playel on fixture 1
    // shows that the pan was left out.
    Build({{1, 0xFFFF, 0, 0, 0, true}, {2, 0xFFFF}}, PlayBackList::FlagHtp);
    Timed_PlayMessage activate = Timed(21, 0, 0);
    // Activating without naming a cue on a list that has no current one plays cue 1, the first,
    // and the list still has no current cue afterwards.
    activate.data = PlayBackList::NoCue;
    ASSERT_TRUE(list_->ActivateCom(activate));
    std::vector<Playel*> const made = Playels(1);
    ASSERT_EQ(made.size(), 1u) << "the pan is left out";
    EXPECT_TRUE(made[0]->IsHtpFade());
    EXPECT_EQ(made[0]->m_paramIdx, 0);
    EXPECT_EQ(list_->m_cueId, PlayBackList::NoCue);

    Build({{1, 0xFFFF}}, 0);
    GoCue_PlayMessage standby = Go(1, 0);
    standby.command = 1;
    ASSERT_TRUE(list_->StandbyCueCom(standby));
    EXPECT_TRUE(Playels(1).empty()) << "without the HTP bit standby does nothing";
}

TEST_F(PlayBackListTest, AGoThatCannotReadItsCueIsDoneWithOneError)
{
    Build(FourCues);
    GoCue_PlayMessage go = Go(9, 1);
    // True means that the message is finished with. False would offer the go again, and a cue that
    // does not exist would fail in the same way each time.
    EXPECT_TRUE(list_->GoCom(go)) << "a missing cue is no reason to offer the go again";
    EXPECT_EQ(list_->m_cueId, PlayBackList::NoCue);
}

TEST_F(PlayBackListTest, TheLookPlaysDownOnTheOutTimerPerFixture)
{
    Build(FourCues);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // Fixture 1 has to be at full before the look comes, because the choice of timer depends on
    // the direction: from full to 0 is down, and fixture 2 from 0 to full is up.
    RunTo(GoTime + 40);
    PartTimerKey const in(list_->NewPartTimer(GoTime + 40, 5, FADE_IN, 0));
    PartTimerKey const out(list_->NewPartTimer(GoTime + 40, 5, FADE_OUT, 0));
    Lumadex::ResLook look;
    list_->ResolveWithMasking(look,
                              testsupport::PackOf({Element(1, DimmerFunc, 0, 0), Element(1, PanFunc, 0x100, 0),
                                                   Element(2, DimmerFunc, 0xFFFF, 0), Element(2, PanFunc, 0x100, 0)}));
    list_->GoLook(look, GoTime + 40, in.get(), out.get(), in.get(), 5, false, 0, false, false);
    std::vector<Playel*> const one = Playels(1);
    std::vector<Playel*> const two = Playels(2);
    // The playel of cue 1 may still be on fixture 1 behind the new ones, so at least two are asked
    // for and the first two are looked at. Fixture 2 had none, which makes its count exact.
    ASSERT_GE(one.size(), 2u);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(one[0]->m_timer, out.get()) << "fixture 1 goes down: its pan too";
    EXPECT_EQ(one[1]->m_timer, out.get());
    // The out timer chosen for fixture 1 must not carry over: the choice is made anew at the next
    // fixture.
    EXPECT_EQ(two[0]->m_timer, in.get()) << "the next fixture starts on the in timer";
    EXPECT_EQ(two[1]->m_timer, in.get());
}

// A slot element without its offset partner places nothing, with a Debug
// line; a slot element with a feature is a plain fade, an effect element an
// effect playel.
TEST_F(PlayBackListTest, ElementsPlaceTheirPlayelsOrSayWhyNot)
{
    Build(FourCues);
    PlayDevice& device = Device(1);
    // The pan parameter is given function 15, so that the slot elements below find a parameter on
    // the device and the outcome hangs on their feature.
    device.m_params[1].Config().m_funcId = 15;
    // The context exists before its mask is set.
    CreatePlayelLogContext();
    testsupport::ScopedLogMask debug{"PB.Playback.CreatePlayel", Os::Log::All};
    testsupport::ScopedLogRecorder log;
    PartTimerKey const in(list_->NewPartTimer(GoTime, 5, FADE_IN, 0));
    struct Case {
        char const* name;
        Lumadex::Lkel element;
        bool places;
    };
    Case const cases[] = {
        {"a slot without a feature", testsupport::ValueElement(1, 15, 0, 3), false},
        {"a slot with a feature", testsupport::ValueElement(1, 15, 2, 3), true},
        {"an effect", testsupport::EffectElement(1, DimmerFunc, 1), true},
    };
    for (Case const& c : cases) {
        // The cases share one show and one recorder, so playels and log lines are counted from
        // where the case before left them.
        std::size_t const before = Playels(1).size();
        std::size_t const lines = log->Records().size();
        Lumadex::ResLook look;
        list_->ResolveWithMasking(look, testsupport::PackOf({c.element}));
        list_->GoLook(look, GoTime, in.get(), in.get(), in.get(), 5, false, 0, false, false);
        EXPECT_EQ(Playels(1).size(), before + (c.places ? 1 : 0)) << c.name;
        bool said = false;
        for (std::size_t i = lines; i < log->Records().size(); ++i)
            said = said || (log->Records()[i].severity == Os::Log::Debug &&
                            log->Records()[i].text.find("places nothing") != std::string::npos);
        // The line must be there exactly when nothing was placed; an element that places its
        // playel says nothing.
        EXPECT_EQ(said, !c.places) << c.name;
    }
}

TEST_F(PlayBackListTest, AnUntimedLateGoPassesItsLatenessAndAManualOneDoesNot)
{
    Lumadex::ResLook look;
    Build({{1, 0xFFFF, 1000}});
    {
        boss.boss.m_now = GoTime + 300;
        // The look starts at GoTime and the clock stands at + 300, so 1000 - 300 = 700 ms are
        // left. The inner block lets go of the timer before the second Build.
        PartTimerKey const in(list_->NewPartTimer(GoTime, 1, FADE_IN, 0));
        list_->ResolveWithMasking(look, testsupport::PackOf({Element(1, DimmerFunc, 0xFFFF, 1000)}));
        list_->GoLook(look, GoTime, in.get(), in.get(), in.get(), 1, false, 0, false, false);
        ASSERT_EQ(Playels(1).size(), 1u);
        EXPECT_EQ(Playels(1)[0]->m_fadeTime, 700u);
    }

    Build({{1, 0xFFFF, 1000}});
    boss.boss.m_now = GoTime + 300;
    PartTimerKey const manual(list_->NewPartTimer(GoTime, 1, FADE_MANUAL, 0));
    // A manual timer at rate 0 does not advance with the clock, so there is no lateness to take
    // off and the playel keeps its 1000 ms.
    manual->ChangeRate(GoTime, 0);
    list_->ResolveWithMasking(look, testsupport::PackOf({Element(1, DimmerFunc, 0xFFFF, 1000)}));
    list_->GoLook(look, GoTime, manual.get(), manual.get(), manual.get(), 1, false, 0, false, false);
    ASSERT_EQ(Playels(1).size(), 1u);
    EXPECT_EQ(Playels(1)[0]->m_fadeTime, 1000u);
}

TEST_F(PlayBackListTest, AnUpdateChangesItsCueAndLeavesAnotherCuesParameters)
{
    Build({{1, 0xFFFF}, {2, 0x8000}});
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    ASSERT_TRUE(list_->GoCom(Go(2, 2)));
    RunTo(GoTime + 40);
    Lumadex::ResLook look;
    list_->ResolveWithMasking(look,
                              testsupport::PackOf({Element(2, DimmerFunc, 0x4000, 0), Element(2, PanFunc, 0x100, 0)}));
    // The update is for cue 2, and its look names fixture 2 alone. The intensity that cue 2
    // already plays is changed where it is, the pan gets a playel of its own, and so two playels
    // are on the fixture at the end.
    list_->UpdateLook(look, GoTime + 40, 2, 0);
    RunTo(GoTime + 80);
    EXPECT_EQ(Level(1), 0xFFFFu) << "cue 1 holds fixture 1";
    EXPECT_EQ(Level(2), 0x4000u) << "updated in place";
    EXPECT_EQ(Level(2, 1), 0x100u) << "a new parameter";
    EXPECT_EQ(Playels(2).size(), 2u);
}

TEST_F(PlayBackListTest, AChaseReleasesAtItsCrossfadeAndAStoppingChaseReleasesOnPause)
{
    struct Case {
        char const* name;
        std::uint32_t flags;
        std::uint32_t crossfade;
        std::int32_t releaseRate;
        bool pauseReleases;
    };
    // A chase releases at 0x10000 divided by its crossfade as a fraction of a step: half a step,
    // 0x8000, gives 0x20000, twice the pace. Crossfade 0 has no quotient and takes the fixed
    // 0xFF0000, and a list that is no chase ignores the crossfade.
    Case const cases[] = {
        {"a list", 0, 0, 0x10000, false},
        {"a chase at crossfade 0", PlayBackList::FlagChase, 0, 0xFF0000, false},
        {"a chase at half a step", PlayBackList::FlagChase, 0x8000, 0x20000, false},
        {"a chase that releases when it stops", PlayBackList::FlagChase | PlayBackList::FlagChaseReleasesOnStop,
         0x10000, 0x10000, true},
    };
    for (Case const& c : cases) {
        Build(FourCues, c.flags, [&](Lumadex::CuelistOptions& options) { options.chaseCrossfade = c.crossfade; });
        EXPECT_EQ(list_->NewPartTimer(GoTime, 1, FADE_RELEASE, 0)->m_masterRate, c.releaseRate) << c.name;
        // The crossfade touches release timers; a timer for an in fade keeps rate 1 in the same
        // chase.
        EXPECT_EQ(list_->NewPartTimer(GoTime, 1, FADE_IN, 0)->m_masterRate, 0x10000) << c.name;
        ASSERT_TRUE(list_->GoCom(Go(1, 1)));
        // The first pause repeats the go's number 1 and is refused, the second with 2 is taken.
        // The chase that releases on stop then has no current cue and is not paused either.
        ASSERT_TRUE(list_->PauseCom(Timed(15, 1)));
        EXPECT_FALSE(list_->m_status & PlayBack::StatusPaused) << c.name << ": not newer";
        ASSERT_TRUE(list_->PauseCom(Timed(15, 2)));
        EXPECT_EQ(list_->m_cueId == PlayBackList::NoCue, c.pauseReleases) << c.name;
        EXPECT_EQ(bool(list_->m_status & PlayBack::StatusPaused), !c.pauseReleases) << c.name;
        TearDownShow();
    }
}

TEST_F(PlayBackListTest, TheFaderFeedbackNeedsIntensity)
{
    for (bool const intensity : {true, false}) {
        Build(FourCues);
        list_->m_hasIntensity = intensity;
        list_->RefreshFeedback();
        EXPECT_EQ(bool(list_->m_feedbackFlags & 0x100), intensity);
        list_->m_faderLevel = 0;
        // The flags are cleared by hand, since the bit from the call before would otherwise still
        // stand and hide what this refresh does.
        list_->m_feedbackFlags = 0;
        list_->RefreshFeedback();
        EXPECT_FALSE(list_->m_feedbackFlags & 0x100) << "a fader at zero";
        TearDownShow();
    }
}

TEST_F(PlayBackListTest, DeactivatingAnIdleHtpListReleasesWhatItActivated)
{
    Build({{1, 0xFFFF}}, PlayBackList::FlagHtp);
    Timed_PlayMessage activate = Timed(21, 0, 0);
    // Here the activation names its cue. The list itself has no current cue, so the deactivation
    // has to release what the activation played, with a time of 0.
    activate.data = 1;
    ASSERT_TRUE(list_->ActivateCom(activate));
    RunTo(GoTime + 40);
    EXPECT_EQ(Level(1), 0xFFFFu);
    EXPECT_TRUE(list_->m_activated);
    ASSERT_TRUE(list_->DeactivateCom(Timed(22, 0, 0, GoTime + 40), PlayBack::NoItem));
    EXPECT_FALSE(list_->m_activated);
    EXPECT_EQ(list_->m_standbyCueId, PlayBackList::NoCue);
    RunTo(GoTime + 100);
    EXPECT_EQ(Level(1), 0u);
}

// A forward link sends the go on to its destination out of list order: a
// jump to its tracked state, and no loop is kept.
TEST_F(PlayBackListTest, AGoToAForwardLinkJumpsToItsDestination)
{
    // The last value of cue 2 is its link to cue 4. Cue 4 names fixture 3 alone, so fixture 2 at
    // full can come from nothing but cue 3, which the link skips and the jump takes in.
    Build({{1, 0xFFFF}, {2, 0, 0, 0, 0, false, 4}, {2, 0xFFFF}, {3, 0xFFFF}});
    ASSERT_TRUE(list_->GoCom(Go(2, 1)));
    RunTo(GoTime + 40);
    EXPECT_EQ(list_->m_cueId, 4u);
    EXPECT_EQ(Level(3), 0xFFFFu);
    EXPECT_EQ(Level(2), 0xFFFFu) << "cue 3 tracks into cue 4";
    EXPECT_TRUE(list_->m_loops.empty());
    EXPECT_FALSE(list_->m_status & PlayBackList::StatusLooping);
}

TEST_F(PlayBackListTest, TheNextCueFollowsLinksAndWraps)
{
    Build({{1, 0xFFFF}, {2, 0, 0, 0, 0, false, 4}, {2, 0xFFFF}, {3, 0xFFFF}});
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // Stepping on from a link's destination does not wrap, so asking from cue 1 gives no cue.
    // Asking from cue 4 itself wraps to the first.
    EXPECT_EQ(list_->GetNextCueId(1), PlayBackList::NoCue) << "the link leads to 4, the last, and one further is none";
    EXPECT_EQ(list_->GetNextCueId(3), 4u);
    EXPECT_EQ(list_->GetNextCueId(4), 1u) << "wrapping";
}

TEST_F(PlayBackListTest, ASyncResponseSnapsToTheConsolesCue)
{
    Build(FourCues);
    SyncResponse_PlayMessage response(list_->m_guid);
    response.command = 23;
    // The playback is fresh and takes the response whatever its number. The go after it stores 5,
    // so the second response with 4 is behind and is dropped, though it too returns true.
    response.sequence_number = 0;
    response.currentCueId = 2;
    ASSERT_TRUE(list_->SyncResponseCom(response));
    RunTo(GoTime + 40);
    EXPECT_EQ(list_->m_cueId, 2u);
    EXPECT_EQ(Level(1), 0xFFFFu) << "the tracked state of cue 2";
    EXPECT_EQ(Level(2), 0xFFFFu);
    ASSERT_TRUE(list_->GoCom(Go(3, 5)));
    response.currentCueId = 1;
    response.sequence_number = 4;
    ASSERT_TRUE(list_->SyncResponseCom(response));
    EXPECT_EQ(list_->m_cueId, 3u) << "an older response";
}

TEST_F(PlayBackListTest, AGoAfterAMarkKeepsTheMarkedPlayelsAndTurnsTheMarkTimersIn)
{
    Build(FourCues);
    // This timer stands for one that a mark has made. The first GoLook places the playel on it,
    // and the second one, with its last argument true, is the go that comes after the mark.
    PartTimerKey const mark(list_->NewPartTimer(GoTime, 1, FADE_MARK, 0));
    Lumadex::ResLook look;
    list_->ResolveWithMasking(look, testsupport::PackOf({Element(1, DimmerFunc, 0xFFFF, 0)}));
    list_->GoLook(look, GoTime, mark.get(), mark.get(), mark.get(), 1, false, 0, false, false);
    ASSERT_EQ(Playels(1).size(), 1u);
    Playel* const marked = Playels(1)[0];
    // The flag is set by hand because the look is played directly and not by the marking of a
    // fixture. It is what the second GoLook recognises the playel by.
    marked->m_flags |= Playel::FlagMarkTimer;
    PartTimerKey const in(list_->NewPartTimer(GoTime, 1, FADE_IN, 0));
    list_->GoLook(look, GoTime, in.get(), in.get(), in.get(), 1, false, 0, false, true);
    ASSERT_EQ(Playels(1).size(), 1u) << "no second playel";
    EXPECT_EQ(Playels(1)[0], marked);
    EXPECT_FALSE(marked->Has(Playel::FlagMarkTimer));
    // The timer object itself changes its type, so the playel stays on the timer it has and its
    // progress is kept.
    EXPECT_EQ(mark->m_fadeType, FADE_IN);
}

TEST_F(PlayBackListTest, AnUpdateRereadsTheOptionsAndChangesTheRunningRate)
{
    Build(FourCues);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // Some way into the cue's fade, whose progress the change must keep.
    RunTo(GoTime + 400);
    PartTimer const* const running = TimerOf(FADE_IN, 1);
    ASSERT_NE(running, nullptr);
    std::int32_t const before = running->m_position;
    ASSERT_GT(before, 0);
    // The stored cuelist is reached through a const reference, so the change is made on a copy
    // that then takes its place in the array. The playback learns of it at the call to Update.
    Comm::ArrayRef const lists = show->Show().Array(Lumadex::CUELIST_ID_SPACE);
    Comm::ConstObjectRef<Lumadex::Cuelist> const current(lists->GetObject(ListId, throw_off));
    auto* changed = new Lumadex::Cuelist(*current);
    changed->options.priority = 5;
    changed->options.cuelistRate = 0x8000;
    changed->options.flags = PlayBackList::FlagCueOnly;
    changed->SetSequence(current->GetSequence());
    changed->SetVersion(current->GetVersion());
    ASSERT_TRUE(lists->UpdateObject(ListId, Comm::ObjectRef<Comm::Object>(changed), throw_off));
    list_->Update(object);
    EXPECT_EQ(list_->m_priority, 105);
    EXPECT_EQ(list_->m_rate, 0x8000);
    EXPECT_EQ(list_->m_flags & PlayBackList::FlagCueOnly, PlayBackList::FlagCueOnly);
    PartTimer const* const in = TimerOf(FADE_IN, 1);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->m_masterRate, 0x8000) << "the running cue's timer takes the rate";
    // The frame has the same time as the one before the update, so no time passes and the position
    // must not move; a change of rate that recomputed it from the start would give about half.
    Frame(GoTime + 400);
    EXPECT_EQ(in->m_position, before) << "the fade goes on from where it was";
    RunTo(GoTime + 800);
    // The position was about 400; 400 ms more at rate 0.5 add 200, which is half of it, and it
    // comes to about 600.
    EXPECT_NEAR(in->m_position, before + before / 2, 2) << "at half its pace";
}

// User kind 9 groups the pan: an additive mask plays only its functions,
// a subtractive one all but them (a masked value becomes a release).
TEST_F(PlayBackListTest, TheMaskingPlaysTheFunctionsOfItsKinds)
{
    // The hook is set before Build, so kind 9 is in the show when the list first reads its masking
    // options.
    moreShow = [](merrowtest::EngineShow& s) {
        auto* pan = new Lumadex::UserKind;
        pan->m_funcIds = {Lumadex::FuncId(PanFunc)};
        s.Show().Store(Lumadex::UserKind::ArrayId, 9, pan);
    };
    struct Case {
        Lumadex::MaskingMode mode;
        bool dimmer;
        bool pan;
    };
    for (Case const c : {Case{Lumadex::Additive, false, true}, Case{Lumadex::Subtractive, true, false},
                         Case{Lumadex::Disabled, true, true}}) {
        Build({{1, 0xFFFF, 0, 0, 0, true}}, 0, [&](Lumadex::CuelistOptions& options) {
            options.maskingOptions = Lumadex::MaskingOptions(c.mode, {Lumadex::UserKindId(9)});
        });
        // The set holds the functions of the named kinds whatever the mode, even when masking is
        // disabled; the mode decides later how the set is used.
        EXPECT_EQ(list_->m_maskedFunctions, Lumadex::FuncIdSet{Lumadex::FuncId(PanFunc)});
        ASSERT_TRUE(list_->GoCom(Go(1, 1)));
        bool dimmer = false, pan = false;
        // What was played is read from the playels on the fixture: parameter 0 is the intensity
        // and parameter 1 the pan, which the sixth value of the cue adds.
        for (Playel const* p : Playels(1)) {
            dimmer = dimmer || p->m_paramIdx == 0;
            pan = pan || p->m_paramIdx == 1;
        }
        EXPECT_EQ(dimmer, c.dimmer) << c.mode;
        EXPECT_EQ(pan, c.pan) << c.mode;
    }
}

// A kind whose functions change, or other kinds named, reach the masked
// functions at the next update, which plays the look again at the next
// assert; an unchanged set leaves the look alone.
TEST_F(PlayBackListTest, AnUpdateTakesTheKindsFunctionsAgain)
{
    moreShow = [](merrowtest::EngineShow& s) {
        auto* pan = new Lumadex::UserKind;
        pan->m_funcIds = {Lumadex::FuncId(PanFunc)};
        s.Show().Store(Lumadex::UserKind::ArrayId, 9, pan);
    };
    Build(FourCues, 0, [](Lumadex::CuelistOptions& options) {
        options.maskingOptions = Lumadex::MaskingOptions(Lumadex::Subtractive, {Lumadex::UserKindId(9)});
    });
    list_->Update(object);
    EXPECT_FALSE(list_->m_lookChanged) << "nothing changed";
    Replace<Lumadex::UserKind>(Lumadex::UserKind::ArrayId, 9, [](Lumadex::UserKind& kind) {
        kind.m_funcIds = {Lumadex::FuncId(PanFunc), Lumadex::FuncId(DimmerFunc)};
    });
    list_->Update(object);
    EXPECT_EQ(list_->m_maskedFunctions, (Lumadex::FuncIdSet{Lumadex::FuncId(PanFunc), Lumadex::FuncId(DimmerFunc)}));
    EXPECT_TRUE(list_->m_lookChanged);
    // The mark of the change is taken back by hand, so that the next update has to set it again by
    // itself.
    list_->m_lookChanged = false;
    Edit<Lumadex::Cuelist>(Lumadex::CUELIST_ID_SPACE, ListId, [](Lumadex::Cuelist& list) {
        // A kind that is not in the show adds no functions, so the set goes from two functions to
        // none, and that counts as a change.
        list.options.maskingOptions.SetKindIds({Lumadex::UserKindId(10)});
    });
    list_->Update(object);
    EXPECT_TRUE(list_->m_maskedFunctions.empty()) << "kind 10 does not exist";
    EXPECT_TRUE(list_->m_lookChanged);
}

// The masters of a positional control playback stand for the options'
// rates: (value + modifier) x scale, truncated; on an update a changed
// one goes through the rate handlers as a message would.
TEST_F(PlayBackListTest, APositionalPlaybacksMastersGiveTheRates)
{
    // A static can be read by the lambda without a capture, and the test can change the masters
    // after the hook is installed.
    static Boss::PositionalRates given;
    // By the rule above, the rate is (0x20000 + 0x8000) x 0.5 = 0x14000, the effect rate 0x10000 x
    // 3 = 0x30000, and the effect size (0x18000 - 0x8000) x 1 = 0x10000.
    given = {{0x20000, 0x8000, 0.5f}, {0x10000, 0, 3.0f}, {0x18000, -0x8000, 1.0f}};
    Boss::ControlHooks hooks;
    hooks.positionalRates = [](cloud::Object const&, Boss::PositionalRates& rates) {
        rates = given;
        return true;
    };
    // SetControlHooks returns the hooks it replaces. Keeping them in an object puts them back even
    // when an assertion leaves the test early, so later tests do not see this hook.
    struct Restore {
        Boss::ControlHooks before;
        ~Restore() { Boss::SetControlHooks(before); }
    } const restore{Boss::SetControlHooks(hooks)};
    // The option's rate differs from the 0x14000 of the masters, so it is plain which of them won.
    Build(FourCues, 0, [](Lumadex::CuelistOptions& options) { options.cuelistRate = 0x8000; });
    EXPECT_EQ(list_->m_rate, 0x14000);
    EXPECT_EQ(list_->m_fxRate, 0x30000);
    EXPECT_EQ(list_->m_fxSize, 0x10000);
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    given.rate = {0x10000, 0, 1.0f};
    list_->Update(object);
    EXPECT_EQ(list_->m_rate, 0x10000);
    PartTimer const* const in = TimerOf(FADE_IN, 1);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->m_masterRate, 0x10000) << "the running cue's timer takes it";
    Boss::SetControlHooks(restore.before);
    list_->Update(object);
    EXPECT_EQ(list_->m_rate, 0x8000) << "without the hook, the options' rate";
}

// A link with a wait leads past cue 3 to cue 4: out of list order, so
// the trigger jumps to cue 4's tracked state (cue 3's fixture comes up),
// unless the list always goes.
TEST_F(PlayBackListTest, ATriggeredCueOutOfOrderIsJumpedToUnlessTheListAlwaysGoes)
{
    for (bool const alwaysGo : {false, true}) {
        SCOPED_TRACE(alwaysGo ? "always go" : "jump");
        Build({{1, 0xFFFF}, {2, 0, 0, 1, 500, false, 4}, {2, 0xFFFF}, {3, 0xFFFF}},
              alwaysGo ? PlayBackList::FlagAlwaysGo : 0);
        ASSERT_TRUE(list_->GoCom(Go(1, 1)));
        // The wait ends at 500, and the run goes two frames beyond it.
        RunTo(GoTime + 540);
        EXPECT_EQ(list_->m_cueId, 4u);
        EXPECT_EQ(Level(3), 0xFFFFu);
        // Cue 3 is what brings fixture 2 up. The jump takes its state in, while the plain go plays
        // cue 4's own values and leaves the fixture at 0.
        EXPECT_EQ(Level(2), alwaysGo ? 0u : 0xFFFFu);
        TearDownShow();
    }
}

TEST_F(PlayBackListTest, AValueWithItsReplaceBitReleasesTheLayersOfItsParameter)
{
    for (bool const replace : {false, true}) {
        Build(FourCues);
        // The flag is declared outside the inner block and lives until after TearDownShow, because
        // without the replace bit the playel is still on the device at that point and refers to
        // it.
        bool released = false;
        auto* const layered = new LayeredPlayel(released);
        layered->m_paramIdx = 0;
        Device(1).AddPlayel(*layered, *list_);
        {
            PartTimerKey const in(list_->NewPartTimer(GoTime, 5, FADE_IN, 0));
            Lumadex::Lkel element = Element(1, DimmerFunc, 0x8000, 0);
            element.SetSetting(Lumadex::Lkel::Value::ReleaseFx, replace ? 1 : 0);
            Lumadex::ResLook look;
            list_->ResolveWithMasking(look, testsupport::PackOf({element}));
            list_->GoLook(look, GoTime, in.get(), in.get(), in.get(), 5, false, 0, false, false);
        }
        EXPECT_EQ(released, replace);
        // The look adds one playel in either pass. The layered one stays beside it without the
        // bit, which makes two, and has deleted itself with it.
        EXPECT_EQ(Playels(1).size(), replace ? 1u : 2u);
        TearDownShow();
    }
}

TEST_F(PlayBackListTest, AGoThatCannotReadItsCueLogsOneError)
{
    Build(FourCues);
    // The recorder starts after Build, so the count covers this go alone.
    testsupport::ScopedLogRecorder log;
    EXPECT_TRUE(list_->GoCom(Go(9, 1)));
    std::size_t errors = 0;
    for (testsupport::LogRecord const& r : log->Records())
        if (r.severity == Os::Log::Error)
            ++errors;
    EXPECT_EQ(errors, 1u);
    EXPECT_TRUE(list_->GoCom(Go(1, 2))) << "the next go plays";
    EXPECT_EQ(list_->m_cueId, 1u);
}

TEST_F(PlayBackListTest, ATriggerThatKeepsFailingIsDroppedWithAWarning)
{
    Build({{1, 0xFFFF}, {2, 0xFFFF, 0, 1, 100}});
    ASSERT_TRUE(list_->GoCom(Go(1, 1)));
    // Cue 2 gone from the show after its trigger was armed.
    ASSERT_TRUE(show->Show().Array(Lumadex::CUE_ID_SPACE)->RemoveObject(2, throw_off));
    testsupport::ScopedLogRecorder log;
    std::uint32_t t = GoTime;
    // The wait of 100 ms is reached in frame 5, as 5 x 20 = 100. From there to the last frame are
    // MaxTriggerRetries + 1 tries: the first one and all the retries.
    for (unsigned frame = 0; frame <= PlayBackList::MaxTriggerRetries + 5; ++frame, t += 20)
        Frame(t);
    EXPECT_EQ(list_->m_pAutomaticCueTimer, nullptr);
    std::size_t warnings = 0;
    for (testsupport::LogRecord const& r : log->Records())
        if (r.severity == Os::Log::Warning && r.text.find("kept failing") != std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(list_->m_cueId, 1u);
}

// Two engine playbacks of one cuelist, as two engine nodes run them, on a
// LAN framework in a namespace of the test's own: the console's gos and the
// sync go of the engine that triggers go by multicast to the play group,
// and each engine takes what it hears.
class PlayBackListLanTest : public PlayBackListTest {
protected:
    static constexpr std::uint16_t Port = 6686;

    using Frames = std::vector<std::vector<std::uint8_t>>;
    // A frame off the network starts with the message header. That is skipped, and the rest is
    // read as a stored object, with the type code telling which message class to make.
    static std::unique_ptr<PlayMessage> Decode(std::vector<std::uint8_t> const& frame)
    {
        testsupport::ByteStream in(std::vector<std::uint8_t>(frame.begin() + ZubNet::Message::HeaderSize, frame.end()));
        return std::unique_ptr<PlayMessage>(static_cast<PlayMessage*>(xtti::load_object(in, PlayMessage::TypeCode)));
    }
};

TEST_F(PlayBackListLanTest, TwoEnginesTakeTheSameGosAndStayInStep)
{
    // The returned text is empty unless the namespace could not be had; in that case the test is
    // skipped at the end and does not fail.
    std::string const error = testsupport::RunInNetNamespace([&] {
        ASSERT_TRUE(ZubNet::Get()->Initialize(Port));
        Build({{1, 0xFFFF}, {2, 0xFFFF, 0, 1, 3000}, {3, 0xFFFF}});
        // The second playback is made from the same values as the fixture's own, so both have one
        // guid and one message addresses both.
        qor::counted_ref<PlayBack> const other(
            new PlayBackList(merrowtest::Replicated(Lumadex::PlayBackType_List, 7, 2, ListId)));
        auto& b = static_cast<PlayBackList&>(*other);
        PlayBackList& a = *list_;
        ASSERT_EQ(a.m_guid, b.m_guid);
        testsupport::GroupSocket group(ZubNet::Framework::MulticastBase(Port) + PlayMessage::GroupOffset, Port);
        // Keeps the gos, command 2, out of what the group carries and checks their number at once,
        // so that a go too many fails as well as a missing one.
        auto const hear = [&](std::size_t count) {
            std::vector<std::unique_ptr<PlayMessage>> heard;
            for (auto const& frame : group.Take(PlayMessage::MessageType, 8, 300)) {
                std::unique_ptr<PlayMessage> message = Decode(frame);
                if (message && message->command == 2)
                    heard.push_back(std::move(message));
            }
            EXPECT_EQ(heard.size(), count);
            return heard;
        };

        GoCue_PlayMessage go = Go(1, 1);
        ASSERT_TRUE(go.Tx(true));
        for (auto const& message : hear(1)) {
            EXPECT_TRUE(a.Process(*message));
            EXPECT_TRUE(b.Process(*message));
        }
        ASSERT_EQ(a.m_cueId, 1u);
        ASSERT_EQ(b.m_cueId, 1u);

        // Engine a reaches the wait first and tells b, which has not run
        // its frame yet.
        boss.boss.m_now = GoTime + 3000;
        // Only engine a runs its timers here. Engine b has the same trigger armed and still stands
        // on cue 1 when the sync go reaches it.
        a.RefreshTimers(GoTime + 3000);
        EXPECT_EQ(a.m_cueId, 2u);
        std::vector<std::unique_ptr<PlayMessage>> const sync = hear(1);
        ASSERT_EQ(sync.size(), 1u);
        auto const& syncGo = static_cast<GoCue_PlayMessage const&>(*sync[0]);
        EXPECT_EQ(syncGo.cueId, 2u);
        EXPECT_EQ(syncGo.prevCueId, 1u);
        EXPECT_EQ(syncGo.flags, PlayBackList::GoPrepareNext);
        // The triggering engine moves the sequence on by one from the console's 1 and sends the
        // new number, which is what keeps both engines on one count.
        EXPECT_EQ(std::uint32_t(syncGo.sequence_number), 2u);
        EXPECT_TRUE(b.Process(syncGo));
        // Engine a already stores 2, so the echo of its own go is not newer and does not play the
        // cue a second time.
        EXPECT_TRUE(a.Process(syncGo)) << "its own sync go comes back to it";
        // Engine b reaches the same moment after taking the go. It is on cue 2 already, so its own
        // wait must neither move it on nor send another go.
        b.RefreshTimers(GoTime + 3000);
        EXPECT_EQ(b.m_cueId, 2u);
        EXPECT_EQ(std::uint32_t(b.m_sequence), std::uint32_t(a.m_sequence));
        EXPECT_TRUE(group.Take(PlayMessage::MessageType, 1, 200).empty()) << "b triggered nothing itself";

        GoCue_PlayMessage next = Go(3, 3, 0x22, GoTime + 4000);
        // Both engines stand on cue 2, so naming it as the previous cue makes this a plain go for
        // both and not a jump.
        next.prevCueId = 2;
        ASSERT_TRUE(next.Tx(true));
        for (auto const& message : hear(1)) {
            EXPECT_TRUE(a.Process(*message));
            EXPECT_TRUE(b.Process(*message));
        }
        EXPECT_EQ(a.m_cueId, 3u);
        EXPECT_EQ(b.m_cueId, 3u);
        EXPECT_EQ(a.m_prevCueId, b.m_prevCueId);
        TearDownShow();
        ZubNet::Get()->Shutdown();
    });
    if (!error.empty())
        GTEST_SKIP() << "needs a network namespace of its own: " << error;
}

// Both engines see the current cue deleted from the show: the one that
// comes to it first jumps back and tells the other, which takes the jump
// from its own view of the show, not from the message, so that both stand
// on the cue before it with one sequence number.
TEST_F(PlayBackListLanTest, BothEnginesFollowADeletedCurrentCue)
{
    std::string const error = testsupport::RunInNetNamespace([&] {
        ASSERT_TRUE(ZubNet::Get()->Initialize(Port));
        Build({{1, 0xFFFF}, {2, 0xFFFF}, {3, 0xFFFF}});
        qor::counted_ref<PlayBack> const other(
            new PlayBackList(merrowtest::Replicated(Lumadex::PlayBackType_List, 7, 2, ListId)));
        auto& b = static_cast<PlayBackList&>(*other);
        PlayBackList& a = *list_;
        testsupport::GroupSocket group(ZubNet::Framework::MulticastBase(Port) + PlayMessage::GroupOffset, Port);
        // Collects the jumps, command 3, and leaves out whatever else arrives on the group.
        auto const jumps = [&] {
            std::vector<std::unique_ptr<PlayMessage>> heard;
            for (auto const& frame : group.Take(PlayMessage::MessageType, 1, 300))
                if (std::unique_ptr<PlayMessage> message = Decode(frame); message && message->command == 3)
                    heard.push_back(std::move(message));
            return heard;
        };
        // The gos are handed to the engines directly and not sent, and both engines reach cue 2
        // with sequence number 2 before the cue is deleted.
        for (PlayBackList* engine : {&a, &b}) {
            ASSERT_TRUE(engine->GoCom(Go(1, 1)));
            GoCue_PlayMessage go = Go(2, 2);
            go.prevCueId = 1;
            ASSERT_TRUE(engine->GoCom(go));
        }
        Delete(2);

        a.CheckItemUpdate(23, 2);
        EXPECT_EQ(a.m_cueId, 1u);
        std::vector<std::unique_ptr<PlayMessage>> const fromA = jumps();
        ASSERT_EQ(fromA.size(), 1u);
        auto const& jump = static_cast<GoCue_PlayMessage const&>(*fromA[0]);
        EXPECT_EQ(jump.cueId, 1u);
        EXPECT_EQ(jump.prevCueId, 2u);
        EXPECT_TRUE(b.Process(jump));
        // The message leads from cue 2 back to cue 1, and a command from another engine has to
        // lead forward. Engine b stays on the deleted cue until its own check finds it gone.
        EXPECT_EQ(b.m_cueId, 2u) << "a jump back from another engine is not taken";

        b.CheckItemUpdate(23, 2);
        EXPECT_EQ(b.m_cueId, 1u);
        std::vector<std::unique_ptr<PlayMessage>> const fromB = jumps();
        ASSERT_EQ(fromB.size(), 1u);
        // Engine a has made the jump already and stands on cue 1; the jump from b must leave it
        // there. The equal sequence numbers show that the next console go will be judged alike by
        // both.
        EXPECT_TRUE(a.Process(*fromB[0]));
        EXPECT_EQ(a.m_cueId, 1u);
        EXPECT_EQ(std::uint32_t(a.m_sequence), std::uint32_t(b.m_sequence));
        TearDownShow();
        ZubNet::Get()->Shutdown();
    });
    if (!error.empty())
        GTEST_SKIP() << "needs a network namespace of its own: " << error;
}

} // namespace
