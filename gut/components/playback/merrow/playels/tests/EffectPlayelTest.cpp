// Effects on a parameter, frame by frame on the engine's frame time: the
// phase arithmetic of effect ticks, the waveform shaped by rate, offset,
// reverse, active part, bounce and shots, the sync of effects of one
// function, the morph of one effect into another, the release, and the
// clock's wrap.

#include "playback/merrow/playels/effectplayel.h"

#include "playback/merrow/boss_feedback.h"
#include "playback/merrow/fxtimerdata.h"

#include "playback/merrow/playels/tests/PlayelFixture.h"

#include "testsupport/system/MessageStream.h"

#include <cmath>

namespace {

using merrowtest::PercentUnit;
using merrowtest::WholeFeature;
using Metrics = pb::fb::EffectMetrics;

constexpr unsigned int Func = 60, RampTable = 5;
constexpr std::uint32_t Start = 10000;
// One second of effect ticks.
constexpr unsigned int Second = 192;

// Turns milliseconds into effect ticks by a fixed-point factor of 12582/65536, about 0.192 ticks
// per ms, and cuts the fraction: 1000 ms is 191.99 and gives 191. The parameter is 64 bits wide
// because a 32-bit product would overflow from about 341 seconds on.
std::uint32_t Ticks(std::uint64_t ms)
{
    return static_cast<std::uint32_t>((ms * 12582) >> 16);
}

// Builds the metrics the point cases need. The start is in effect ticks, not milliseconds, and the
// frozen point is what CalculatePoint returns when no cycle can run.
Metrics Effect(unsigned period, unsigned start, float offset = 0, float frozen = 0)
{
    Metrics m;
    m.period = period;
    m.startTime = start;
    m.offset = offset;
    m.fixedPoint = frozen;
    return m;
}

TEST(EffectPointTest, TicksPeriodsAndRates)
{
    // The product is cut rather than rounded, so a second of time is one tick short of the
    // 192-tick period. Comparisons further down allow for about a tick because of this.
    EXPECT_EQ(Boss::EffectTicks(1000), 191u) << "1000 ms is 191 ticks, cut";
    EXPECT_EQ(Boss::EffectTicks(0), 0u);
    struct Case {
        char const* name;
        Metrics m;
        unsigned tick;
        int rate;
        float point;
    };
    // A point is the ticks since the start over the period, times the rate, plus the offset. It
    // isn't folded into one cycle when it runs past 1: 192 ticks at twice the rate give 2.0. 48
    // ticks before the start give -0.25, shown as 0.75. Across the wrap, 0x30 - 0xFFFFFFD0 is 96
    // in unsigned arithmetic, so half a period.
    Case const cases[] = {
        {"half a period in", Effect(Second, 1000), 1000 + 96, 0x10000, 0.5f},
        {"at twice the rate a second is two cycles", Effect(Second, 1000), 1000 + Second, 0x20000, 2.0f},
        {"rate 0 stops at the frozen point", Effect(Second, 1000, 0, 0.3f), 1000 + 50, 0, 0.3f},
        {"a zero period is frozen", Effect(0, 1000, 0, 0.7f), 1000 + 50, 0x10000, 0.7f},
        {"a step under a tick is frozen, not divided by", Effect(1, 1000, 0, 0.6f), 1000 + 50, 0x20000, 0.6f},
        {"before the start it counts back within the cycle", Effect(Second, 1000), 1000 - 48, 0x10000, 0.75f},
        {"the offset adds to the point", Effect(Second, 1000, 0.25f), 1000 + 48, 0x10000, 0.5f},
        {"across the wrap of the tick count", Effect(Second, 0xFFFFFFD0), 0x30, 0x10000, 0.5f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(EffectPlayel::CalculatePoint(c.m, c.tick, c.rate), c.point, 1e-5);
    }
    Metrics const m = Effect(Second, 0, 0.25f);
    // The offset is taken off before the phase is scaled to ticks: (0.75 - 0.25) * 192 = 96. In
    // the next check 0.125 - 0.25 is negative, so a whole cycle is added: 0.875 * 192 = 168. At
    // rate 0 no time leads to a phase and the result is 0.
    EXPECT_EQ(EffectPlayel::CalculateTime(m, 0.75f, 0x10000), 96u) << "the time of a phase undoes the offset";
    EXPECT_EQ(EffectPlayel::CalculateTime(m, 0.125f, 0x10000), 168u) << "a phase below the offset is next cycle's";
    EXPECT_EQ(EffectPlayel::CalculateTime(m, 0.75f, 0), 0u);
}

TEST(EffectPointTest, EffectTicksRunOnAcrossTheWrapOfTheFrameTime)
{
    merrowtest::ScopedBoss scoped;
    Boss& boss = scoped.boss;
    // 0xFFFFFF00 lies 256 ms before the 32-bit frame time wraps and 0x100 lies 256 ms after it, so
    // the two readings are 512 ms or about 98 ticks apart.
    boss.m_now = Os::TimeMs(0xFFFFFF00u);
    std::uint32_t const before = boss.EffectTicksNow();
    boss.m_now = Os::TimeMs(0x00000100u);
    std::uint32_t const after = boss.EffectTicksNow();
    EXPECT_NEAR(double(after - before), 512 * 0.192, 1.0) << "512 ms on, not back to the 32-bit count's ticks";
    // Asked after the wrap, the engine must still place a time from before it in the earlier
    // round, or an effect begun just before the wrap would get a start far in the future.
    EXPECT_EQ(boss.EffectTicksAt(Os::TimeMs(0xFFFFFF00u)), before) << "a time just before the wrap is before";
}

// Runs effects on fixtures with a single parameter, so that parameter's index is 0 throughout.
// Tests create an effect with Add, move the clock and run a frame with At, and compare the total
// with Ramp at the phase from PhaseAfter. The table is a ramp, which makes the value proportional
// to the phase and lets a wrong phase show directly.
class EffectPlayelTest : public merrowtest::PlayelFixture {
protected:
    EffectPlayelTest()
    {
        show.AddType(70, {{Func, {WholeFeature(PercentUnit)}}});
        show.AddFixture(1, 70);
        show.AddFixture(2, 70);
        show.Open();
        merrowtest::AddRampTable(RampTable);
        device = show.Device(1);
        scoped.boss.m_now = Os::TimeMs(Start);
    }
    // The effect tables are global, so they are emptied here; otherwise a table put in by one test
    // would still be found by the next.
    ~EffectPlayelTest() override { _hEffectTable.clear(); }

    // The settings of an effect in the element's own units; the defaults give one plain forward
    // cycle a second at half scale. The offset is in tenths of a degree, so 900 is 0.25 of a
    // cycle, while the active part is in tenths of a percent, so 500 is half the cycle.
    struct Shape {
        unsigned periodTicks = Second;
        unsigned size = 0x8000;
        unsigned offsetTenths = 0;
        unsigned activeTenths = 1000;
        unsigned shots = 0;
        bool bounce = false;
        bool reverse = false;
        unsigned sync = Lumadex::FxTimerSync_None;
        unsigned fade = 0;
    };
    static Lumadex::Lkel Element(unsigned fixture, Shape const& s)
    {
        Lumadex::Lkel element = testsupport::EffectElement(fixture, Func, 1);
        using Fx = Lumadex::Lkel::Effect;
        element.SetSetting(Fx::CurveId, RampTable);
        element.SetSetting(Fx::Size, s.size);
        element.SetSetting(Fx::Period, s.periodTicks);
        element.SetSetting(Fx::Precision, 0);
        element.SetSetting(Fx::Offset, s.offsetTenths);
        element.SetSetting(Fx::Active, s.activeTenths);
        element.SetSetting(Fx::NShot, s.shots);
        element.SetSetting(Fx::IsBounce, s.bounce);
        element.SetSetting(Fx::IsReverse, s.reverse);
        element.SetSetting(Fx::FxTimer, s.sync);
        // A fade time is put on the element just when one is asked for; with 0 the element stays
        // untimed.
        return s.fade ? testsupport::TimedElement(element, s.fade) : element;
    }
    // Starts an effect at the engine's current frame time, so the clock has to be set before the
    // call. The element names the target device's own fixture, which lets the same shape run on
    // either device.
    EffectPlayel& Add(PlayBack& playback, Shape const& s, PartTimer* timer = nullptr, PlayDevice* on = nullptr)
    {
        PlayDevice& target = on ? *on : *device;
        auto* effect = new EffectPlayel;
        effect->Init(target, playback, 0, timer, Element(target.m_fixture, s), false, 0, 1, scoped.boss.m_now, false);
        // The effect is handed to the device's list here and isn't deleted by the test. The
        // returned reference is good for as long as the effect stays on the device, which ends
        // with its last shot, its release or its replacement.
        target.AddPlayel(*effect, playback);
        return *effect;
    }
    // The parameter's total `ms` after the start.
    std::uint32_t At(std::uint32_t ms, PlayDevice* on = nullptr)
    {
        // The time is absolute from Start, not a step from the last call, and each call runs one
        // whole frame. Calling it twice with the same time runs two frames on an unmoved clock.
        scoped.boss.m_now = Os::TimeMs(Start + ms);
        PlayDevice& target = on ? *on : *device;
        target.Refresh();
        return target.m_params[0].m_totalVal;
    }
    // The ramp's value at a phase of the effect ticks `ms` after the start.
    static double Ramp(double phase, unsigned size = 0x8000) { return phase * size; }
    static double PhaseAfter(std::uint32_t ms, double cyclesPerSecond = 1.0)
    {
        // Subtracts two cut tick counts, as the engine does, instead of converting the difference,
        // so both sides round alike. For 250 ms that is 1967 - 1919 = 48 ticks, a phase of 0.25.
        double const cycles = double(Ticks(Start + ms) - Ticks(Start)) / Second * cyclesPerSecond;
        return cycles - std::floor(cycles);
    }

    // The playback's first effect of layer 1 on the parameter; null when
    // the playback has none left on the device.
    Playel* Running(PlayBack& playback)
    {
        // A default-constructed iterator means the playback has no tier on the device; it must be
        // tested before it is passed on to FindPlayel.
        PlayDevice::TierIterator const tier = device->FindPlayelTier(playback);
        return tier == PlayDevice::TierIterator() ? nullptr : device->FindPlayel(tier, 0, 1);
    }

    merrowtest::ScopedBoss scoped;
    std::unique_ptr<PlayDevice> device;
};

TEST_F(EffectPlayelTest, TheWaveformFollowsRateOffsetReverseActivePartAndBounce)
{
    struct Case {
        char const* name;
        Shape shape;
        std::int32_t rate;
        std::uint32_t ms;
        double phase;
    };
    Shape reversed;
    reversed.offsetTenths = 900;
    reversed.reverse = true;
    Shape half;
    half.activeTenths = 500;
    Shape bounce;
    bounce.bounce = true;
    // The reversed case mirrors the point about the offset. 521 ms are 100 ticks or 0.521 of a
    // cycle, with the offset 0.771; 2 * 0.25 - 0.771 is -0.271, which one more cycle brings to
    // 0.729. With half the cycle active, 0.25 of the cycle is already 0.5 of the table, and at
    // 0.75 the wave is back at its base. The bounce at 1250 ms is 0.25 into its second cycle and
    // so shows 0.75.
    Case const cases[] = {
        {"a quarter second into a second's period", Shape{}, 0x10000, 250, PhaseAfter(250)},
        {"twice the rate runs two cycles a second", Shape{}, 0x20000, 300, PhaseAfter(300, 2.0)},
        {"offset 0.25 reversed: 0.1 in shows 0.4", reversed, 0x10000, 521, 2 * 0.25 - (PhaseAfter(521) + 0.25 - 1)},
        {"the active half spans the whole table", half, 0x10000, 250, PhaseAfter(250) / 0.5},
        {"past the active half the table's base", half, 0x10000, 750, 0},
        {"a bounce's even cycle runs forward", bounce, 0x10000, 1250 - 1000, PhaseAfter(250)},
        {"and its odd cycle backwards", bounce, 0x10000, 1250, 1 - PhaseAfter(1250)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new device, the starting clock and an empty timer list, so neither an
        // older effect nor a start time kept from the case before can shift its phase.
        device = show.Device(1);
        scoped.boss.m_now = Os::TimeMs(Start);
        scoped.boss.m_fxTimers.clear();
        PlayBack& playback = Playback(100);
        // The rate is 16.16 fixed point, 0x10000 being normal speed. It is set before the effect
        // is added, so the effect starts out with it.
        playback.m_fxRate = c.rate;
        Add(playback, c.shape);
        // The tolerance is one percent of the size, about 328. One effect tick moves the ramp by
        // 0x8000 / 192, about 171, so the cut of the tick count stays within it.
        EXPECT_NEAR(At(c.ms), Ramp(c.phase), 0x8000 / 100.0);
        EXPECT_TRUE(playback.m_feedbackFlags & 0x400);
    }
}

TEST_F(EffectPlayelTest, RateZeroAndPauseFreezeThePhaseAndResumeGoesOnFromIt)
{
    PlayBack& playback = Playback(100);
    EffectPlayel& effect = Add(playback, Shape{});
    std::uint32_t const running = At(250);
    effect.Pause(true);
    EXPECT_EQ(At(600), running) << "paused, the phase stands";
    // The pause ends while the clock stands at 600, so the 350 ms spent paused must not count. The
    // 250 ms up to 850 then take the phase from 0.25 to 0.5.
    effect.Pause(false);
    EXPECT_NEAR(At(600), running, 0x8000 / 100.0) << "resumed where it stood";
    EXPECT_NEAR(At(850), Ramp(0.5), 0x8000 / 100.0) << "and runs on from there";
    effect.UpdateRate(0);
    // The frame at 900 is the first one after the rate change and serves as the reference; half a
    // second later the total has to be exactly the same.
    std::uint32_t const stopped = At(900);
    EXPECT_EQ(At(1400), stopped);
}

TEST_F(EffectPlayelTest, AShotEffectEndsAfterItsCyclesAndReportsItsTimerGone)
{
    PlayBack& playback = Playback(100);
    Shape three;
    three.shots = 3;
    EffectPlayel& effect = Add(playback, three);
    EXPECT_TRUE(effect.CheckDoScan()) << "a shot effect of 3 scans";
    Shape two = three;
    two.shots = 2;
    // The second effect joins the first on the same parameter. Neither is synced, so the later one
    // doesn't replace the earlier one and both run to their own end.
    EXPECT_FALSE(Add(playback, two).CheckDoScan()) << "1 and 2 shots do not scan older effects";
    // Steps in frames of 100 ms up to 3400 ms, past the end of the third one-second cycle, so each
    // effect meets the end of its shots in an ordinary frame.
    for (std::uint32_t ms = 0; ms < 3500; ms += 100)
        At(ms);
    EXPECT_EQ(Running(playback), nullptr) << "both shot effects are gone";
    bool gone = false;
    // The whole queue is searched, because two effects report into it and the position of the
    // entry for an ended timer isn't fixed.
    for (pb::fb::ActiveFxTimerData const& entry : playback.m_fxTimerFeedback)
        gone = gone || (entry.id == 1 && entry.index == Func && entry.status == EffectPlayel::TimerGone);
    EXPECT_TRUE(gone);
}

TEST_F(EffectPlayelTest, FunctionSyncedEffectsStartedASecondApartRunInPhase)
{
    PlayBack& first = Playback(100);
    PlayBack& second = Playback(100);
    std::unique_ptr<PlayDevice> other = show.Device(2);
    Shape synced;
    synced.sync = Lumadex::FxTimerSync_Function;
    EffectPlayel& a = Add(first, synced);
    // Both devices run a frame at 1000 ms before the second effect is added, so it starts a full
    // second later than the first, on a device and a playback of its own.
    At(1000);
    At(1000, other.get());
    EffectPlayel& b = Add(second, synced, nullptr, other.get());
    EXPECT_EQ(b.m_toMetrics.startTime, a.m_toMetrics.startTime) << "the later effect takes the earlier start";
    // Both devices read the same clock and the effects share one start, so the totals must be
    // equal to the bit, without a tolerance.
    EXPECT_EQ(At(1300), At(1300, other.get()));
    Shape alone;
    EffectPlayel& c = Add(second, alone, nullptr, other.get());
    EXPECT_NE(c.m_toMetrics.startTime, a.m_toMetrics.startTime) << "without sync the effect starts when it starts";
}

TEST_F(EffectPlayelTest, AReplacingEffectMorphsAndLandsInPhaseWithTheNewOne)
{
    PlayBack& playback = Playback(100);
    // An effect of sync mode "None" replaces nothing.
    Shape slow;
    slow.sync = Lumadex::FxTimerSync_FunctionAndFixture;
    Add(playback, slow);
    At(300);
    PartTimer& timer = Timer(playback, FADE_IN, 2000);
    Shape faster = slow;
    // Half the period doubles the speed, so the two effects drift apart during the morph and the
    // phase has to be led from one to the other.
    faster.periodTicks = Second / 2;
    faster.fade = 2000;
    EffectPlayel& next = Add(playback, faster, &timer);
    EXPECT_EQ(next.m_morphSource, nullptr) << "without a delay the morph starts at once";
    auto const phase = [&](std::uint32_t ms) {
        // The new effect was added at 300 ms, so its timer's position is the time since then. The
        // position is set before the frame, because the timer here doesn't move with the clock by
        // itself.
        timer.m_position = static_cast<std::int32_t>(ms - 300);
        At(ms);
        return next.m_curMetrics.fixedPoint;
    };
    float last = phase(300);
    float largest = 0;
    for (std::uint32_t ms = 320; ms <= 2300; ms += 20) {
        float const now = phase(ms);
        float step = now - last;
        // Takes a step across the end of a cycle as a forward one: from 0.98 to 0.02 is -0.96,
        // which becomes 0.04. A small step backwards becomes nearly 1 and so fails the limit too.
        // At the faster period a frame of 20 ms moves the phase by 0.04, well below 0.1.
        step -= std::floor(step);
        largest = std::max(largest, step);
        last = now;
    }
    EXPECT_LT(largest, 0.1f) << "the phase moves on smoothly through the morph, no jump";
    // At 2320 ms the timer stands at 2020, past the fade of 2000, so this frame shows the new
    // effect without the morph.
    float landed = phase(2320);
    float const target = EffectPlayel::CalculatePoint(next.m_toMetrics, scoped.boss.EffectTicksNow(), 0x10000);
    // The target point can be above 1 and is folded into one cycle first. The distance is then
    // measured the short way round: 0.99 and 0.01 differ by 0.98 but lie 0.02 apart.
    float const apart = std::fabs(landed - (target - std::floor(target)));
    EXPECT_LT(std::min(apart, 1 - apart), 0.02f) << "after the morph it runs in phase with the new effect";
    EXPECT_EQ(Running(playback), &next) << "the old effect went once the morph was done";
    // The new effect was found first; the one behind it must not be an effect, or the replaced one
    // would still be on the parameter.
    Playel* const second = next.next();
    EXPECT_TRUE(second == nullptr || !second->IsEffect());
}

TEST_F(EffectPlayelTest, AReleaseShrinksTheEffectToNothingAndReportsItsTimerGone)
{
    PlayBack& playback = Playback(100);
    EffectPlayel& effect = Add(playback, Shape{});
    At(250);
    PartTimer& release = Timer(playback, FADE_RELEASE, 1000);
    effect.Release(&release, 1000, 0);
    // The release position is set by hand to match the 500 ms by which the clock moves. At phase
    // 0.75 the ramp gives 0x6000, and half the release leaves about 0x3000.
    release.m_position = 500;
    EXPECT_NEAR(At(250 + 500), Ramp(PhaseAfter(750)) / 2, 0x8000 / 50.0) << "half way, half the size";
    release.m_position = 1001;
    // Two frames run with the release past its end before the effect is looked for. Its reference
    // isn't used from here on, as the effect is expected to be gone.
    At(1251);
    At(1271);
    EXPECT_EQ(Running(playback), nullptr);
    EXPECT_EQ(device->m_params[0].m_totalVal, 0u);
    ASSERT_FALSE(playback.m_fxTimerFeedback.empty());
    EXPECT_EQ(playback.m_fxTimerFeedback.back().status, EffectPlayel::TimerGone);
}

TEST_F(EffectPlayelTest, TheParametersFeedbackRecordCarriesTheEffect)
{
    PlayBack& playback = Playback(100);
    EffectPlayel& effect = Add(playback, Shape{});
    At(100);
    pb::fb::ParamFeedbackData const& record = device->m_feedback.params[0];
    ASSERT_EQ(record.numEffects, 1);
    // The record points at the effect's own metrics instead of holding a copy, so it can be read
    // for no longer than the effect lives.
    EXPECT_EQ(record.effectMetrics[0], &effect.m_toMetrics);
    EXPECT_TRUE(pb::fb::SameGuid(record.effects[0].playSetId, playback.m_guid));
    EXPECT_EQ(device->m_states[0].EffectCount(), 1u);
    ASSERT_FALSE(playback.m_fxTimerFeedback.empty());
    EXPECT_EQ(playback.m_fxTimerFeedback.back().value, effect.m_toMetrics.startTime);
    pb::fb::ActiveFxTimers sent;
    // Collating moves the queued timers into the message and leaves the queue empty, so whatever
    // is found there later was queued by a later frame.
    CollateActiveFxTimers(sent, playback, 1400);
    ASSERT_TRUE(playback.m_fxTimerFeedback.empty());
    At(150);
    EXPECT_TRUE(playback.m_fxTimerFeedback.empty()) << "an unchanged timer is queued once between two sends";
    // The count of sends is what lets an unchanged timer into the queue again; without this step
    // the frame at 200 ms would leave it empty like the one at 150.
    ++playback.m_fxTimerSends;
    At(200);
    EXPECT_EQ(playback.m_fxTimerFeedback.size(), 1u) << "and again after the next send";
}

TEST_F(EffectPlayelTest, AnEffectRunsOnAcrossTheWrapOfTheFrameTime)
{
    // The clock stands 1000 ms before the wrap, and 1500 ms later it reads 500. At can't be used
    // here because it sets the clock relative to Start.
    scoped.boss.m_now = Os::TimeMs(0xFFFFFFFFu - 999);
    PlayBack& playback = Playback(100);
    auto* effect = new EffectPlayel;
    effect->Init(*device, playback, 0, nullptr, Element(1, Shape{}), false, 0, 1, scoped.boss.m_now, false);
    device->AddPlayel(*effect, playback);
    std::uint32_t const start = effect->m_toMetrics.startTime;
    scoped.boss.m_now = Os::TimeMs(0xFFFFFFFFu - 999 + 1500);
    device->Refresh();
    std::uint32_t const ticks = scoped.boss.EffectTicksNow() - start;
    EXPECT_NEAR(ticks, Ticks(1500), 1) << "1.5 s of ticks across the wrap";
    // 1500 ms are 287 ticks or 1.49 cycles, so the ramp stands close to its middle. The wider
    // tolerance of two percent covers the cut ticks.
    EXPECT_NEAR(device->m_params[0].m_totalVal, Ramp(0.5), 0x8000 / 50.0);
}

} // namespace

namespace {

// The effect keeps the table it found between frames: a table replaced,
// removed or put back under its id in the id cache shows at the next frame.
TEST_F(EffectPlayelTest, AnEffectFollowsItsTableThroughTheIdCache)
{
    PlayBack& playback = Playback(100);
    Add(playback, Shape{});
    auto const flat = [](short level) {
        auto* table = new Lumadex::EffectTable(8);
        // Fills 257 entries, the 256 steps and the end point, so a phase at the very end of the
        // cycle reads the same level as the others.
        for (unsigned int i = 0; i <= 256; ++i)
            (*table)[i] = level;
        return Comm::ConstObjectRef<Lumadex::EffectTable>(table);
    };
    EXPECT_NEAR(At(250), Ramp(PhaseAfter(250)), 0x8000 / 100.0) << "the ramp first";
    struct Step {
        char const* name;
        Comm::ConstObjectRef<Lumadex::EffectTable> table;
        std::uint32_t total;
    };
    Step const steps[] = {
        // Entries are half the value: 0x2000 is a quarter of full scale.
        {"a flat table in its place", flat(0x2000), 0x8000 / 4},
        {"another, at the next frame", flat(0x1000), 0x8000 / 8},
        {"none: no value", Comm::ConstObjectRef<Lumadex::EffectTable>(), 0},
        {"and back", flat(0x2000), 0x8000 / 4},
    };
    std::uint32_t ms = 300;
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        // The entry is changed between frames while the effect runs. The empty reference leaves
        // the id in place with no table behind it, and the effect must then give 0 instead of
        // going on with the table it found earlier.
        _hEffectTable[RampTable] = step.table;
        // A flat table gives the same value at each phase, so the moving clock doesn't matter and
        // the totals are compared exactly.
        EXPECT_EQ(At(ms += 40), step.total);
    }
}

TEST_F(EffectPlayelTest, AReplayedEffectMorphsToItsNewShapeAndAnUnchangedOneRunsOn)
{
    PlayBack& playback = Playback(100);
    EffectPlayel& effect = Add(playback, Shape{});
    At(250);
    std::uint32_t const start = effect.m_toMetrics.startTime;
    // Replaying an equal element must keep the start time, as a new start would throw the phase
    // back to 0 at 250 ms.
    effect.Update(Element(1, Shape{}), nullptr, 0, *device);
    EXPECT_EQ(effect.m_toMetrics.startTime, start) << "the same effect again changes nothing";
    EXPECT_NEAR(At(500), Ramp(PhaseAfter(500)), 0x8000 / 100.0);

    PartTimer& update = Timer(playback, FADE_UPDATE, 1000);
    Shape bigger;
    bigger.size = 0x4000;
    bigger.fade = 1000;
    effect.Update(Element(1, bigger), &update, 0, *device);
    // The target size changes at once, while the value shown moves there with the timer: half way
    // it is (0x8000 + 0x4000) / 2 = 0x6000 at full phase.
    EXPECT_EQ(effect.m_toMetrics.size, 0x4000u);
    update.m_position = 500;
    std::uint32_t const halfway = At(1100);
    EXPECT_NEAR(halfway, PhaseAfter(1100) * 0x6000, 0x8000 / 50.0) << "half way between the two sizes, in phase";
    update.m_position = 1001;
    EXPECT_NEAR(At(1500), Ramp(PhaseAfter(1500), 0x4000), 0x8000 / 100.0) << "then the new size";
}

// Two engines: the first's effect reports its timer start, which goes out
// as the effect-timer feedback does; the second engine's listener takes it,
// and an effect of the same function started there a second later runs in
// phase with the first.
TEST_F(EffectPlayelTest, AFunctionSyncedEffectOnAnotherEngineRunsInPhase)
{
    Shape synced;
    synced.sync = Lumadex::FxTimerSync_Function;
    PlayBack& first = Playback(100);
    EffectPlayel& a = Add(first, synced);
    At(300);

    testsupport::ByteStream sent;
    pb::fb::ActiveFxTimers timers;
    CollateActiveFxTimers(timers, first, 1400);
    ASSERT_EQ(timers.size(), 1u);
    // The bytes are laid out in the order the listener reads them: a leading byte, the playback's
    // id as node and serial, the timers, and a closing byte.
    sent << std::uint8_t(0);
    sent.write(first.m_guid.Node().Bytes().data(), 6);
    sent << first.m_guid.Serial() << timers << std::uint8_t(2);

    Boss other;
    Boss* const own = Boss::s_pBoss;
    // The engine is reached through this global pointer, so the second one is put in its place
    // while it works. The ASSERT stands before the swap; between here and the restoring line there
    // are just EXPECTs, which don't leave the test early with the pointer at a local object.
    Boss::s_pBoss = &other;
    other.m_now = Os::TimeMs(Start + 1000);
    FxTimerDataListener listener;
    testsupport::MessageStream stream(sent.Bytes());
    listener.HandleMessage(stream, Gut::Guid());
    std::unique_ptr<PlayDevice> there = show.Device(2);
    PlayBack& second = Playback(100);
    auto* b = new EffectPlayel;
    b->Init(*there, second, 0, nullptr, Element(2, synced), false, 0, 1, other.m_now, false);
    there->AddPlayel(*b, second);
    EXPECT_EQ(b->m_toMetrics.startTime, a.m_toMetrics.startTime) << "the other engine's start is taken";
    for (std::uint32_t ms : {1100u, 1370u, 2040u}) {
        SCOPED_TRACE(ms);
        other.m_now = Os::TimeMs(Start + ms);
        there->Refresh();
        std::uint32_t const shownThere = there->m_params[0].m_totalVal;
        // Each device is refreshed with its own engine in place, so the pointer is switched for
        // the first engine's frame and back for the next round.
        Boss::s_pBoss = own;
        EXPECT_NEAR(At(ms), shownThere, 0x8000 / 192.0) << "within a tick of each other";
        Boss::s_pBoss = &other;
    }
    // The second device is destroyed while its own engine is still the current one; left to the
    // end of the scope, it would be torn down under the first engine.
    there.reset();
    Boss::s_pBoss = own;
}

// Gives a fixture three plain parameters at indices 0 to 2 and a hue at index 3 that excludes
// them. This is the layout in which an effect on the hue has to take over the other three.
class AbstractEffectTest : public merrowtest::PlayelFixture {
protected:
    AbstractEffectTest()
    {
        // Hue excludes cyan, magenta and yellow.
        show.AddType(71, {{9, {WholeFeature(PercentUnit)}},
                          {10, {WholeFeature(PercentUnit)}},
                          {11, {WholeFeature(PercentUnit)}},
                          {29, {WholeFeature(merrowtest::DegreesUnit)}, {0, 1, 2}}});
        show.AddFixture(3, 71);
        show.Open();
        scoped.boss.m_now = Os::TimeMs(Start);
    }
    merrowtest::ScopedBoss scoped;
};

TEST_F(AbstractEffectTest, AHueEffectLocksTheColoursItDrives)
{
    std::unique_ptr<PlayDevice> device = show.Device(3);
    PlayBack& playback = Playback(100);
    Lumadex::Lkel element = testsupport::EffectElement(3, 29, 1);
    element.SetSetting(Lumadex::Lkel::Effect::Period, Second);
    element.SetSetting(Lumadex::Lkel::Effect::Size, 0x1000);
    auto* effect = new AbstractEffectPlayel;
    effect->Init(*device, playback, 3, nullptr, element, false, 0, 1, scoped.boss.m_now, false);
    // Looks up the channels the hue drives. Three of the four slots are filled from the fixture
    // type and the last stays NoParam, so code walking the slots has to expect an empty one.
    effect->InitChannels(*device);
    EXPECT_EQ(effect->m_cmyParamIdx[0], 0);
    EXPECT_EQ(effect->m_cmyParamIdx[2], 2);
    EXPECT_EQ(effect->m_cmyParamIdx[3], Playel::NoParam);
    device->AddPlayel(*effect, playback);
    device->RefreshPlayels();
    for (unsigned int i = 0; i < 3; ++i) {
        // The colours are locked by the effect on the hue but not claimed, since no playel of
        // their own stands on them.
        EXPECT_TRUE(device->m_states[i].Has(ParamState::Locked)) << i;
        EXPECT_FALSE(device->m_states[i].Has(ParamState::Claimed)) << i;
    }
    EXPECT_TRUE(effect->Has(Playel::FlagInUse));
}

} // namespace
