// A frame of the play devices of 1,000 universes' worth of fixtures
// (64,000 fixtures of 8 parameters, 512,000 parameters, half intensities
// merged HTP and half merged LTP) with two playbacks fading all of them,
// beside a hand-written merge loop over the same values, fader levels and
// priorities in plain arrays. The same at 1,000 fixtures, whose data stays
// in the caches, parts the cost of the work from that of the memory; the
// "paired" runs alternate the two sides frame by frame.

#include "playback/merrow/device.h"
#include "playback/merrow/parttimer.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/playels/htpfadeplayel.h"
#include "playback/merrow/playels/ltpfadeplayel.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include "system/qorlib/fixed.h"
#include "system/xtti/xtti.h"
#include "testsupport/bench/PairedTiming.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr unsigned int Fixtures = 64000;
constexpr unsigned int CachedFixtures = 1000;
constexpr unsigned int ParamsEach = 8;
constexpr unsigned int Intensities = 4;
constexpr std::int32_t FadeMs = 10000;
constexpr std::int32_t FrameMs = 23;
constexpr unsigned int Sides = 2;

std::uint32_t Target(unsigned int side, unsigned int fixture, unsigned int param)
{
    return (side ? 0x3000u : 0xC000u) + ((fixture * 7 + param * 13) & 0xFFF);
}

// The engine with its devices, playbacks and playels, set up once.
class Rig {
public:
    explicit Rig(unsigned int fixtures) : fixtureCount(fixtures)
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        using merrowtest::DegreesUnit;
        using merrowtest::PercentUnit;
        using merrowtest::WholeFeature;
        show.AddType(60, {{1, {WholeFeature(PercentUnit)}},
                          {172, {WholeFeature(PercentUnit)}},
                          {173, {WholeFeature(PercentUnit)}},
                          {174, {WholeFeature(PercentUnit)}},
                          {2, {WholeFeature(DegreesUnit)}},
                          {3, {WholeFeature(DegreesUnit)}},
                          {9, {WholeFeature(PercentUnit)}},
                          {10, {WholeFeature(PercentUnit)}}});
        show.AddFixture(1, 60);
        show.Open();
        std::unique_ptr<PlayDevice> const model = show.Device(1);
        for (unsigned int side = 0; side < Sides; ++side) {
            playbacks[side] = new PlayBack(merrowtest::Replicated(Lumadex::PlayBackType_List, 1 + side, 2, 3, 100));
            timers[side] = playbacks[side]->NewPartTimer(Os::TimeMs(0), PartTimer::NoItem, FADE_IN, FadeMs);
            timers[side]->m_persist = true;
        }
        playbacks[1]->m_faderLevel = 0xC000;
        devices.reserve(fixtures);
        for (unsigned int f = 0; f < fixtures; ++f) {
            auto* device = new PlayDevice(f + 1);
            device->m_params = model->m_params;
            device->m_states = std::make_unique<ParamState[]>(ParamsEach);
            device->m_feedback.params.resize(ParamsEach);
            for (unsigned int side = 0; side < Sides; ++side)
                for (unsigned int p = 0; p < ParamsEach; ++p) {
                    Lumadex::Lkel const element = testsupport::TimedElement(
                        testsupport::ValueElement(f + 1, device->m_params[p].Config().m_funcId, 0, Target(side, f, p)),
                        FadeMs);
                    FadePlayel* fade = p < Intensities ? static_cast<FadePlayel*>(new HtpFadePlayel)
                                                       : static_cast<FadePlayel*>(new LtpFadePlayel);
                    fade->Init(*device, p, device->m_params[p].Config().m_funcId, timers[side], element, false, 0, 1,
                               false, false);
                    device->AddPlayel(*fade, *playbacks[side]);
                }
            devices.emplace_back(PlayDeviceKey::Ordinary, device);
        }
    }
    ~Rig()
    {
        for (auto& [key, device] : devices)
            delete device;
    }
    Rig(Rig const&) = delete;
    Rig& operator=(Rig const&) = delete;

    void Frame()
    {
        position = (position + FrameMs) % FadeMs;
        for (PartTimer* timer : timers)
            timer->m_position = position;
        PlayDevice::RefreshLoop1(devices.begin(), devices.end());
    }
    std::uint32_t Probe() const { return devices[fixtureCount / 2].second->m_params[5].m_totalVal; }

    unsigned int fixtureCount;
    merrowtest::EngineClocks clocks;
    merrowtest::EngineShow show;
    qor::counted_ref<PlayBack> playbacks[Sides];
    PartTimer* timers[Sides] = {};
    std::vector<std::pair<int, PlayDevice*>> devices;
    std::int32_t position = 0;
};

// One rig of each size, made at its first use and kept to the process's
// end: the map is made before the engine's statics a rig's show stops at
// its end, so destroying it at exit would reach them after they went.
Rig& TheRig(unsigned int fixtures)
{
    static auto* const rigs = new std::map<unsigned int, std::unique_ptr<Rig>>;
    std::unique_ptr<Rig>& rig = (*rigs)[fixtures];
    if (!rig)
        rig = std::make_unique<Rig>(fixtures);
    return *rig;
}

void ParamFrameGut(benchmark::State& state)
{
    Rig& rig = TheRig(static_cast<unsigned int>(state.range(0)));
    rig.Frame();
    std::size_t allocations = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        testsupport::AllocationCounter counter;
        rig.Frame();
        allocations += counter.Count();
        ++frames;
        benchmark::DoNotOptimize(rig.Probe());
    }
    state.counters["allocs/frame"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<std::int64_t>(frames, 1));
    state.SetItemsProcessed(state.iterations() * state.range(0) * ParamsEach);
}

// The same merge written for the job: each side's start and target per
// parameter, a fader level and a priority per side, the totals into an
// array; HTP by the higher scaled level, LTP by the newer side.
struct PlainSide {
    std::vector<std::uint16_t> start;
    std::vector<std::uint16_t> end;
    std::int32_t fader;
    std::int32_t priority;
};

class PlainMerge {
public:
    explicit PlainMerge(unsigned int fixtures) : n(std::size_t{fixtures} * ParamsEach), totals(n)
    {
        for (unsigned int side = 0; side < Sides; ++side) {
            sides[side].start.assign(n, 0);
            sides[side].end.resize(n);
            for (unsigned int f = 0; f < fixtures; ++f)
                for (unsigned int p = 0; p < ParamsEach; ++p)
                    sides[side].end[std::size_t{f} * ParamsEach + p] = static_cast<std::uint16_t>(Target(side, f, p));
            sides[side].fader = side ? 0xC000 : 0x10000;
            sides[side].priority = 100;
        }
    }

    void Frame()
    {
        position = (position + FrameMs) % FadeMs;
        auto const progress = static_cast<std::int32_t>((std::uint64_t(position) << 16) / FadeMs);
        for (std::size_t i = 0; i < n; ++i) {
            bool const htp = i % ParamsEach < Intensities;
            std::uint32_t best = 0;
            std::int32_t bestPriority = -1;
            for (int side = Sides - 1; side >= 0; --side) {
                PlainSide const& s = sides[side];
                auto const v = static_cast<std::uint32_t>(
                    s.start[i] + SMulSIRes16(progress, std::int32_t(s.end[i]) - std::int32_t(s.start[i])));
                if (htp) {
                    std::uint32_t const scaled = static_cast<std::uint32_t>(SMulSIRes16(std::int32_t(v), s.fader));
                    if (s.priority >= bestPriority && scaled >= best) {
                        best = scaled;
                        bestPriority = s.priority;
                    }
                } else if (bestPriority < 0) {
                    best = v;
                    bestPriority = s.priority;
                }
            }
            totals[i] = std::min<std::uint32_t>(best, 0xFFFF);
        }
        benchmark::DoNotOptimize(totals.data());
        benchmark::ClobberMemory();
    }

    std::size_t n;
    PlainSide sides[Sides];
    std::vector<std::uint32_t> totals;
    std::int32_t position = 0;
};

void ParamFrameReference(benchmark::State& state)
{
    PlainMerge merge(static_cast<unsigned int>(state.range(0)));
    for (auto _ : state)
        merge.Frame();
    state.SetItemsProcessed(state.iterations() * std::int64_t(merge.n));
}

// Both sides a frame at a time in turn, so that they meet the same load;
// at the full size each also finds the caches as the other left them.
void ParamFramePaired(benchmark::State& state)
{
    Rig& rig = TheRig(static_cast<unsigned int>(state.range(0)));
    PlainMerge merge(static_cast<unsigned int>(state.range(0)));
    rig.Frame();
    testsupport::PairedTiming::RunChunks(
        state, [&rig] { rig.Frame(); }, [&merge] { merge.Frame(); }, 1);
}

BENCHMARK(ParamFrameGut)->Name("ParamFrame/gut")->Arg(Fixtures)->Arg(CachedFixtures)->Unit(benchmark::kMillisecond);
BENCHMARK(ParamFrameReference)
    ->Name("ParamFrame/reference")
    ->Arg(Fixtures)
    ->Arg(CachedFixtures)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ParamFramePaired)
    ->Name("ParamFrame/paired")
    ->Arg(Fixtures)
    ->Arg(CachedFixtures)
    ->Unit(benchmark::kMillisecond);

} // namespace
