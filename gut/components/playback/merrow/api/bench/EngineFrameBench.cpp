// One engine frame of 1,000 playbacks with 10 part timers each, beside a
// plain loop of the same fixed-point steps over arrays, with the faders at
// rest and with every fader moving; the allocations of a steady frame; and
// the jitter of frame starts at 44 Hz on the real clock and sleep, on a
// thread scheduled as the node's output thread is.

#include "playback/merrow/api/PlaybackAPI.h"
#include "playback/merrow/boss.h"
#include "playback/merrow/engine_clock.h"
#include "playback/merrow/frame_scheduling.h"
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
// The frames run over this many periods again and again, so that every
// frame does the same work however many the run takes: the timers keep
// running, and a moving fader never reaches its end.
constexpr std::uint32_t FirstFrame = 101000;
constexpr std::uint32_t WindowFrames = 4000;
constexpr std::uint32_t MovingFaderEnd = 1000000;
// Frames on a local clock that keeps pace with them, past the first
// feedback sends (within 1.5 s), whose buffers then keep their capacity.
constexpr int WarmUpFrames = 80;

std::uint32_t FrameTime(std::int64_t frame)
{
    return FirstFrame + static_cast<std::uint32_t>(frame % WindowFrames) * FramePeriodMs;
}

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
    explicit Engine(bool fadersMoving)
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        Boss::s_pBoss = &m_boss;
        for (std::uint32_t serial = 0; serial < Playbacks; ++serial) {
            auto* const playback = new PlayBack(Replicated(serial));
            for (unsigned i = 0; i < TimersEach; ++i) {
                PartTimer* const timer = playback->NewPartTimer(StartOf(serial, i), i, FADE_IN, 5000);
                timer->AddUse();
                timer->ChangeRate(StartOf(serial, i), RateOf(i));
            }
            playback->m_faderTarget = 0;
            if (fadersMoving)
                playback->m_faderEnd = MovingFaderEnd;
            m_boss.m_playbacks[playback->m_guid] = playback;
        }
        // The first sends on a local clock that moves a period a frame, up
        // to the real one, which the frames then run on.
        std::uint64_t const real = Os::MonotonicClock().Now();
        testsupport::ManualSource local(real - WarmUpFrames * FramePeriodMs);
        pb::SetEngineClock(pb::EngineClock{&local, &m_network, &Os::Thread::Sleep});
        for (int k = 0; k < WarmUpFrames; ++k) {
            local.Advance(FramePeriodMs);
            Frame(FrameTime(k));
        }
        pb::SetEngineClock(pb::EngineClock{&Os::MonotonicClock(), &m_network, &Os::Thread::Sleep});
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

void EngineFrameGut(benchmark::State& state, bool fadersMoving)
{
    Engine engine(fadersMoving);
    std::size_t allocations = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        testsupport::AllocationCounter counter;
        engine.Frame(FrameTime(WarmUpFrames + frames));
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
// The same steps over timers as large as the engine's whole timer, with its
// list links, use count, item, kind, length and clock: what reading whole
// timers costs, where the engine's frame reads only the clocks.
struct TimerSized : PlainTimer {
    unsigned char rest[sizeof(PartTimer) - sizeof(PlainTimer)];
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

template <class Timer>
void EngineFrameReference(benchmark::State& state, bool fadersMoving)
{
    std::vector<PlainPlayback> playbacks(Playbacks,
                                         PlainPlayback{0x10000, 0x10000, 0, 0, fadersMoving ? MovingFaderEnd : 0});
    std::vector<Timer> timers(Playbacks * TimersEach);
    for (std::uint32_t serial = 0; serial < Playbacks; ++serial)
        for (unsigned i = 0; i < TimersEach; ++i)
            static_cast<PlainTimer&>(timers[serial * TimersEach + i]) =
                PlainTimer{StartOf(serial, i), 0, 0, RateOf(i), 0x10000, 0};
    std::int64_t frame = WarmUpFrames;
    for (auto _ : state) {
        std::uint32_t const now = FrameTime(frame++);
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

void EngineFramePlainTimers(benchmark::State& state, bool fadersMoving)
{
    EngineFrameReference<PlainTimer>(state, fadersMoving);
}
void EngineFrameTimerSized(benchmark::State& state, bool fadersMoving)
{
    EngineFrameReference<TimerSized>(state, fadersMoving);
}

// The host's loop at 44 Hz on a thread that asks for the engine's frame
// scheduling, as the node's output thread does: each frame's deadline one
// period after the last on the local millisecond clock, the engine sleeping
// to it; how late each frame starts after the deadline it waited for (the
// clock's whole milliseconds included), on the same monotonic clock.
void FrameJitter44Hz(benchmark::State& state)
{
    Engine engine(false);
    pb::SetEngineClock(pb::DefaultEngineClock());
    constexpr int Frames = 440;
    std::vector<double> lateness;
    lateness.reserve(Frames);
    bool realTime = false;
    auto const monotonicMs = [] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    for (auto _ : state) {
        std::thread frames([&] {
            pb::RequestFrameScheduling();
            realTime = pb::HasFrameScheduling();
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
        });
        frames.join();
    }
    std::sort(lateness.begin(), lateness.end());
    state.counters["late_p50_ms"] = lateness[lateness.size() / 2];
    state.counters["late_p99_ms"] = lateness[lateness.size() * 99 / 100];
    state.counters["late_max_ms"] = lateness.back();
    state.counters["realtime"] = realTime ? 1 : 0;
}

} // namespace

BENCHMARK_CAPTURE(EngineFrameGut, rest, false)->Name("EngineFrame/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EngineFramePlainTimers, rest, false)->Name("EngineFrame/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EngineFrameGut, moving, true)->Name("EngineFrameFadersMoving/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EngineFramePlainTimers, moving, true)
    ->Name("EngineFrameFadersMoving/reference")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EngineFrameGut, sized, false)->Name("EngineFrameTimerSized/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EngineFrameTimerSized, sized, false)
    ->Name("EngineFrameTimerSized/reference")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameJitter44Hz)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
