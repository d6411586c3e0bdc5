// The positional playbacks in a running playback cloud of this machine's
// console: the rate, effect-rate and effect-size masters with their wheels,
// thrusters and scales, the messages a change sends (279 to the other
// consoles, the rate play message to the engines), go, halt and release,
// the manual and IPCB crossfades, the cue sequence, the stream form, and
// the engine's reads beside the wheels and the other consoles' changes.

#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback_messages.h"
#include "playback/playback/pb_surface.h"
#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "playback/vantor/playbacks/pb_scale_master.h"
#include "playback/vantor/tasks/pb_task_list.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"

#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::HostPlayback;
using testsupport::SentPlay;
using testsupport::SentRate;
using testsupport::StyleOf;
using testsupport::TaskOf;
using Bytes = std::vector<std::uint8_t>;

// Rates and sizes are fixed point with 16 fraction bits: Full is 100 %, 0x18000 is 150 %, and Max
// is the 2000 % at which wheels and thrusters stop.
constexpr std::int32_t Unit = pb::CPositionalPlayback::RateUnit;
constexpr std::int32_t Full = 0x10000;
constexpr std::int32_t Max = pb::CPositionalPlayback::MaxRate;

// A cuelist running as a chase: its rate shows as beats a minute.
class ChasePlayback : public HostPlayback {
public:
    // Built without a cloud group, on its own beside the host's playback; only the multiplier
    // differs, and that changes the grid to which the rate wheel snaps.
    ChasePlayback() : HostPlayback(nullptr, cloud::NoGroup) {}
    std::int32_t RateMultiplier() const override { return pb::CPositionalPlayback::ChaseMultiplier; }
};

// Builds a mapping with a single fader control. The crossfade, go and flash handlers take the
// fader's style from such a mapping, so the command passed here selects the branch under test.
Lumadex::ControlMapping MappingOf(Lumadex::PlayBackCommand fader)
{
    Lumadex::ControlMapping mapping(qor::gstring(L"mode"));
    mapping.controlDescriptors.push_back(new Lumadex::ControlDescriptor(Lumadex::PlayBackControl_FADER, fader));
    return mapping;
}

class PositionalPlaybackTest : public ::testing::Test {
protected:
    // What starting the host and creating the playback recorded is cleared last, so a test's
    // message counts begin at zero.
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        ASSERT_TRUE(m_host.Start());
        m_playback = m_host.NewPlayback(11);
        ASSERT_TRUE(m_playback.IsValid());
        m_host.ClearSent();
    }

    // Goes through DoTask with an empty mapping, as a control on the surface would, and hands back
    // its result code.
    int Run(pb::CPositionalPlayback& playback, std::uint32_t command, pb::ControlData& data)
    {
        return playback.DoTask(m_mapping, TaskOf(command), data);
    }
    // The command picks the target and the control is WHEEL1 throughout: 50 is the rate, 51 the
    // effect rate, 52 the effect size and 56 the effect-size scale.
    int Wheel(pb::CPositionalPlayback& playback, std::uint32_t command, std::int32_t delta)
    {
        pb::DeltaControlData data(Lumadex::PlayBackControl_WHEEL1, delta);
        return Run(playback, command, data);
    }
    // Command 17 serves the three masters; the mode inside the data chooses between rate (0),
    // effect rate (1) and effect size (2). A sensitivity of Full leaves the delta as it is.
    int Thrust(pb::CPositionalPlayback& playback, std::uint32_t mode, std::int32_t delta,
               std::int32_t sensitivity = Full)
    {
        pb::ModalDeltaControlData data(Lumadex::PlayBackControl_THRUSTER, delta, mode, sensitivity);
        return Run(playback, 17, data);
    }
    // Takes ownership of the message: the raw pointer goes straight into a shared pointer, so
    // callers pass a fresh object and never delete it. The result tells whether the playback
    // handled the message.
    static bool Apply(pb::CPositionalPlayback& playback, cloud::Message* message)
    {
        return playback.HandleMessage(cloud::HMessage<cloud::Message>(std::shared_ptr<cloud::Message>(message)));
    }

    // Declared ahead of the playback handle so that it outlives it on destruction.
    testsupport::ControlPlaybackHost m_host;
    cloud::HObject<HostPlayback> m_playback;
    Lumadex::ControlMapping m_mapping;
};

// +163 from 100 %: one step of 1/400, snapped up to the next quarter of a
// percent; the other consoles hear 279 and the engines the rate message,
// stamped 100 above the cue sequence.
TEST_F(PositionalPlaybackTest, ARateWheelStepSendsTheSnappedRateToConsolesAndEngines)
{
    HostPlayback& playback = *m_playback;
    EXPECT_EQ(Wheel(playback, 50, 163), 0);
    // 65536 + 163 = 65699. A quarter of a percent is 163.84, so 401 quarters are 65699.84, held as
    // 65700.
    EXPECT_EQ(playback.Rate(), 65700);
    std::vector<SentRate> const rates = m_host.Rates();
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].playback, playback.guid);
    // Four big-endian words: kind 0 for the rate, the value 0x000100A4 (65700), modifier 0, and
    // scale 1.0 as the float 0x3F800000.
    EXPECT_EQ(rates[0].body,
              (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xA4, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00}));
    std::vector<SentPlay> const sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].typeCode, Rate_PlayMessage::TypeCode);
    EXPECT_EQ(sent[0].command, 8u);
    EXPECT_EQ(sent[0].rate, 0x000100A4);
    EXPECT_EQ(sent[0].rateMod, 0);
    EXPECT_EQ(sent[0].scale, 1.0f);
    EXPECT_EQ(sent[0].rateId, 0xFFFFFFFFu);
    EXPECT_EQ(sent[0].sequence, 100u);
    EXPECT_EQ(static_cast<std::uint32_t>(playback.CueSequence()), 100u);

    // The effect masters send their own commands, in the same sequence.
    m_host.ClearSent();
    Wheel(playback, 51, 163);
    // Downwards, 65536 - 163 = 65373 lands on 399 quarters, which is 65372.16 and is held as
    // 65372.
    Wheel(playback, 52, -163);
    std::vector<SentPlay> const effects = m_host.Sent();
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0].command, 12u);
    EXPECT_EQ(effects[0].rate, 65700);
    // The cue sequence is shared by the three masters, so these two follow the rate's 100 with 200
    // and 300 instead of starting their own count.
    EXPECT_EQ(effects[0].sequence, 200u);
    EXPECT_EQ(effects[1].command, 28u);
    EXPECT_EQ(effects[1].rate, 65372);
    EXPECT_EQ(effects[1].sequence, 300u);
    std::vector<SentRate> const kinds = m_host.Rates();
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0].kind, 1u);
    EXPECT_EQ(kinds[1].kind, 2u);
}

TEST_F(PositionalPlaybackTest, WheelDeltasSnapToQuartersWithinTheClamps)
{
    // The start is set directly, the delta goes through the wheel, and expected is the raw
    // fixed-point master afterwards.
    struct Case {
        char const* name;
        bool chase;
        std::uint32_t command;
        std::int32_t start;
        std::int32_t delta;
        std::int32_t expected;
    };
    // Raw values lie a fraction off their quarters, so 65700 counts as whole quarter 401, while
    // 65701 is past it and goes on to 402 (65863.68, held as 65864). The chase's 65810 is 1/240 of
    // 100 % (273.07) added and rounded up. The largest delta added to 65536 would overflow 32
    // bits, yet has to end at the clamp.
    std::vector<Case> const cases = {
        {"+163 from 100 %", false, 50, Full, 163, 65700},
        {"-163 from 100 %", false, 50, Full, -163, 65372},
        {"a chase's +163 snaps to a half beat", true, 50, Full, 163, 65810},
        {"a chase's effect rate snaps in percent", true, 51, Full, 163, 65700},
        {"a delta below a step still moves one", false, 50, Full, 1, 65700},
        {"no delta on a whole quarter stays", false, 50, 65700, 0, 65700},
        {"no delta off a quarter snaps up", false, 50, 65701, 0, 65864},
        {"down at 0 stays 0", false, 50, 0, -163, 0},
        {"up at 2000 % stays there", false, 50, Max, 163, Max},
        {"a hostile delta up ends at 2000 %", false, 50, Full, std::numeric_limits<std::int32_t>::max(), Max},
        {"a hostile delta down ends at 0", false, 50, Full, std::numeric_limits<std::int32_t>::min(), 0},
        {"a hostile chase delta up", true, 50, Full, std::numeric_limits<std::int32_t>::max(), Max},
        {"effect size down hostile", false, 52, Full, std::numeric_limits<std::int32_t>::min(), 0},
    };
    // One chase serves all its cases; each case sets its own start value, so nothing carries over
    // from the one before.
    ChasePlayback chase;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        pb::CPositionalPlayback& playback = c.chase ? static_cast<pb::CPositionalPlayback&>(chase) : *m_playback;
        // Commands 50 to 52 become 0 to 2, which picks both the setter used for the start and the
        // getter read at the end.
        std::uint32_t const which = c.command - 50;
        // Using the setter for the start, and not a wheel, allows a value off the grid such as
        // 65701, which no wheel step would leave behind.
        auto const set = which == 0   ? &pb::CPositionalPlayback::SetRate
                         : which == 1 ? &pb::CPositionalPlayback::SetFxRate
                                      : &pb::CPositionalPlayback::SetFxSize;
        (playback.*set)(c.start, true, true, true, false);
        Wheel(playback, c.command, c.delta);
        std::int32_t const got = which == 0 ? playback.Rate() : which == 1 ? playback.FxRate() : playback.FxSize();
        EXPECT_EQ(got, c.expected);
    }
}

// Every rate a wheel reaches shows as a whole quarter of a percent, and the
// effective value counts: a thrust or a scale is folded into the new rate.
TEST_F(PositionalPlaybackTest, EveryRateAWheelReachesIsAQuarterPercent)
{
    HostPlayback& playback = *m_playback;
    // Steps, fractions of a step, zero and large jumps in both directions. Their signs are turned
    // in every third round, so the rate is approached from above and below.
    std::int32_t const deltas[] = {1, 163, 500, -7, 3000, -163, 0, 12345, -20000, 77};
    for (int round = 0; round < 20; ++round) {
        for (std::int32_t const delta : deltas) {
            Wheel(playback, 50, delta * (round % 3 == 0 ? -1 : 1));
            // Converts back to quarters: 65700 gives 401.001. The tolerance of 0.02 quarters is a
            // little over three raw units, enough for the rounding to a whole number but far less
            // than a step.
            double const quarters = static_cast<double>(playback.Rate()) * 100.0 / 65536.0 * 4.0;
            ASSERT_NEAR(quarters, std::round(quarters), 0.02) << playback.Rate();
        }
    }
    playback.SetRate(Full, true, true, true, false);
    playback.SetRateScale(2.0f, true, false);
    Wheel(playback, 50, 163);
    // 100 % at scale 2 counts as 131072. Adding 163 gives 131235, and the next quarter, 801, is
    // 131235.84, held as 131236 or 0x20000 + 164.
    EXPECT_EQ(playback.Rate(), 0x20000 + 164) << "200 % and a step, snapped";
    EXPECT_EQ(playback.RateScale(), 1.0f) << "the wheel drops the scale";
}

TEST_F(PositionalPlaybackTest, ThrustersMoveOnlyTheModifierWithinTheClamps)
{
    HostPlayback& playback = *m_playback;
    EXPECT_EQ(Thrust(playback, 0, 163), pb::CPlayback::ResultGoRefresh);
    EXPECT_EQ(playback.Rate(), Full) << "the master stays";
    // The sum of master and modifier is what snaps: 65536 + 163 goes to 65700, and the modifier
    // takes the 164 that the master does not.
    EXPECT_EQ(playback.RateMod(), 164);
    std::vector<SentRate> rates = m_host.Rates();
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].value, Full);
    EXPECT_EQ(rates[0].modifier, 164);
    ASSERT_EQ(m_host.Sent().size(), 1u);
    EXPECT_EQ(m_host.Sent()[0].rateMod, 164);

    // The sum is master plus modifier after the thrust; the clamps hold for this sum, so a thrust
    // to 0 from 100 % leaves a modifier of -65536.
    struct Case {
        char const* name;
        std::uint32_t mode;
        std::int32_t delta;
        std::int32_t sensitivity;
        std::int32_t sum;
    };
    // At half sensitivity 4 units count as 2, and with a unit of 163 that is 65862, snapped to
    // 65864: 2 above Full + 2 * Unit. The largest delta times 16 * Full needs about 51 bits, and
    // even scaled back it exceeds 32, so it must be clamped before it is narrowed.
    std::vector<Case> const cases = {
        {"below 0 leaves the sum at 0", 0, -50 * Full, Full, 0},
        {"above 2000 % stops there", 0, 50 * Full, Full, Max},
        {"the sensitivity scales the delta", 0, 4 * Unit, Full / 2, Full + 2 * Unit + 2},
        {"a hostile delta at a high sensitivity does not wrap", 0, std::numeric_limits<std::int32_t>::max(), 16 * Full,
         Max},
        {"and downwards", 0, std::numeric_limits<std::int32_t>::min(), 16 * Full, 0},
        {"effect rate", 1, 50 * Full, Full, Max},
        {"effect size", 2, -50 * Full, Full, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the master this way also has to drop the modifier the last case left. Otherwise
        // the sensitivity case would start from the 2000 % reached just before it.
        playback.SetRate(Full, true, true, true, false);
        playback.SetFxRate(Full, true, true, true, false);
        playback.SetFxSize(Full, true, true, true, false);
        EXPECT_EQ(Thrust(playback, c.mode, c.delta, c.sensitivity), pb::CPlayback::ResultGoRefresh);
        std::int32_t const sum = c.mode == 0   ? playback.Rate() + playback.RateMod()
                                 : c.mode == 1 ? playback.FxRate() + playback.FxRateMod()
                                               : playback.FxSize() + playback.FxSizeMod();
        EXPECT_EQ(sum, c.sum);
    }

    // Mode 3 is the console's: the playback does nothing.
    m_host.ClearSent();
    // Mode 3 is told apart from an unknown mode by its result, 1 against 0; neither changes a
    // master or sends anything.
    EXPECT_EQ(Thrust(playback, 3, 50 * Full), 1);
    EXPECT_EQ(Thrust(playback, 7, 50 * Full), 0);
    EXPECT_TRUE(m_host.Sent().empty());
    EXPECT_TRUE(m_host.Rates().empty());
}

// A reset drops modifier and scale and keeps the master; with nothing to
// drop, it sends nothing.
TEST_F(PositionalPlaybackTest, ResetsKeepTheMasterAndSendOnlyAChange)
{
    HostPlayback& playback = *m_playback;
    // Command 16 carries an absolute value, here the 100 % the rate already has, so there is no
    // change to announce. The direct call after it repeats this with the setter.
    pb::ValueControlData same(Lumadex::PlayBackControl_WHEEL1, Full);
    Run(playback, 16, same);
    playback.SetRate(Full, false, true, true, true);
    EXPECT_TRUE(m_host.Sent().empty());
    EXPECT_TRUE(m_host.Rates().empty());

    for (std::uint32_t which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        // The masters stand at 50 %, so a reset that went to 100 % instead of keeping the master
        // would show.
        playback.SetRate(0x8000, true, true, true, false);
        playback.SetFxRate(0x8000, true, true, true, false);
        playback.SetFxSize(0x8000, true, true, true, false);
        // The three masters get a modifier and a scale, so the checks can tell the one that was
        // reset from the two that must stay as they were.
        playback.SetRateMod(0x100, true, false);
        playback.SetFxRateMod(0x100, true, false);
        playback.SetFxSizeMod(0x100, true, false);
        playback.SetRateScale(2.0f, true, false);
        playback.SetFxRateScale(2.0f, true, false);
        playback.SetFxSizeScale(2.0f, true, false);
        m_host.ClearSent();
        pb::ButtonControlData key(Lumadex::PlayBackControl_CLICK);
        // Commands 57, 58 and 59 reset rate, effect rate and effect size.
        EXPECT_EQ(Run(playback, 57 + which, key), 0);
        std::int32_t const values[] = {playback.Rate(), playback.FxRate(), playback.FxSize()};
        std::int32_t const modifiers[] = {playback.RateMod(), playback.FxRateMod(), playback.FxSizeMod()};
        float const scales[] = {playback.RateScale(), playback.FxRateScale(), playback.FxSizeScale()};
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(values[i], 0x8000);
            EXPECT_EQ(modifiers[i], i == which ? 0 : 0x100);
            EXPECT_EQ(scales[i], i == which ? 1.0f : 2.0f);
        }
        std::vector<SentPlay> const sent = m_host.Sent();
        // Modifier and scale go in the same message: a reset that drops both still sends one.
        ASSERT_EQ(sent.size(), 1u);
        // In the order of the masters: 8 for the rate, 12 for the effect rate, 28 for the effect
        // size.
        static constexpr std::uint32_t commands[] = {8, 12, 28};
        EXPECT_EQ(sent[0].command, commands[which]);
    }
}

// The other consoles' 279 sets a master without echoing it to the engines;
// the chase crossfade is not this class's.
TEST_F(PositionalPlaybackTest, MessagesFromOtherConsolesSetTheMastersQuietly)
{
    HostPlayback& playback = *m_playback;
    // The arguments are kind, master, modifier and scale. They are taken as they come, unsnapped:
    // 0x18000 with -0x100 stays exactly that.
    EXPECT_TRUE(Apply(playback, new pb::PlaybackRateMsg(pb::PlaybackRateMsg::Rate, 0x18000, -0x100, 0.5f)));
    EXPECT_TRUE(Apply(playback, new pb::PlaybackRateMsg(pb::PlaybackRateMsg::EffectRate, 0x20000, 0x10, 2.0f)));
    EXPECT_TRUE(Apply(playback, new pb::PlaybackRateMsg(pb::PlaybackRateMsg::EffectSize, 0x4000, 0, 4.0f)));
    // The false result says the message was not handled, and the checks that follow show that none
    // of the masters took its 0x1234.
    EXPECT_FALSE(Apply(playback, new pb::PlaybackRateMsg(pb::PlaybackRateMsg::ChaseCrossfade, 0x1234, 0, 1.0f)));
    EXPECT_EQ(playback.Rate(), 0x18000);
    EXPECT_EQ(playback.RateMod(), -0x100);
    EXPECT_EQ(playback.RateScale(), 0.5f);
    EXPECT_EQ(playback.FxRate(), 0x20000);
    EXPECT_EQ(playback.FxRateMod(), 0x10);
    EXPECT_EQ(playback.FxRateScale(), 2.0f);
    EXPECT_EQ(playback.FxSize(), 0x4000);
    EXPECT_EQ(playback.FxSizeScale(), 4.0f);
    // A copy that sent again what it received would set the consoles answering each other, so both
    // records must stay empty.
    EXPECT_TRUE(m_host.Sent().empty());
    EXPECT_TRUE(m_host.Rates().empty());

    // The value is read as a flag: 7 switches it on as 1 would, and 0 switches it off.
    EXPECT_TRUE(Apply(playback, new pb::PlaybackSetValueMsg(pb::CPositionalPlayback::ValueRememberScales, 7)));
    EXPECT_TRUE(playback.RememberScales());
    EXPECT_TRUE(Apply(playback, new pb::PlaybackSetValueMsg(pb::CPositionalPlayback::ValueRememberScales, 0)));
    EXPECT_FALSE(playback.RememberScales());
}

TEST_F(PositionalPlaybackTest, ReleaseFlagsBecomeTimedFlags)
{
    HostPlayback& playback = *m_playback;
    struct Case {
        std::uint32_t flags;
        std::uint32_t timed;
    };
    // Flag 1 decides the timed 2 by its absence and flag 2 adds the timed 4. So 0 gives 2, 1 gives
    // 0, 2 gives 2 + 4 = 6 and 3 gives 4.
    std::vector<Case> const cases = {{0, 2}, {1, 0}, {2, 6}, {3, 4}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.flags);
        m_host.ClearSent();
        // Each case needs a crossfade for its release to end. Starting it this way sends nothing,
        // which is why one message is expected in all.
        playback.GoManual(false, false, true);
        ASSERT_TRUE(playback.IsManual());
        pb::ReleaseButtonControlData release(c.flags, 500);
        EXPECT_EQ(Run(playback, 2, release), 0);
        EXPECT_FALSE(playback.IsManual()) << "a release ends the manual crossfade";
        std::vector<SentPlay> const sent = m_host.Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].command, 7u);
        EXPECT_EQ(sent[0].fade, 500u);
        EXPECT_EQ(sent[0].flags, c.timed);
        EXPECT_EQ(sent[0].protocol, 1u);
    }
    // No time: the task's, else the default.
    m_host.ClearSent();
    // The order of preference is the control's own time, then the task's, then the default. The
    // control here has none, so the first call fades in 1234 and the second in the default time.
    Lumadex::PlayBackTask timed = TaskOf(2);
    timed.AddDataItem(*new Lumadex::PlayBackDataTime(1234));
    pb::ReleaseButtonControlData untimed(0);
    playback.DoTask(m_mapping, timed, untimed);
    playback.DoTask(m_mapping, TaskOf(2), untimed);
    std::vector<SentPlay> const sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].fade, 1234u);
    EXPECT_EQ(sent[1].fade, pb::CPlayback::DefaultTime);
}

// Each go-family message is stamped 100 above the last, in 32-bit
// arithmetic; a copy adopts only a newer number, so the sender ignores its
// own echo and an older release.
TEST_F(PositionalPlaybackTest, TheCueSequenceStepsByAHundredAndWraps)
{
    HostPlayback& playback = *m_playback;
    Timed_PlayMessage release(playback.guid);
    release.command = 7;
    // The numbers compare in a circle, so 0xFFFFFFF0 seen from 0 would be 16 behind. Going by way
    // of 0x80000000 keeps each jump forward and brings the sequence close to the wrap.
    release.sequence_number = circ(0x80000000);
    EXPECT_TRUE(playback.ProcessPlayMsg(release));
    release.sequence_number = circ(0xFFFFFFF0);
    ASSERT_TRUE(playback.HandlePMRelease(release));
    playback.Release(0, false, 0);
    std::vector<SentPlay> sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    // 0xFFFFFFF0 + 100 is 0x100000054, of which 32 bits keep 0x54.
    EXPECT_EQ(sent[0].sequence, 0x00000054u);

    release.sequence_number = circ(0x54);
    EXPECT_FALSE(playback.HandlePMRelease(release)) << "its own echo";
    // 0x54 - 100 is -16, that is 0xFFFFFFF0. As a plain unsigned number it would look far larger
    // than 0x54, but in the circle it is 100 behind and is refused.
    release.sequence_number = circ(0x54 - 100);
    EXPECT_FALSE(playback.HandlePMRelease(release)) << "an older one";
    Rate_PlayMessage rate(playback.guid);
    rate.command = 8;
    // A rate message belongs to the cue family, so the sequence that the release moved also
    // follows this one, from 84 to 184.
    rate.sequence_number = circ(0x54 + 100);
    EXPECT_TRUE(playback.ProcessPlayMsg(rate));
    EXPECT_EQ(static_cast<std::uint32_t>(playback.CueSequence()), 0x54u + 100);

    // The manual family follows the fader sequence: step 1.
    m_host.ClearSent();
    // Read first, as the two manual calls each move it by 1. The cue sequence is checked last to
    // show that they leave it alone.
    std::uint32_t const fader = static_cast<std::uint32_t>(playback.FaderSequence());
    playback.IncrementManual(false, 0x100, false);
    playback.ReleaseManual();
    sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].sequence, fader + 1);
    EXPECT_EQ(sent[1].sequence, fader + 2);
    EXPECT_EQ(static_cast<std::uint32_t>(playback.CueSequence()), 0x54u + 100);
}

TEST_F(PositionalPlaybackTest, ManualMessagesFromOtherConsolesStartTheCrossfade)
{
    HostPlayback& playback = *m_playback;
    Manual_PlayMessage go(playback.guid);
    go.command = 9;
    go.invertDeltas = true;
    // A copy takes a manual message only when its number is newer than its own fader sequence, so
    // the number is built from the current one.
    go.sequence_number = circ(static_cast<std::uint32_t>(playback.FaderSequence()) + 1);
    EXPECT_TRUE(playback.ProcessPlayMsg(go));
    EXPECT_TRUE(playback.IsManual());
    EXPECT_TRUE(playback.InvertDeltas());
    EXPECT_FALSE(playback.HandlePMIncrementManualFade(go)) << "the same number again";

    // Release messages count on the cue sequence, still at 0 here, so 100 is new to it although
    // the fader sequence has moved separately.
    Timed_PlayMessage release(playback.guid);
    release.command = 7;
    release.sequence_number = circ(100);
    playback.ProcessPlayMsg(release);
    Manual_PlayMessage step(playback.guid);
    step.command = 10;
    // The fader sequence is read again because the accepted go has advanced it. The step is not
    // inverted, and afterwards the inversion that came with the go is gone.
    step.sequence_number = circ(static_cast<std::uint32_t>(playback.FaderSequence()) + 1);
    EXPECT_TRUE(playback.HandlePMIncrementManualFade(step));
    EXPECT_FALSE(playback.InvertDeltas());
    Manual_PlayMessage off(playback.guid);
    off.command = 11;
    // The number of the step just taken is not newer, so the first release of the crossfade is
    // refused; one more and it is accepted.
    off.sequence_number = step.sequence_number;
    EXPECT_FALSE(playback.HandlePMReleaseManualFade(off));
    off.sequence_number = circ(static_cast<std::uint32_t>(step.sequence_number) + 1);
    EXPECT_TRUE(playback.HandlePMReleaseManualFade(off));
    EXPECT_TRUE(m_host.Sent().empty()) << "a copy follows without sending";
}

// A manual crossfader leaving its end stops starts the crossfade, inverted
// from full; each move sends its delta.
TEST_F(PositionalPlaybackTest, TheManualCrossfaderStartsFromEitherEnd)
{
    HostPlayback& playback = *m_playback;
    Lumadex::ControlMapping const manual = MappingOf(static_cast<Lumadex::PlayBackCommand>(14));
    Lumadex::PlayBackTask const task = TaskOf(14);
    // The positions are the new one and then the old one, and the last argument says whether the
    // fader moved. Without a move even a difference of 0x4000 has no effect.
    playback.HandleManualXFader(manual, task, 0x4000, 0, false);
    EXPECT_TRUE(m_host.Sent().empty()) << "not moved";
    playback.HandleManualXFader(manual, task, 0x4000, 0, true);
    // 0x3000 - 0x4000 gives the delta -0x1000. The crossfade is already running, so this sends a
    // step and does not start it again.
    playback.HandleManualXFader(manual, task, 0x3000, 0x4000, true);
    EXPECT_TRUE(playback.IsManual());
    EXPECT_FALSE(playback.InvertDeltas());
    std::vector<SentPlay> sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].command, 10u);
    EXPECT_EQ(sent[0].manualDelta, 0x4000);
    EXPECT_EQ(sent[1].manualDelta, -0x1000);
    EXPECT_FALSE(sent[0].ipcb);

    // Ends the first crossfade, so that the next move starts a new one and chooses its direction
    // afresh.
    playback.Release(0, false, 0);
    m_host.ClearSent();
    // Leaving full downwards still moves the crossfade forward: the delta stays -0x1000 as
    // measured, and the inversion flag sent with it tells the receiver to turn it round.
    playback.HandleManualXFader(manual, task, 0xF000, Full, true);
    EXPECT_TRUE(playback.IsManual());
    EXPECT_TRUE(playback.InvertDeltas());
    sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].manualDelta, -0x1000);
    EXPECT_TRUE(sent[0].invertDeltas);
}

// An IPCB crossfader: the crossfade starts off zero, restarts below full
// and releases at zero; its increments persist the part timers.
TEST_F(PositionalPlaybackTest, TheIpcbFaderRunsTheCrossfadeByHand)
{
    HostPlayback& playback = *m_playback;
    Lumadex::ControlMapping const ipcb = MappingOf(static_cast<Lumadex::PlayBackCommand>(13));
    Lumadex::PlayBackTask const task = TaskOf(13);
    // The old position is 0x1000, so the fader was already off zero; with no crossfade running, a
    // move between two such positions starts none.
    playback.HandleIPCBFader(ipcb, task, 0x2000, 0x1000, true);
    EXPECT_TRUE(m_host.Sent().empty()) << "not manual and not off zero";
    playback.HandleIPCBFader(ipcb, task, 0x8000, 0, true);
    EXPECT_TRUE(playback.IsManual());
    // Reaching zero sends the release first and the last step, 0 - 0x8000, after it, which is why
    // command 7 stands between the two steps.
    playback.HandleIPCBFader(ipcb, task, 0, 0x8000, true);
    EXPECT_FALSE(playback.IsManual());
    std::vector<SentPlay> const sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].command, 10u);
    EXPECT_EQ(sent[0].manualDelta, 0x8000);
    EXPECT_TRUE(sent[0].ipcb);
    EXPECT_TRUE(sent[0].persist);
    EXPECT_EQ(sent[1].command, 7u);
    EXPECT_EQ(sent[2].manualDelta, -0x8000);
}

// A go on an IPCB crossfader's master starts the crossfade at the fader:
// start, step 0, release at once, go, step to the fader; paused, it is a
// plain go.
TEST_F(PositionalPlaybackTest, AGoOnAnIpcbMasterRunsTheCrossfadeSequence)
{
    HostPlayback& playback = *m_playback;
    pb::HSurface const surface = m_host.Cloud().Console()->Surface(1);
    ASSERT_TRUE(surface.IsValid());
    ASSERT_GT(surface->NumMasters(), 2);
    constexpr int Slot = 2;
    // A master number holds the surface from bit 12 up and the slot plus 2 below: surface 1 and
    // slot 2 give 0x1004.
    std::uint32_t const master = (1u << 12) | (Slot + 2);
    // The position is noted before the go, as the last step of the sequence has to bring the
    // crossfade to exactly this place.
    std::uint32_t const position = surface->FaderPos(Slot);
    Lumadex::ControlMapping const ipcb = MappingOf(static_cast<Lumadex::PlayBackCommand>(13));
    Lumadex::PlayBackTask go = TaskOf(0);
    go.AddDataItem(*new Lumadex::PlayBackDataTime(700));
    playback.ClearCalls();

    EXPECT_EQ(playback.HandleGo(ipcb, go, master, -1, 55), 6);
    // The order matters: the release in no time comes before the go, and the step to the fader
    // comes last so that it acts on the crossfade of the new cue. The 700 is the task's time and
    // 55 is passed through.
    EXPECT_EQ(playback.Calls(), (std::vector<std::string>{"GoManual straight", "Play 10 0", "Play 7 0", "Go 700 55",
                                                          "Play 10 " + std::to_string(position)}));
    EXPECT_TRUE(playback.IsManual());

    // Each case breaks one condition of the crossfade sequence; what remains is a plain go with
    // the same time and the same result code.
    struct Case {
        char const* name;
        std::uint32_t feedback;
        int options;
        Lumadex::PlayBackCommand style;
        std::uint32_t master;
    };
    std::vector<Case> const plain = {
        {"paused", 0x10, 0, static_cast<Lumadex::PlayBackCommand>(13), master},
        {"manual off in the source", 0, 0x100, static_cast<Lumadex::PlayBackCommand>(13), master},
        {"another fader style", 0, 0, static_cast<Lumadex::PlayBackCommand>(12), master},
        {"no master", 0, 0, static_cast<Lumadex::PlayBackCommand>(13), 0xFFFF},
        {"a master past the surface", 0, 0, static_cast<Lumadex::PlayBackCommand>(13), (1u << 12) | 0xFFF},
    };
    for (Case const& c : plain) {
        SCOPED_TRACE(c.name);
        // Script sets what the engine would report, and the playback takes it up with
        // RefreshFeedback; without the second call the paused state would not be seen.
        playback.Script(c.feedback);
        playback.RefreshFeedback();
        // Stored in each case, 0 included, so that the manual-off option of one case does not
        // reach the next.
        playback.sourceOptions.store(c.options);
        playback.ClearCalls();
        EXPECT_EQ(playback.HandleGo(MappingOf(c.style), go, c.master, -1, 55), 6);
        EXPECT_EQ(playback.Calls(), (std::vector<std::string>{"Go 700 55"}));
    }
}

TEST_F(PositionalPlaybackTest, FadersAtZeroGoAndReleaseByTheirFlags)
{
    HostPlayback& playback = *m_playback;
    playback.ClearCalls();
    Lumadex::PlayBackTask task = TaskOf(12);
    task.AddDataItem(
        *new Lumadex::PlayBackDataFlags(Lumadex::PlayBackFlag_GO_OFF_ZERO | Lumadex::PlayBackFlag_RELEASE_AT_ZERO));
    // The first move leaves zero and goes, the second stays between the ends and does neither, and
    // the third arrives at zero and releases.
    playback.HandleIFader(task, 0x100, 0, true);
    playback.HandleIFader(task, 0x200, 0x100, true);
    playback.HandleIFader(task, 0, 0x200, true);
    std::vector<std::string> calls = playback.Calls();
    std::vector<std::string> goes;
    // Intensity messages are recorded among the others, so the list is cut down to goes and
    // releases; rfind from position 0 tests for a prefix.
    for (std::string const& call : calls)
        if (call.rfind("Go ", 0) == 0 || call.rfind("Play 7", 0) == 0)
            goes.push_back(call);
    // The go shows 4294967295, which is 0xFFFFFFFF, as its second number because this path hands
    // over none of its own. With no time in the task both take 2000.
    EXPECT_EQ(goes, (std::vector<std::string>{"Go 2000 4294967295", "Play 7 2000"}));

    playback.ClearCalls();
    playback.HandleIFader(TaskOf(12), 0x100, 0, true);
    playback.HandleIFader(TaskOf(12), 0, 0x100, true);
    for (std::string const& call : playback.Calls())
        EXPECT_EQ(call, "Play 14") << "without the flags only the intensity moves";
}

TEST_F(PositionalPlaybackTest, FlashOptionsGoAndRelease)
{
    HostPlayback& playback = *m_playback;
    Lumadex::ControlMapping const intensity = MappingOf(static_cast<Lumadex::PlayBackCommand>(12));
    Lumadex::PlayBackTask const flash = TaskOf(38);
    // The 300 given here arrives as the second number of the go, while the time falls back to 2000
    // because the task has none.
    EXPECT_TRUE(playback.FlashResponse(intensity, flash, true, Lumadex::PlayBackFlag_GO_ON_FLASH, 0xFFFF, 300));
    EXPECT_EQ(playback.Calls().back(), "Go 2000 300");
    playback.ClearCalls();
    playback.FlashResponse(intensity, flash, false, Lumadex::PlayBackFlag_RELEASE_ON_OFF, 0xFFFF, 0xFFFFFFFF);
    EXPECT_EQ(playback.Calls().back(), "Play 7 2000");
    playback.ClearCalls();
    playback.FlashResponse(intensity, flash, true, 0, 0xFFFF, 300);
    playback.FlashResponse(intensity, flash, false, 0, 0xFFFF, 300);
    for (std::string const& call : playback.Calls())
        EXPECT_EQ(call, "Play 14") << "without the options a flash only sets the intensity";

    // In a manual crossfade a flash steps it by the flash level.
    playback.GoManual(false, false, true);
    // Cleared after the crossfade has begun, so that what is counted is the flash alone.
    m_host.ClearSent();
    playback.FlashResponse(intensity, flash, true, 0, 0xFFFF, 300);
    std::vector<SentPlay> const sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 10u);
    // The step is the way from the fader to the flash level, so the crossfade moves by the
    // difference and not by the whole level.
    EXPECT_EQ(sent[0].manualDelta, static_cast<std::int32_t>(playback.FlashLevel() - playback.MaskFaderPos()));
}

// A scaler fader's flash, key, fader and encoder set the scale of their
// master; a temporary key restores on release what the fader last set.
TEST_F(PositionalPlaybackTest, ScaleMastersSetTheScaleOfTheirMaster)
{
    HostPlayback& playback = *m_playback;
    Lumadex::PlayBackTask bounds;
    // With these bounds the fader has two straight halves that meet at scale 1 in the middle: 0 to
    // 1 below 0x8000 and 1 to 16 above. So 0xC000 gives 1 + 15 / 2 = 8.5 and 0x4000 gives 0.5.
    bounds.AddDataItem(*new Lumadex::PlayBackScalerUpperBound(Lumadex::PlayBackScalerUpperBound_16X));
    bounds.AddDataItem(*new Lumadex::PlayBackScalerLowerBound(Lumadex::PlayBackScalerLowerBound_ZERO));
    Lumadex::PlayBackTask fader = bounds;
    fader.command = static_cast<Lumadex::PlayBackCommand>(32);
    pb::FaderControlData move(0xC000, 0x8000, true, false);
    playback.DoTask(m_mapping, fader, move);
    EXPECT_FLOAT_EQ(playback.FxRateScale(), 8.5f);
    std::vector<SentPlay> sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 12u);
    EXPECT_FLOAT_EQ(sent[0].scale, 8.5f);
    ASSERT_EQ(m_host.Rates().size(), 1u);
    EXPECT_EQ(m_host.Rates()[0].kind, 1u);

    // A temporary "Set 1/2x" key, with the fader moved while it is held.
    Lumadex::PlayBackTask key = TaskOf(34);
    key.AddDataItem(*new Lumadex::PlayBackScalerButtonAction(Lumadex::PlayBackScalerButtonAction_SET));
    key.AddDataItem(*new Lumadex::PlayBackScalerButtonValue(Lumadex::PlayBackScalerButtonValue_HALF));
    key.AddDataItem(*new Lumadex::PlayBackDataFlags(Lumadex::PlayBackFlag_TEMPORARY));
    pb::ButtonControlData press(Lumadex::PlayBackControl_CLICK);
    // A scale of 2 before the press gives the key something to save. If the release below went
    // back to it, the result would be 2 and not 0.5.
    playback.SetRateScale(2.0f, true, false);
    playback.DoTask(m_mapping, key, press);
    EXPECT_FLOAT_EQ(playback.RateScale(), 0.5f);
    Lumadex::PlayBackTask rateFader = bounds;
    rateFader.command = static_cast<Lumadex::PlayBackCommand>(31);
    pb::FaderControlData toQuarter(0x4000, 0x8000, true, false);
    playback.DoTask(m_mapping, rateFader, toQuarter);
    EXPECT_FLOAT_EQ(playback.RateScale(), 0.5f);
    // Command 42 is the release of the key pressed with 34. The same task is used again because
    // its temporary flag is what makes the release restore a scale.
    key.command = static_cast<Lumadex::PlayBackCommand>(42);
    playback.DoTask(m_mapping, key, press);
    EXPECT_FLOAT_EQ(playback.RateScale(), 0.5f) << "the fader's value, not the one before the key";
    // After the release the fader drives the scale directly again: 0x2000 is a quarter of the
    // lower half, so 0.25.
    toQuarter.newPos = 0x2000;
    playback.DoTask(m_mapping, rateFader, toQuarter);
    EXPECT_FLOAT_EQ(playback.RateScale(), 0.25f);

    // A key that is not temporary stays on release; the encoder steps.
    Lumadex::PlayBackTask latch = TaskOf(36);
    latch.AddDataItem(*new Lumadex::PlayBackScalerButtonAction(Lumadex::PlayBackScalerButtonAction_MULTIPLY));
    latch.AddDataItem(*new Lumadex::PlayBackScalerButtonValue(Lumadex::PlayBackScalerButtonValue_4X));
    playback.DoTask(m_mapping, latch, press);
    // The release of key 36. Without the temporary flag it restores nothing, so the 1 times 4 from
    // the press stays.
    latch.command = static_cast<Lumadex::PlayBackCommand>(44);
    playback.DoTask(m_mapping, latch, press);
    EXPECT_FLOAT_EQ(playback.FxSizeScale(), 4.0f);
    // A turn of 1024, 1/64 of full, takes the scale from 4 to 4.25.
    Wheel(playback, 56, 0x10000 / 64);
    EXPECT_FLOAT_EQ(playback.FxSizeScale(), 4.25f);

    // The flash of a scaler master sets the scale from the fader's bounds.
    Lumadex::ControlMapping scaler(qor::gstring(L"mode"));
    auto* const control =
        new Lumadex::ControlDescriptor(Lumadex::PlayBackControl_FADER, static_cast<Lumadex::PlayBackCommand>(33));
    // The bounds go into the task of the mapping's fader control. The flash task passed below has
    // none, so this is where the 16 at full fader comes from.
    control->task = bounds;
    control->task.command = static_cast<Lumadex::PlayBackCommand>(33);
    scaler.controlDescriptors.push_back(control);
    // With the fader at the very top the flash lands on the upper bound.
    playback._InitFaderPos(0x10000);
    m_host.ClearSent();
    EXPECT_FALSE(playback.FlashResponse(scaler, TaskOf(38), true, 0, 0xFFFF, 0));
    EXPECT_FLOAT_EQ(playback.FxSizeScale(), 16.0f);
    sent = m_host.Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().command, 28u);
}

// Command 37 and 45 name the scale key of the fader's master: only a
// scaler style has one.
TEST_F(PositionalPlaybackTest, ScaleFaderAssignmentsNeedAScalerStyle)
{
    HostPlayback& playback = *m_playback;
    // The prepared field is the expected result of PrepareTask, and rewritten is the command the
    // task should hold after it.
    struct Case {
        std::uint32_t style;
        std::uint32_t command;
        bool prepared;
        std::uint32_t rewritten;
    };
    // For scaler styles 31 to 33 a press, 37, becomes the style plus 3 and a release, 45, the
    // style plus 11: 32 gives 35 and 33 gives 44. Styles 12 and 13 refuse these two commands,
    // while an ordinary one such as 16 passes unchanged.
    std::vector<Case> const cases = {
        {31, 37, true, 34}, {32, 37, true, 35},  {33, 37, true, 36},  {31, 45, true, 42},
        {33, 45, true, 44}, {12, 37, false, 37}, {13, 45, false, 45}, {12, 16, true, 16},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " " + std::to_string(c.command));
        playback.UseStyle(StyleOf(static_cast<Lumadex::PlayBackCommand>(c.style)));
        Lumadex::PlayBackTask task = TaskOf(c.command);
        pb::ButtonControlData press(Lumadex::PlayBackControl_CLICK);
        // The task is changed in place, so it is built anew for each case and its command is read
        // back afterwards.
        EXPECT_EQ(playback.PrepareTask(m_mapping, task, press), c.prepared);
        EXPECT_EQ(static_cast<std::uint32_t>(task.command), c.rewritten);
    }
    // Left unprepared, 37 does nothing.
    m_host.ClearSent();
    pb::ButtonControlData press(Lumadex::PlayBackControl_CLICK);
    EXPECT_EQ(Run(playback, 37, press), 0);
    EXPECT_TRUE(m_host.Sent().empty());
}

// A scaler fader follows its scale: a change puts it where the scale lies.
TEST_F(PositionalPlaybackTest, AScalerFaderIsPutWhereTheScaleLies)
{
    HostPlayback& playback = *m_playback;
    Lumadex::PlayBackTask bounds;
    bounds.AddDataItem(*new Lumadex::PlayBackScalerUpperBound(Lumadex::PlayBackScalerUpperBound_16X));
    playback.UseStyle(StyleOf(static_cast<Lumadex::PlayBackCommand>(31), bounds));
    EXPECT_TRUE(playback.IsScaleFader());
    // The reverse of the fader's curve: 8.5 lies halfway between 1 and 16, so the fader belongs in
    // the middle of its upper half, at 0xC000.
    playback.SetRateScale(8.5f, false, false);
    // The fader is moved some time after the scale is set, so its position is polled and not read
    // at once.
    EXPECT_TRUE(testsupport::Eventually([&] { return playback.FaderPos() == 0xC000; }, 2000, 5));
    EXPECT_EQ(playback.RememberFaderPos(), playback.RememberScales());
}

TEST_F(PositionalPlaybackTest, TheStreamCarriesTheMastersAndTheFlags)
{
    HostPlayback& playback = *m_playback;
    playback.SetRate(0x12345, true, true, true, false);
    // A negative value, which no wheel would leave, shows that the stream carries the sign: -2 is
    // written as FF FF FF FE.
    playback.SetFxRate(-2, true, true, true, false);
    playback.SetFxSize(0x30000, true, true, true, false);
    playback.SetRateMod(-0x100, true, false);
    playback.SetFxSizeMod(7, true, false);
    playback.SetRateScale(0.5f, true, false);
    playback.SetFxSizeScale(16.0f, true, false);
    playback.GoManual(true, false, true);
    // The release between the two crossfades moves the cue sequence to 100, so that the stream has
    // a number other than 0 to carry, and the second start leaves the manual flags set again.
    playback.Release(0, false, 0);
    playback.GoManual(true, false, true);
    testsupport::ByteStream out;
    playback.Write(out);
    Bytes const& bytes = out.Bytes();
    ASSERT_GE(bytes.size(), 43u);
    // These are the last 43 bytes: the cue sequence, three masters, three modifiers and three
    // scales at 4 bytes each, big-endian, then one byte each for manual, inverted and
    // remember-scales. What stands before them is not compared.
    Bytes const tail(bytes.end() - 43, bytes.end());
    EXPECT_EQ(tail, (Bytes{0, 0,    0,    100,  0,    1, 0x23, 0x45, 0xFF, 0xFF, 0xFF, 0xFE, 0, 3,    0,
                           0, 0xFF, 0xFF, 0xFF, 0x00, 0, 0,    0,    0,    0,    0,    0,    7, 0x3F, 0,
                           0, 0,    0x3F, 0x80, 0,    0, 0x41, 0x80, 0,    0,    1,    1,    0}));

    HostPlayback copy(nullptr, pb::GroupPlayback);
    testsupport::ByteStream in(bytes);
    copy.Read(in);
    // Nothing may be left over: a reader that took fewer bytes than the writer put out would shift
    // whatever follows in the stream.
    EXPECT_TRUE(in.Rest().empty());
    EXPECT_EQ(copy.Rate(), 0x12345);
    EXPECT_EQ(copy.FxRate(), -2);
    EXPECT_EQ(copy.FxSizeMod(), 7);
    EXPECT_EQ(copy.RateScale(), 0.5f);
    EXPECT_TRUE(copy.IsManual());
    EXPECT_TRUE(copy.InvertDeltas());
    EXPECT_FALSE(copy.RememberScales());
    EXPECT_EQ(static_cast<std::uint32_t>(copy.CueSequence()), 100u);

    // Any byte but 0 reads as true.
    Bytes flagged = bytes;
    // The last byte is the remember-scales flag. 0x80 has its low bit clear, so a reader that
    // tested just that bit would get false.
    flagged.back() = 0x80;
    testsupport::ByteStream again(flagged);
    copy.Read(again);
    EXPECT_TRUE(copy.RememberScales());
}

TEST_F(PositionalPlaybackTest, AHaltIsForcedByItsMastersForceGo)
{
    HostPlayback& playback = *m_playback;
    pb::HSurface const surface = m_host.Cloud().Console()->Surface(1);
    ASSERT_TRUE(surface.IsValid());
    // Surface 1 and, with the offset of 2, slot 1: the same slot whose force-go is switched on
    // below.
    std::uint32_t const master = (1u << 12) | 3;
    pb::ButtonControlData halt(Lumadex::PlayBackControl_MAIN_HALT, -1, master);
    playback.ClearCalls();
    EXPECT_EQ(Run(playback, 3, halt), 0);
    surface->SetForceGo(1, 1);
    Run(playback, 3, halt);
    // Force-go is still on for the slot, but this halt names no master to look it up by, so it
    // stays plain.
    pb::ButtonControlData unmastered(Lumadex::PlayBackControl_MAIN_HALT);
    Run(playback, 3, unmastered);
    EXPECT_EQ(playback.Calls(), (std::vector<std::string>{"Halt plain", "Halt forced", "Halt plain"}));
    EXPECT_NE(playback.GetRefreshFlags() & 64, 0);
}

// Kept when stopped (source option 0x2), a playback stays active while a
// master holds it; otherwise it deactivates. A stopped cue reads as
// inactive unless the option keeps it.
TEST_F(PositionalPlaybackTest, ActivationFollowsTheSourceOptionAndTheStage)
{
    HostPlayback& playback = *m_playback;
    playback.Script(0x4 | 0x4000, 0xFFFF);
    playback.RefreshFeedback();
    // Naming the class in the call bypasses any override in the test's playback, so it is this
    // class's own answer that is checked here and in the calls below.
    EXPECT_TRUE(playback.pb::CPositionalPlayback::CheckAffectingStage());
    EXPECT_EQ(playback.pb::CPositionalPlayback::ActivateResponse(), 1) << "the option is clear";
    // A result of 1 means deactivate. The option alone does not keep the playback active; what the
    // page does on a change counts as well.
    playback.sourceOptions.store(0x2);
    EXPECT_EQ(playback.pb::CPositionalPlayback::ActivateResponse(), 1) << "on stage with the page releasing all";
    // The same report without 0x4: the playback is still active but no longer on stage.
    playback.Script(0x4000, 0xFFFF);
    playback.RefreshFeedback();
    EXPECT_FALSE(playback.pb::CPositionalPlayback::CheckAffectingStage());
    EXPECT_EQ(playback.pb::CPositionalPlayback::ActivateResponse(), 1);

    ::PlaybackDataElement element;
    int mask = 0;
    // With 0xFFFF as its cue the element names no running cue, which is the case in which the
    // active bit 0x4000 may be taken away.
    element.data.cue = 0xFFFF;
    element.data.flags = 0x4000 | 0x10;
    playback.pb::CPositionalPlayback::FixupFeedback(element, mask);
    EXPECT_EQ(element.data.flags, 0x4000u | 0x10) << "kept by the option";
    playback.sourceOptions.store(0);
    playback.pb::CPositionalPlayback::FixupFeedback(element, mask);
    // The active bit goes and the 0x10 beside it stays, so the fixup clears one bit and does not
    // reset the flags.
    EXPECT_EQ(element.data.flags, 0x10u);
    element.data.cue = 3;
    element.data.flags = 0x4000;
    playback.pb::CPositionalPlayback::FixupFeedback(element, mask);
    EXPECT_EQ(element.data.flags, 0x4000u) << "a cue is running";
}

// A style of a fader (12) and a release key (2).
Comm::ConstObjectRef<Lumadex::MasterDescriptor> FaderAndReleaseStyle()
{
    // The raw object is handed to a counted reference on return, so the caller gets a style that
    // it shares and cannot change.
    auto* const descriptor = new Lumadex::MasterDescriptor();
    Lumadex::ControlMapping mapping(qor::gstring(L"mode"));
    mapping.controlDescriptors.push_back(
        new Lumadex::ControlDescriptor(Lumadex::PlayBackControl_FADER, static_cast<Lumadex::PlayBackCommand>(12)));
    mapping.controlDescriptors.push_back(
        new Lumadex::ControlDescriptor(Lumadex::PlayBackControl_RELEASE, static_cast<Lumadex::PlayBackCommand>(2)));
    descriptor->controlMappings.push_back(mapping);
    return Comm::ConstObjectRef<Lumadex::MasterDescriptor>(Comm::ObjectRef<Lumadex::MasterDescriptor>(descriptor));
}

// The last page letting go of a playback releases it through its style's
// release key, as a reference going: release flags 2.
TEST_F(PositionalPlaybackTest, TheLastPageLettingGoReleasesThePlayback)
{
    HostPlayback& playback = *m_playback;
    // The release on the last reference is the business of the task list's authority, so on
    // another console there would be nothing to see here.
    if (!pb::CTaskList::IsAuthority())
        GTEST_SKIP() << "this console is not the task list's authority";
    // The release goes through the style, so the style must have a release key.
    playback.UseStyle(FaderAndReleaseStyle());
    playback.OnRemoveRef(pb::ObjPage, cloud::Guid::Invalid);
    std::vector<SentPlay> const sent = m_host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 7u);
    // Release flags 2 become timed flags 6: the 4 that flag 2 adds, and the 2 that is there
    // because flag 1 is not set.
    EXPECT_EQ(sent[0].flags, 6u);
    EXPECT_EQ(sent[0].fade, pb::CPlayback::DefaultTime);
}

// On the authority an active playback remembers its scales; the flag
// reaches every copy, this one included.
TEST_F(PositionalPlaybackTest, AnActivePlaybackRemembersItsScales)
{
    HostPlayback& playback = *m_playback;
    if (!pb::CTaskList::IsAuthority())
        GTEST_SKIP() << "this console is not the task list's authority";
    ::PlaybackDataElement element;
    element.data.flags = 0x4000;
    {
        // The playback's key is held for the refresh and given back at the end of the inner block,
        // before the wait, so that it cannot hold up whoever has to apply the flag.
        Os::Key hold(playback);
        playback.RefreshParameters(element);
    }
    // The flag comes back as a message to the copies, so it is awaited instead of being expected
    // when the refresh returns.
    EXPECT_TRUE(testsupport::Eventually([&] { return playback.RememberScales(); }, 2000, 5));
}

// The engine reads the nine values on its own thread while the main loop
// turns the wheels and the delivery thread applies the other consoles'
// changes: every value read is one that some writer set.
TEST_F(PositionalPlaybackTest, TheEngineReadsTheMastersBesideTheWheelsAndTheDeliveries)
{
    HostPlayback& playback = *m_playback;
    constexpr int Rounds = 400;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread engine([&] {
        // Ends when the writers are done or after 100000 rounds, whichever comes first, so the
        // thread cannot run on for ever.
        for (int i = 0; i < 100000 && !done.load(); ++i) {
            std::int64_t const sum = std::int64_t{playback.Rate()} + playback.RateMod() + playback.FxRate() +
                                     playback.FxRateMod() + playback.FxSize() + playback.FxSizeMod();
            float const scales = playback.RateScale() + playback.FxRateScale() + playback.FxSizeScale();
            // The nine values are read one by one and need not belong to the same change, so the
            // limits are those of the single values: six of at most Max and three scales of at
            // most 16. The scale test is negated so that a NaN counts as bad too.
            if (sum < 0 || sum > 6 * std::int64_t{Max} || !(scales >= 0.0f && scales <= 48.0f))
                bad.fetch_add(1);
        }
    });
    // Applies two changes a round, taking the masters in turn; the modifiers stay at 0 or above
    // and the scales between 1 and 4, well inside the reader's limits.
    std::thread delivery([&] {
        for (int i = 0; i < Rounds; ++i) {
            Apply(playback, new pb::PlaybackRateMsg(static_cast<std::uint32_t>(i % 3), 0x8000 + i, 0, 1.0f + (i % 4)));
            Apply(playback, new pb::PlaybackRateMsg(static_cast<std::uint32_t>(i % 3), 0x8000, i, 1.0f));
        }
    });
    for (int i = 0; i < Rounds; ++i) {
        // Turns of zero to four steps, down in even rounds and up in odd ones, so the wheel
        // competes with the deliveries on the same three masters.
        Wheel(playback, 50 + static_cast<std::uint32_t>(i % 3), (i % 2 ? 1 : -1) * 163 * (i % 5));
        Thrust(playback, static_cast<std::uint32_t>(i % 3), 163);
    }
    // The order matters: the reader is told to stop only when both writers have finished, so it
    // can run beside them to the end.
    delivery.join();
    done.store(true);
    engine.join();
    EXPECT_EQ(bad.load(), 0);
    std::vector<SentPlay> const sent = m_host.Sent();
    std::uint32_t last = 0;
    for (SentPlay const& message : sent) {
        // The applied deliveries send nothing, so these messages come from this thread's wheels
        // and thrusts. At most 800 of them at 100 each stay far below the 32-bit wrap, which makes
        // a plain comparison enough.
        ASSERT_GT(message.sequence, last) << "sequence numbers only rise";
        last = message.sequence;
    }
}

// The console's page with its page-change option set by the test, as the
// show's preferences would set it.
class HoldPrefPage : public testsupport::BoundPage {
public:
    using BoundPage::BoundPage;
    HoldPrefPage(HoldPrefPage const& other) : BoundPage(other) {}

    // Returns false when there is no local console or no page of this type to set, so callers
    // assert on it. The option is written under the page's key.
    static bool SetHoldPref(std::uint32_t option)
    {
        pb::HConsole const console = pb::Console::Local(throw_off);
        cloud::HObject<HoldPrefPage> const page(console.IsValid() ? console->GetPage() : pb::HPage());
        if (!page.IsValid())
            return false;
        Os::Key hold(*page);
        page->m_holdPref = option;
        return true;
    }
};

class PageChangeOptionTest : public PositionalPlaybackTest {
protected:
    // Replaces the base set-up instead of calling it, because the host has to be started with a
    // page factory of its own; starting it there first would give it the ordinary page.
    void SetUp() override
    {
        if (!m_host.Error().empty())
            GTEST_SKIP() << m_host.Error();
        ASSERT_TRUE(m_host.Start([]() -> pb::Page* { return new HoldPrefPage(); }));
        m_playback = m_host.NewPlayback(12);
        ASSERT_TRUE(m_playback.IsValid());
        // On stage: an active cue the engine reports.
        m_playback->Script(0x4 | 0x4000, 0xFFFF);
        m_playback->RefreshFeedback();
        // The cases below depend on the playback being on stage, so this is checked before any of
        // them runs.
        ASSERT_TRUE(m_playback->pb::CPositionalPlayback::CheckAffectingStage());
        m_host.ClearSent();
    }
};

// "Leave in Background" (page-change option 2): a playback kept when
// stopped and on stage, held by no master, stays active, and the last page
// letting go of it releases nothing; with the page releasing all (0) or
// holding (1) it deactivates and is released.
TEST_F(PageChangeOptionTest, LeaveInBackgroundKeepsAPlaybackOnStage)
{
    if (!pb::CTaskList::IsAuthority())
        GTEST_SKIP() << "this console is not the task list's authority";
    HostPlayback& playback = *m_playback;
    playback.sourceOptions.store(0x2);
    playback.UseStyle(FaderAndReleaseStyle());
    struct Case {
        std::uint32_t option;
        int activate;
        std::size_t releases;
    };
    // Each case lists the option, the expected activation (0 stays active, 1 deactivates) and the
    // number of releases. The two expectations go together: what stays active is not released.
    for (Case const& c : {Case{2, 0, 0}, Case{0, 1, 1}, Case{1, 1, 1}}) {
        SCOPED_TRACE(c.option);
        ASSERT_TRUE(HoldPrefPage::SetHoldPref(c.option));
        EXPECT_EQ(playback.pb::CPositionalPlayback::ActivateResponse(), c.activate);
        m_host.ClearSent();
        playback.OnRemoveRef(pb::ObjPage, cloud::Guid::Invalid);
        std::vector<SentPlay> const sent = m_host.Sent();
        // Counts releases alone, so another message sent when the reference goes would not upset
        // the number.
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](SentPlay const& play) { return play.command == 7; }),
                  static_cast<std::ptrdiff_t>(c.releases));
    }
    // Off stage the option keeps nothing.
    ASSERT_TRUE(HoldPrefPage::SetHoldPref(2));
    // The option is still 2 and the source still keeps the playback when stopped; only 0x4 is gone
    // from the report, and that alone turns the answer from 0 to 1.
    playback.Script(0x4000, 0xFFFF);
    playback.RefreshFeedback();
    EXPECT_EQ(playback.pb::CPositionalPlayback::ActivateResponse(), 1);
}

} // namespace
