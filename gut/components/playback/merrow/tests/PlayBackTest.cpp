/*
 * Drives a playback through Process, Update, the automatic cue timer calls and the refreshes, and
 * compares the fields they leave behind. A message test sets the boss's frame time where it
 * matters, builds a message with the playback's own id, a command code and a time stamp, and hands
 * it to Process. The playback under test notes each timer as it is made, since one that nobody
 * takes is gone from its list when Process returns. Where a timer's position or offset matters,
 * the test holds the timer with a use of its own.
 */
#include "playback/merrow/playback.h"

#include "playback/merrow/tests/EngineFixture.h"

#include "playback/ferrel/playmessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <typeinfo>
#include <vector>

namespace {

using merrowtest::Replicated;

// Notes every timer the handlers make, as the look playback will take them.
class RecordingPlayBack : public PlayBack {
public:
    // Values copied when the timer is made, not a pointer to it: an untaken timer is dropped from
    // m_timers, so a pointer kept here could not be relied on.
    struct Made {
        FadeType type;
        std::uint32_t start;
        std::uint32_t length;
        std::int32_t masterRate;
    };
    using PlayBack::PlayBack;

    PartTimer* NewPartTimer(Os::TimeMs start, unsigned itemId, FadeType type, unsigned length) override
    {
        // The base makes the timer first, so the master rate noted is the one it gave the timer
        // and not a guess from the fade type.
        PartTimer* const timer = PlayBack::NewPartTimer(start, itemId, type, length);
        made.push_back(Made{type, start, length, timer->m_masterRate});
        return timer;
    }

    std::vector<Made> made;
};

class PlayBackTest : public ::testing::Test {
protected:
    cloud::Guid Guid() const { return playback.m_guid; }
    // Kind has to be the message type the command's handler expects; with another type Process
    // still returns true but drops the message. Fields other than command and xtime are left to
    // the test.
    template <class Kind>
    Kind Message(std::uint32_t command, std::uint32_t time)
    {
        Kind message(Guid());
        message.command = command;
        message.xtime = time;
        return message;
    }
    // A timer of the playback's own that stays: something holds it.
    PartTimer& HeldTimer(FadeType type, std::uint32_t start)
    {
        // This goes through the recording override as well, so a held timer also appears in made.
        // Without the use it would be dropped like any timer nobody takes.
        PartTimer* const timer = playback.NewPartTimer(start, PartTimer::NoItem, type, 0);
        timer->AddUse();
        return *timer;
    }

    // Members are built in this order and destroyed in reverse, so the clocks and the boss are
    // there for the playback's whole life.
    merrowtest::EngineClocks clocks;
    merrowtest::ScopedBoss boss;
    RecordingPlayBack playback{Replicated(Lumadex::PlayBackType_Editor, 21)};
};

TEST_F(PlayBackTest, ConstructionTakesTheReplicatedPlayback)
{
    // After type and serial come the item array, the item number and the priority. The number
    // arrives as 16 bits, so 0xFFFF has to turn into -1 and not into item 65535.
    auto const object = Replicated(Lumadex::PlayBackType_Editor, 40, 5, 0xFFFF, -1);
    PlayBack const made(object);
    EXPECT_EQ(made.m_guid.Serial(), 40u);
    EXPECT_EQ(made.m_priority, -1);
    EXPECT_EQ(made.m_itemArray, 5);
    EXPECT_EQ(made.m_itemNumber, -1) << "0xFFFF is none";
    EXPECT_EQ(made.m_type, Lumadex::PlayBackType_Editor);
    EXPECT_EQ(made.m_rate, 0x10000);
    EXPECT_EQ(made.m_faderLevel, 0x10000);
    EXPECT_EQ(made.m_maskingMode, 2);
    EXPECT_EQ(made.m_currentCue, -1);
    EXPECT_EQ(std::wstring(made.m_name.c_str()), std::wstring(object->Name().c_str()));
}

TEST_F(PlayBackTest, CreateMakesAnActivePlaybackOfGroupsAndMacros)
{
    struct Case {
        Lumadex::PlayBackType type;
        bool active;
    };
    Case const cases[] = {{Lumadex::PlayBackType_List, false}, {Lumadex::PlayBackType_Scene, false},
                          {Lumadex::PlayBackType_Group, true}, {Lumadex::PlayBackType_Editor, false},
                          {Lumadex::PlayBackType_Macro, true}, {Lumadex::PlayBackType_Batch, false}};
    for (Case const& c : cases) {
        qor::counted_ref<PlayBack> const made(PlayBack::Create(Replicated(c.type, 30)));
        // Create hands back the base type, so only the dynamic type tells whether an active
        // playback was made.
        EXPECT_EQ(dynamic_cast<PlayBackActive*>(made.get()) != nullptr, c.active) << c.type;
    }
}

TEST_F(PlayBackTest, CodesWithoutAHandlerAreRefusedAndChangeNothing)
{
    for (std::uint32_t const code : {0u, 2u, 3u, 4u, 5u, 18u, 19u, 20u, 25u, 29u, 1000u}) {
        auto const message = Message<Timed_PlayMessage>(code, 100);
        EXPECT_FALSE(playback.Process(message)) << code;
    }
    EXPECT_TRUE(playback.made.empty());
    EXPECT_EQ(playback.m_status, 0u);
    EXPECT_EQ(playback.m_rate, 0x10000);
    // The sync request is taken and does nothing else.
    EXPECT_TRUE(playback.Process(Message<PlayMessage>(17, 100)));
    // A message of the wrong kind for its code is dropped, not kept.
    EXPECT_TRUE(playback.Process(Message<Timed_PlayMessage>(14, 100)));
    // 14 is the fader move and wants a Fader_PlayMessage, so the timed message above must leave
    // the target at full, 0x10000.
    EXPECT_EQ(playback.m_faderTarget, 0x10000);
}

TEST_F(PlayBackTest, TheLateRule)
{
    struct Case {
        std::uint32_t fade;
        std::uint32_t late;
        std::uint32_t used;
    };
    // Lateness is taken off the fade, but a long fade keeps at least 500 ms: 2000 late by 1800
    // would leave 200 and gets 500, and 600 late by 200 gets 500 instead of 400. The 400 ms fade
    // has no such floor: late by 100 it keeps 300, late by 500 it is 0.
    Case const cases[] = {{2000, 300, 1700}, {2000, 1800, 500}, {400, 100, 300}, {400, 500, 0},
                          {2000, 2500, 500}, {600, 200, 500},   {2000, 0, 2000}, {0, 300, 0}};
    for (Case const& c : cases)
        EXPECT_EQ(PlayBack::LateFade(100000 + c.late, 100000, c.fade), c.used) << c.fade << "/" << c.late;
    // Early and across the wrap.
    EXPECT_EQ(PlayBack::LateFade(99000, 100000, 2000), 2000u);
    // The unsigned difference 0x100 - 0xFFFFFF00 is 0x200, so the message is 512 ms late and 2000
    // - 512 = 1488 remain. Comparing the two times directly would call it early and leave the fade
    // whole.
    EXPECT_EQ(PlayBack::LateFade(0x100, 0xFFFFFF00, 2000), 1488u);

    // A release 300 ms late fades 1700 ms, its timer from the message time.
    boss.boss.m_now = 5300;
    auto release = Message<Timed_PlayMessage>(7, 5000);
    release.fade = 2000;
    EXPECT_TRUE(playback.Process(release));
    ASSERT_EQ(playback.made.size(), 1u);
    EXPECT_EQ(playback.made[0].type, FADE_RELEASE);
    EXPECT_EQ(playback.made[0].start, 5000u);
    EXPECT_EQ(playback.made[0].length, 1700u);
    EXPECT_EQ(playback.made[0].masterRate, 0x10000) << "a release is never scaled";
    EXPECT_TRUE(playback.m_timers.empty()) << "nobody took it";
    EXPECT_EQ(playback.m_status, PlayBack::StatusReleased);
}

TEST_F(PlayBackTest, FaderSequenceNumbersAndRamps)
{
    boss.boss.m_now = 1000;
    auto move = Message<Fader_PlayMessage>(14, 990);
    // The first number taken sets the mark that the later moves and the sync are compared with.
    move.sequence_number = 10;
    move.value = 0x8000;
    move.time = 0;
    EXPECT_TRUE(playback.Process(move));
    EXPECT_EQ(playback.m_faderLevel, 0x8000) << "time 0: at once";

    move.sequence_number = 9;
    move.value = 0;
    EXPECT_TRUE(playback.Process(move));
    EXPECT_EQ(playback.m_faderTarget, 0x8000) << "an older number is ignored";

    move.sequence_number = 10;
    move.value = 0x10000;
    move.time = 1000;
    EXPECT_TRUE(playback.Process(move));
    EXPECT_EQ(playback.m_faderTarget, 0x10000) << "the same number is taken";
    // The message is stamped 990, yet the ramp starts at the frame time 1000, so it does not begin
    // with a jump for the 10 ms already gone.
    EXPECT_EQ(playback.m_faderStart, 1000u) << "stamped with the frame time";
    EXPECT_EQ(playback.m_faderEnd, 2000u);

    struct Step {
        std::uint32_t now;
        std::int32_t level;
    };
    // The ramp is linear from 0x8000 to 0x10000 over 1000 ms and rounds down: at 1999 it has added
    // 32768 * 999 / 1000 = 32735, or 0x7FDF, which gives 0xFFDF. Past the end it stays at the
    // target.
    for (Step const s : {Step{1000, 0x8000}, Step{1500, 0xC000}, Step{1999, 0xFFDF}, Step{2000, 0x10000},
                         Step{2001, 0x10000}, Step{9000, 0x10000}}) {
        playback.RefreshTimers(s.now);
        EXPECT_EQ(playback.m_faderLevel, s.level) << s.now;
    }

    // Across the wrap of the sequence numbers.
    move.sequence_number = 0xFFFFFFF0;
    move.value = 0;
    move.time = 0;
    EXPECT_TRUE(playback.Process(move));
    EXPECT_EQ(playback.m_faderLevel, 0x10000) << "0xFFFFFFF0 comes before 10";

    // A sync with the number last taken is refused, while a move with that number is accepted. An
    // accepted sync sets level and start value together and leaves start equal to end, so no ramp
    // is left to run.
    auto sync = Message<Fader_PlayMessage>(24, 990);
    sync.sequence_number = 10;
    sync.value = 0x2000;
    EXPECT_TRUE(playback.Process(sync));
    EXPECT_EQ(playback.m_faderLevel, 0x10000) << "a sync must be newer";
    sync.sequence_number = 11;
    EXPECT_TRUE(playback.Process(sync));
    EXPECT_EQ(playback.m_faderLevel, 0x2000);
    EXPECT_EQ(playback.m_faderFrom, 0x2000);
    EXPECT_EQ(playback.m_faderStart, playback.m_faderEnd);
}

TEST_F(PlayBackTest, RatesFromValueModifierAndScale)
{
    struct Case {
        std::int32_t value;
        std::int32_t modifier;
        float scale;
        std::int32_t rate;
    };
    // The rate is (value + modifier) * scale, cut toward zero and held within 32 bits: 3 * 0.5
    // gives 1 and -3 * 0.5 gives -1, where rounding down would give -2. The sum needs more than 32
    // bits, or twice 0x7FFFFFFF would wrap to a negative rate. A scale that is not a number counts
    // as 1.
    Case const cases[] = {
        {0x10000, 0, 0.5f, 0x8000},
        {0x10000, 0x8000, 1.0f, 0x18000},
        {0x10000, 0, 0.0f, 0},
        {-0x10000, 0, 0.75f, -0xC000},
        {0x10000, 0, std::numeric_limits<float>::quiet_NaN(), 0x10000},
        {0x10000, 0, 1e30f, std::numeric_limits<std::int32_t>::max()},
        {0x10000, 0, -1e30f, std::numeric_limits<std::int32_t>::min()},
        {0x7FFFFFFF, 0x7FFFFFFF, 1.0f, std::numeric_limits<std::int32_t>::max()},
        {3, 0, 0.5f, 1},
        {-3, 0, 0.5f, -1},
    };
    for (Case const& c : cases) {
        auto message = Message<Rate_PlayMessage>(8, 100);
        message.newRate = c.value;
        message.newRateMod = c.modifier;
        message.newScale = c.scale;
        EXPECT_TRUE(playback.Process(message));
        EXPECT_EQ(playback.m_rate, c.rate) << c.value << " " << c.modifier << " " << c.scale;
        // The same message goes to the effect rate (12) and the effect size (28), which must
        // follow the arithmetic of the playback rate.
        message.command = 12;
        EXPECT_TRUE(playback.Process(message));
        EXPECT_EQ(playback.m_fxRate, c.rate);
        message.command = 28;
        EXPECT_TRUE(playback.Process(message));
        EXPECT_EQ(playback.m_fxSize, c.rate);
    }
}

TEST_F(PlayBackTest, ARateChangeWhilePausedWaitsForTheResume)
{
    PartTimer& in = HeldTimer(FADE_IN, 0);
    PartTimer& release = HeldTimer(FADE_RELEASE, 0);
    EXPECT_EQ(release.m_masterRate, 0x10000);

    // At double rate the release timer keeps real time.
    auto rate = Message<Rate_PlayMessage>(8, 1000);
    rate.newRate = 0x20000;
    rate.newScale = 1.0f;
    EXPECT_TRUE(playback.Process(rate));
    playback.RefreshTimers(2000);
    // One second at normal rate and one at double make 1000 + 2000 = 3000, while the release timer
    // counts the plain 2000.
    EXPECT_NEAR(in.m_position, 3000, 1);
    EXPECT_EQ(release.m_position, 2000);

    EXPECT_TRUE(playback.Process(Message<Timed_PlayMessage>(15, 2000)));
    EXPECT_EQ(playback.m_status & PlayBack::StatusPaused, PlayBack::StatusPaused);
    rate.xtime = 2500;
    rate.newRate = 0x8000;
    EXPECT_TRUE(playback.Process(rate));
    EXPECT_EQ(in.m_masterRate, 0) << "no timer changes while paused";
    EXPECT_EQ(playback.m_rate, 0x8000);
    playback.RefreshTimers(4000);
    EXPECT_NEAR(in.m_position, 3000, 1);
    EXPECT_EQ(release.m_position, 2000) << "the pause stops the release too";

    // The resume runs every timer at the new rate, the release timer too.
    EXPECT_TRUE(playback.Process(Message<Timed_PlayMessage>(16, 4000)));
    EXPECT_EQ(playback.m_status, 0u);
    playback.RefreshTimers(6000);
    // Two seconds at half rate add 1000 to each timer: 3000 becomes 4000 and the release goes from
    // 2000 to 3000. Time spent paused adds nothing.
    EXPECT_NEAR(in.m_position, 4000, 2);
    EXPECT_NEAR(release.m_position, 3000, 2);
}

TEST_F(PlayBackTest, AManualReleaseTurnsTheSignOfLaterMoves)
{
    PartTimer& manual = HeldTimer(FADE_MANUAL, 0);
    // A timer moves by hand only while it stands still, so its rate is set to 0; the fade-in next
    // to it keeps running as the counterexample.
    manual.ChangeRate(0, 0);
    manual.m_length = PartTimer::ManualLength;
    PartTimer& running = HeldTimer(FADE_IN, 0);

    auto step = Message<Manual_PlayMessage>(10, 100);
    step.manual_delta = 20000;
    step.bPeristPartTimer = true;
    EXPECT_TRUE(playback.Process(step));
    EXPECT_EQ(manual.m_offset, 20000);
    EXPECT_TRUE(manual.m_persist);
    EXPECT_EQ(running.m_offset, 0) << "a running timer does not move by hand";

    // The two held timers were recorded too; clearing them leaves the manual release as the sole
    // entry to check.
    playback.made.clear();
    EXPECT_TRUE(playback.Process(Message<Manual_PlayMessage>(11, 200)));
    ASSERT_EQ(playback.made.size(), 1u);
    EXPECT_EQ(playback.made[0].type, FADE_MANUAL_RELEASE);
    EXPECT_EQ(playback.made[0].length, PartTimer::ManualLength);
    EXPECT_TRUE(playback.m_invertManual);

    step.manual_delta = 5000;
    EXPECT_TRUE(playback.Process(step));
    // With the sign turned, the step of 5000 is subtracted: 20000 - 5000 = 15000.
    EXPECT_EQ(manual.m_offset, 15000);
}

TEST_F(PlayBackTest, APriorityChangeAssertsAgainAtTheFrameTime)
{
    boss.boss.m_now = 7000;
    playback.Update(Replicated(Lumadex::PlayBackType_Editor, 21));
    EXPECT_TRUE(playback.made.empty()) << "same priority";
    playback.Update(Replicated(Lumadex::PlayBackType_Editor, 21, 2, 3, 120));
    ASSERT_EQ(playback.made.size(), 1u);
    EXPECT_EQ(playback.made[0].type, FADE_ASSERT);
    // An update carries no time stamp, so the assert starts at the frame time. The assert message
    // further down has one, and its timer starts at the stamped 7000 although the frame is at
    // 7300.
    EXPECT_EQ(playback.made[0].start, 7000u);
    EXPECT_EQ(playback.made[0].length, 0u);
    EXPECT_EQ(playback.m_priority, 120);
    EXPECT_TRUE(playback.m_timers.empty());

    // An assert stamped 300 ms ago.
    boss.boss.m_now = 7300;
    auto asserted = Message<Timed_PlayMessage>(6, 7000);
    asserted.fade = 2000;
    EXPECT_TRUE(playback.Process(asserted));
    ASSERT_EQ(playback.made.size(), 2u);
    EXPECT_EQ(playback.made[1].type, FADE_ASSERT);
    EXPECT_EQ(playback.made[1].start, 7000u);
}

TEST_F(PlayBackTest, TheAutomaticTimerHoldsOneUse)
{
    playback._SetupAutomaticCueTimer(100, 4, 3000);
    PartTimer* const first = playback.m_pAutomaticCueTimer;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_fadeType, FADE_AUTOMATIC);
    EXPECT_EQ(first->m_useCount, 1u);
    playback._SetupAutomaticCueTimer(200, 5, 1000);
    // The first pointer may still be read here because a timer without uses stays in m_timers
    // until the collation, which is also why the list holds two.
    EXPECT_EQ(first->m_useCount, 0u) << "dropped, left for the collation";
    EXPECT_EQ(playback.m_timers.size(), 2u);
    playback._ClearAutomaticTimer();
    EXPECT_EQ(playback.m_pAutomaticCueTimer, nullptr);
}

TEST_F(PlayBackTest, FeedbackFlagsFollowTheStatusAndTheFader)
{
    playback.m_status = PlayBack::StatusPaused | PlayBack::StatusReleased;
    playback.RefreshFeedback();
    EXPECT_EQ(playback.m_feedbackFlags, PlayBack::FeedbackPaused | PlayBack::FeedbackReleased);
    playback.ResetFeedback();
    EXPECT_EQ(playback.m_feedbackFlags, PlayBack::FeedbackReset);

    playback.m_status = 0;
    playback.m_faderTarget = 0;
    playback.m_faderLevel = 0x8000;
    playback.RefreshFeedback();
    EXPECT_TRUE(playback.m_feedbackFlags & PlayBack::FeedbackFaderMoving);
    playback.ResetFeedback();
    // The reset drops the flags taken from the status but keeps the moving flag while level and
    // target differ.
    EXPECT_EQ(playback.m_feedbackFlags, PlayBack::FeedbackReset | PlayBack::FeedbackFaderMoving);
    // At the target, but moved since the last refresh: one more refresh.
    playback.m_faderLevel = 0;
    playback.RefreshFeedback();
    EXPECT_TRUE(playback.m_feedbackFlags & PlayBack::FeedbackFaderMoving);
    playback.RefreshFeedback();
    EXPECT_FALSE(playback.m_feedbackFlags & PlayBack::FeedbackFaderMoving);

    pb::fb::ActiveFxTimerData entry{7, 12, 2, 500};
    playback.ModifyFxTimerFeedback(entry);
    entry.value = 600;
    // Only the value differs from the first call, so the entry already listed is changed in place
    // and the list does not grow.
    playback.ModifyFxTimerFeedback(entry);
    ASSERT_EQ(playback.m_fxTimerFeedback.size(), 1u);
    EXPECT_EQ(playback.m_fxTimerFeedback.front().value, 600u);
}

} // namespace
