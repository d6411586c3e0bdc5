// One engine frame of 1,000 playbacks with 10 part timers each, beside a
// plain loop of the same fixed-point steps over arrays; the allocations of a
// steady frame; and the jitter of frame starts at 44 Hz on the real clock
// and sleep.

#include "playback/merrow/api/PlaybackAPI.h"
#include "playback/merrow/boss.h"
#include "playback/merrow/engine_clock.h"
#include "playback/merrow/playback.h"

#include "system/qorlib/fixed.h"
#include "system/xtti/xtti.h"
#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/ManualClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

GUT_TESTSUPPORT_COUNTING_NEW

namespace {

constexpr std::uint32_t Playbacks = 1000;
constexpr unsigned TimersEach = 10;
constexpr std::uint32_t FramePeriodMs = 25;

cloud::HObject<pb::Playback> Replicated(std::uint32_t serial)
{
    pb::PlaybackCreateStruct create;
    create.descriptor.type = Lumadex::PlayBackType_List;
    create.descriptor.item = Lumadex::ShowItemId(2, serial);
    auto object = std::make_shared<testsupport::TestPlayback>(create);
    object->guid = cloud::Guid(Gut::DeviceId(), serial);
    return cloud::HObject<pb::Playback>(object);
}

// The rate of timer i of a playback, and its start before the first frame.
std::int32_t RateOf(unsigned i)
{
    return i % 3 == 0 ? 0x8000 : 0x10000;
}
std::uint32_t StartOf(std::uint32_t serial, unsigned i)
{
    return 100000 + (serial * 7 + i * 13) % 4000;
}

// The engine with its playbacks, on a network clock the frame loop moves.
class Engine {
public:
    Engine()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        pb::SetEngineClock(pb::EngineClock{&Os::MonotonicClock(), &m_network, &Os::Thread::Sleep});
        Boss::s_pBoss = &m_boss;
        for (std::uint32_t serial = 0; serial < Playbacks; ++serial) {
            auto* const playback = new PlayBack(Replicated(serial));
            for (unsigned i = 0; i < TimersEach; ++i) {
                PartTimer* const timer = playback->NewPartTimer(StartOf(serial, i), i, FADE_IN, 5000);
                timer->AddUse();
                timer->ChangeRate(StartOf(serial, i), RateOf(i));
            }
            playback->m_faderTarget = 0;
            playback->m_faderEnd = 200000;
            m_boss.m_playbacks[playback->m_guid] = playback;
        }
    }
    ~Engine()
    {
        Boss::s_pBoss = nullptr;
        pb::SetEngineClock(pb::DefaultEngineClock());
    }

    // One frame that ends when it is done: no sleep.
    void Frame(std::uint32_t now)
    {
        m_network.Set(now);
        Os::TimeMs const deadline = pb::EngineLocalMs();
        PlaybackAPI::MainRefresh(now, deadline);
        PlaybackAPI::DoIdleTime(deadline);
    }

    std::int32_t Probe() { return m_boss.m_playbacks.begin()->second->m_timers.front().m_position; }

private:
    testsupport::ManualSource m_network;
    Boss m_boss;
};

void EngineFrameGut(benchmark::State& state)
{
    Engine engine;
    std::uint32_t now = 101000;
    engine.Frame(now);
    std::size_t allocations = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        now += FramePeriodMs;
        testsupport::AllocationCounter counter;
        engine.Frame(now);
        allocations += counter.Count();
        ++frames;
        benchmark::DoNotOptimize(engine.Probe());
    }
    state.counters["allocs/frame"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<std::int64_t>(frames, 1));
    state.SetItemsProcessed(state.iterations() * std::int64_t(Playbacks * TimersEach));
}

// The same arithmetic written for the job: plain arrays, no lists, no
// virtual calls, no coordinator.
struct PlainTimer {
    std::uint32_t start;
    std::int32_t offset;
    std::int32_t masterOffset;
    std::int32_t rate;
    std::int32_t masterRate;
    std::int32_t position;
};
struct PlainPlayback {
    std::int32_t level, from, target;
    std::uint32_t faderStart, faderEnd;
};

bool Earlier(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t const distance = a > b ? a - b : b - a;
    return (a < b) != (distance > 0x80000000u);
}

void EngineFrameReference(benchmark::State& state)
{
    std::vector<PlainPlayback> playbacks(Playbacks, PlainPlayback{0x10000, 0x10000, 0, 0, 200000});
    std::vector<PlainTimer> timers;
    timers.reserve(Playbacks * TimersEach);
    for (std::uint32_t serial = 0; serial < Playbacks; ++serial)
        for (unsigned i = 0; i < TimersEach; ++i)
            timers.push_back(PlainTimer{StartOf(serial, i), 0, 0, RateOf(i), 0x10000, 0});
    std::uint32_t now = 101000;
    for (auto _ : state) {
        now += FramePeriodMs;
        for (std::uint32_t p = 0; p < Playbacks; ++p) {
            PlainPlayback& pb = playbacks[p];
            if (Earlier(pb.faderEnd, now) || pb.faderStart == pb.faderEnd) {
                pb.level = pb.target;
            } else {
                long double const from = static_cast<std::uint32_t>(pb.from);
                long double const target = static_cast<std::uint32_t>(pb.target);
                pb.level = static_cast<std::int32_t>(
                    std::trunc(from + (now - pb.faderStart) / static_cast<long double>(pb.faderEnd - pb.faderStart) *
                                          (target - from)));
            }
            for (unsigned i = 0; i < TimersEach; ++i) {
                PlainTimer& t = timers[p * TimersEach + i];
                if (Earlier(now, t.start)) {
                    t.position = 0;
                    continue;
                }
                std::int32_t const scaled = static_cast<std::int32_t>(UMulUIRes16(now - t.start, t.rate));
                std::int32_t const position = SMulSIRes16(scaled + t.offset, t.masterRate) + t.masterOffset;
                t.position = position < 0 ? 0 : position;
            }
        }
        benchmark::DoNotOptimize(timers.data());
        benchmark::DoNotOptimize(playbacks.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(Playbacks * TimersEach));
}

// The host's loop at 44 Hz: each frame's deadline one period after the
// last on the local millisecond clock, the engine sleeping to it; how late
// each frame starts after the deadline it waited for (the clock's whole
// milliseconds included), on the same monotonic clock.
void FrameJitter44Hz(benchmark::State& state)
{
    Engine engine;
    pb::SetEngineClock(pb::DefaultEngineClock());
    constexpr int Frames = 440;
    std::vector<double> lateness;
    lateness.reserve(Frames);
    auto const monotonicMs = [] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    for (auto _ : state) {
        lateness.clear();
        std::uint64_t const base = Os::MonotonicClock().Now();
        std::uint32_t now = 101000;
        for (int k = 0; k < Frames; ++k) {
            if (k > 0)
                lateness.push_back(monotonicMs() - (base + std::lround(k * 1000.0 / 44)));
            Os::TimeMs const deadline(static_cast<std::uint32_t>(base + std::lround((k + 1) * 1000.0 / 44)));
            now += 23;
            PlaybackAPI::MainRefresh(now, deadline);
            PlaybackAPI::DoIdleTime(deadline);
        }
    }
    std::sort(lateness.begin(), lateness.end());
    state.counters["late_p50_ms"] = lateness[lateness.size() / 2];
    state.counters["late_p99_ms"] = lateness[lateness.size() * 99 / 100];
    state.counters["late_max_ms"] = lateness.back();
}

} // namespace

BENCHMARK(EngineFrameGut)->Name("EngineFrame/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineFrameReference)->Name("EngineFrame/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameJitter44Hz)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
