// A frame of 2,500 fixtures of 8 parameters (20,000 parameters), each with
// an effect of one playback on it (a ramp table, a second's period, phases
// spread by offset), through the devices' frame steps, beside a
// hand-written loop that computes each effect's phase from the same ticks,
// looks it up in the same table and adds it to the base into the totals; the
// "paired" run alternates the two sides frame by frame. The small rig lies
// in the caches: it shows the frame's arithmetic apart from its memory.

#include "playback/merrow/device.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/playels/effectplayel.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "system/qorlib/fixed.h"
#include "system/xtti/xtti.h"
#include "testsupport/bench/PairedTiming.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr unsigned int Fixtures = 2500;
constexpr unsigned int CachedFixtures = 50;
constexpr unsigned int ParamsEach = 8;
constexpr unsigned int Table = 5;
constexpr unsigned int Period = 192;
constexpr std::uint32_t FrameMs = 23;
constexpr std::uint32_t Size = 0x4000;

unsigned int OffsetTenths(unsigned int fixture, unsigned int param)
{
    return (fixture * 37 + param * 450) % 3600;
}

Lumadex::EffectTable* Ramp()
{
    auto* ramp = new Lumadex::EffectTable(8);
    for (unsigned int i = 0; i < 256; ++i)
        (*ramp)[i] = static_cast<short>(i * 128);
    (*ramp)[256] = 32767;
    return ramp;
}

class Rig {
public:
    explicit Rig(unsigned int fixtures) : fixtureCount(fixtures)
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        using merrowtest::PercentUnit;
        using merrowtest::WholeFeature;
        std::vector<merrowtest::ParamSpec> params;
        for (unsigned int p = 0; p < ParamsEach; ++p)
            params.push_back({60 + p, {WholeFeature(PercentUnit)}});
        show.AddType(70, params);
        show.AddFixture(1, 70);
        show.Open();
        _hEffectTable[Table] = Comm::ConstObjectRef<Lumadex::EffectTable>(Ramp());
        scoped.boss.m_now = Os::TimeMs(10000);
        playback = new PlayBack(merrowtest::Replicated(Lumadex::PlayBackType_List, 1, 2, 3, 100));
        std::unique_ptr<PlayDevice> const model = show.Device(1);
        for (unsigned int f = 0; f < fixtures; ++f) {
            auto* device = new PlayDevice(f + 1);
            device->m_params = model->m_params;
            device->m_states = std::make_unique<ParamState[]>(ParamsEach);
            device->m_feedback.params.resize(ParamsEach);
            for (unsigned int p = 0; p < ParamsEach; ++p) {
                using Fx = Lumadex::Lkel::Effect;
                Lumadex::Lkel element = testsupport::EffectElement(f + 1, device->m_params[p].Config().m_funcId, 1);
                element.SetSetting(Fx::CurveId, Table);
                element.SetSetting(Fx::Size, Size);
                element.SetSetting(Fx::Period, Period);
                element.SetSetting(Fx::Offset, OffsetTenths(f, p));
                element.SetSetting(Fx::Active, 1000);
                element.SetSetting(Fx::FxTimer, Lumadex::FxTimerSync_None);
                auto* effect = new EffectPlayel;
                effect->Init(*device, *playback, p, nullptr, element, false, 0, 1, scoped.boss.m_now, false);
                device->AddPlayel(*effect, *playback);
            }
            devices.emplace_back(PlayDeviceKey::Ordinary, device);
        }
    }
    ~Rig()
    {
        for (auto& [key, device] : devices)
            delete device;
        _hEffectTable.clear();
    }
    Rig(Rig const&) = delete;
    Rig& operator=(Rig const&) = delete;

    void Frame()
    {
        scoped.boss.m_now = Os::TimeMs(scoped.boss.m_now + FrameMs);
        PlayDevice::RefreshLoop1(devices.begin(), devices.end());
    }
    std::uint32_t Probe() const { return devices[fixtureCount / 2].second->m_params[5].m_totalVal; }

    unsigned int fixtureCount;
    merrowtest::EngineClocks clocks;
    merrowtest::EngineShow show;
    merrowtest::ScopedBoss scoped;
    qor::counted_ref<PlayBack> playback;
    std::vector<std::pair<int, PlayDevice*>> devices;
};

// One rig of each size, kept to the process's end: destroyed at exit,
// after statics of the engine that its show stops went before it, the
// program would abort.
Rig& TheRig(unsigned int fixtures)
{
    static auto* const rigs = new std::map<unsigned int, std::unique_ptr<Rig>>;
    std::unique_ptr<Rig>& rig = (*rigs)[fixtures];
    if (!rig)
        rig = std::make_unique<Rig>(fixtures);
    return *rig;
}

void EffectFrameGut(benchmark::State& state)
{
    Rig& rig = TheRig(static_cast<unsigned int>(state.range(0)));
    // The first frame queues every effect's timer feedback.
    static std::map<unsigned int, double> firsts;
    double& first = firsts.try_emplace(rig.fixtureCount, -1.0).first->second;
    auto const started = std::chrono::steady_clock::now();
    rig.Frame();
    if (first < 0)
        first = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::size_t allocations = 0;
    for (auto _ : state) {
        testsupport::AllocationCounter counter;
        rig.Frame();
        allocations += counter.Count();
        benchmark::DoNotOptimize(rig.Probe());
    }
    state.counters["first ms"] = first;
    state.counters["allocs/frame"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations() * state.range(0) * ParamsEach);
}

// By hand: each effect's start tick and offset in plain arrays, its phase
// from the frame's tick at the period at the playback's rate, the table's
// lookup within the active part at the size at the playback's scale, the
// base plus the value held to 16 bits.
class PlainEffects {
public:
    explicit PlainEffects(unsigned int fixtures)
        : n(std::size_t{fixtures} * ParamsEach), table(Ramp()), start(n, Boss::EffectTicks(10000)), offset(n),
          base(n, 0x1000), totals(n)
    {
        for (unsigned int f = 0; f < fixtures; ++f)
            for (unsigned int p = 0; p < ParamsEach; ++p)
                offset[std::size_t{f} * ParamsEach + p] =
                    static_cast<float>(UDivUIRes16(OffsetTenths(f, p), 3600) / 65536.0);
    }

    void Frame()
    {
        now += FrameMs;
        auto const tick = static_cast<std::uint32_t>((now * 12582) >> 16);
        unsigned const d = UDivUIRes16(period, static_cast<unsigned>(rate));
        unsigned const size = UMulUIRes16(Size, static_cast<unsigned>(sizeScale));
        float const span = 65535.0f / active;
        for (std::size_t i = 0; i < n; ++i) {
            float const point = static_cast<float>(static_cast<double>(tick - start[i]) / d) + offset[i];
            float const phase = point - std::floor(point);
            std::int32_t const v =
                active > phase ? table->Lookup(size, static_cast<std::uint32_t>(phase * span)) : table->GetBase(size);
            totals[i] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{base[i]} + v, 0, 0xFFFF));
        }
        benchmark::DoNotOptimize(totals.data());
        benchmark::ClobberMemory();
    }

    std::size_t const n;

private:
    std::unique_ptr<Lumadex::EffectTable> const table;
    std::vector<std::uint32_t> start;
    std::vector<float> offset;
    std::vector<std::uint32_t> base, totals;
    std::uint64_t now = 10000;
    // Run-time values, as the playels read them: the playback's.
    std::uint32_t period = Period;
    std::int32_t rate = 0x10000;
    std::int32_t sizeScale = 0x10000;
    float active = 1.0f;
};

void EffectFrameReference(benchmark::State& state)
{
    PlainEffects plain(static_cast<unsigned int>(state.range(0)));
    for (auto _ : state)
        plain.Frame();
    state.SetItemsProcessed(state.iterations() * std::int64_t(plain.n));
}

// Both sides a frame at a time in turn, so that they meet the same load.
void EffectFramePaired(benchmark::State& state)
{
    Rig& rig = TheRig(static_cast<unsigned int>(state.range(0)));
    PlainEffects plain(static_cast<unsigned int>(state.range(0)));
    rig.Frame();
    testsupport::PairedTiming::RunChunks(
        state, [&rig] { rig.Frame(); }, [&plain] { plain.Frame(); }, 1);
}

BENCHMARK(EffectFrameGut)->Name("EffectFrame/gut")->Arg(Fixtures)->Arg(CachedFixtures)->Unit(benchmark::kMillisecond);
BENCHMARK(EffectFrameReference)
    ->Name("EffectFrame/reference")
    ->Arg(Fixtures)
    ->Arg(CachedFixtures)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(EffectFramePaired)
    ->Name("EffectFrame/paired")
    ->Arg(Fixtures)
    ->Arg(CachedFixtures)
    ->Unit(benchmark::kMillisecond);

} // namespace
