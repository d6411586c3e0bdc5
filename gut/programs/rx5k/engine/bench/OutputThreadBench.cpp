// The output thread at 42 Hz (a 23 ms period) with 16 universes of frame
// work, beside a plain clock_nanosleep loop on the same grid doing the same
// work: how far each frame starts from its grid point (p50 and p95, in
// microseconds) and what the loop itself costs a frame (the time a frame
// spends outside its work and its sleep). GUT_BENCH_SECONDS sets the run
// (5 s unless told; 600 for the long run).

#include "programs/rx5k/engine/OutputThread.h"

#include "playback/merrow/engine_clock.h"
#include "playback/merrow/refresh_period.h"
#include "programs/rx5k/settings/NodeSettings.h"
#include "system/os/osclock.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr unsigned int Rate = 42;
constexpr unsigned int Universes = 16;
constexpr std::size_t UniverseBytes = 512;

std::int64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

unsigned int Seconds()
{
    char const* const text = std::getenv("GUT_BENCH_SECONDS");
    unsigned int const seconds = text ? static_cast<unsigned int>(std::strtoul(text, nullptr, 10)) : 0;
    return seconds ? seconds : 5;
}

// The frame's work in both loops: the 16 universes made and copied out.
struct Universe16 {
    std::array<std::array<std::uint8_t, UniverseBytes>, Universes> levels{};
    std::array<std::array<std::uint8_t, UniverseBytes>, Universes> sent{};
    std::uint8_t step = 0;

    void Refresh()
    {
        ++step;
        for (unsigned int u = 0; u < Universes; ++u) {
            for (std::size_t c = 0; c < UniverseBytes; ++c)
                levels[u][c] = static_cast<std::uint8_t>(step + c + u);
            std::memcpy(sent[u].data(), levels[u].data(), UniverseBytes);
        }
        benchmark::DoNotOptimize(sent);
    }
};

struct Lateness {
    std::vector<std::int64_t> startNs;
    std::vector<std::int64_t> overheadNs;
};

Universe16 s_work;
Lateness s_gut;
std::int64_t s_frameEntered = 0;
std::int64_t s_inWork = 0;

// The network clock is the monotonic one here: the grid lies on it.
class MonotonicMs final : public Os::MillisecondSource {
public:
    Os::ClockMs Now() const override { return static_cast<Os::ClockMs>(NowNs() / 1000000); }
};
MonotonicMs const s_clock;

void SleepMs(unsigned int ms)
{
    std::int64_t const start = NowNs();
    timespec const pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    s_inWork += NowNs() - start;
}

void GutRefresh(Os::TimeMs const& frameTime, Os::TimeMs const&)
{
    std::int64_t const now = NowNs();
    // How far from its grid point the frame began its work: the frame time
    // is the clock's low 32 bits of milliseconds.
    std::int64_t const nowMs = now / 1000000;
    std::int64_t const frameMs = (nowMs & ~std::int64_t(0xFFFFFFFF)) | std::uint32_t(frameTime);
    s_gut.startNs.push_back(now - frameMs * 1000000);
    if (s_frameEntered)
        s_gut.overheadNs.push_back(now - s_frameEntered - s_inWork);
    s_inWork = 0;
    s_frameEntered = now;
    s_work.Refresh();
    s_inWork += NowNs() - now;
}

void GutIdle(Os::TimeMs const& deadline)
{
    std::uint32_t const now = std::uint32_t(pb::EngineLocalMs());
    if (std::int32_t(std::uint32_t(deadline) - now) > 0)
        pb::EngineSleep(std::uint32_t(deadline) - now);
}

std::int64_t Percentile(std::vector<std::int64_t> values, double share)
{
    if (values.empty())
        return 0;
    for (std::int64_t& v : values)
        v = v < 0 ? -v : v;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

Lateness s_reference;

void Report(benchmark::State& state, Lateness const& lateness)
{
    state.counters["frames"] = static_cast<double>(lateness.startNs.size());
    state.counters["start_p50_us"] = static_cast<double>(Percentile(lateness.startNs, 0.50)) / 1000.0;
    state.counters["start_p95_us"] = static_cast<double>(Percentile(lateness.startNs, 0.95)) / 1000.0;
    state.counters["overhead_p50_us"] = static_cast<double>(Percentile(lateness.overheadNs, 0.50)) / 1000.0;
    state.counters["overhead_p95_us"] = static_cast<double>(Percentile(lateness.overheadNs, 0.95)) / 1000.0;
}

void OutputLoop(benchmark::State& state)
{
    for (auto _ : state) {
        s_gut = Lateness();
        s_frameEntered = 0;
        pb::SetEngineClock(pb::EngineClock{&s_clock, &s_clock, &SleepMs});
        SetOutputFrameWork(OutputFrameWork{&GutRefresh, &GutIdle});
        SetOutputRefreshRate(Rate, NodeAppLogContext());
        StartOutputThread();
        std::this_thread::sleep_for(std::chrono::seconds(Seconds()));
        StopOutputThread();
        SetOutputFrameWork(DefaultOutputFrameWork());
        pb::SetEngineClock(pb::DefaultEngineClock());
    }
    Report(state, s_gut);
    double const reference = static_cast<double>(Percentile(s_reference.startNs, 0.95));
    if (reference > 0)
        state.counters["start_p95_gut_over_reference"] =
            static_cast<double>(Percentile(s_gut.startNs, 0.95)) / reference;
}

// The same grid and work by hand: sleep to the next grid point, work, again.
void ReferenceLoop(benchmark::State& state)
{
    Lateness lateness;
    std::int64_t const periodNs = static_cast<std::int64_t>(1000 / Rate) * 1000000;
    for (auto _ : state) {
        std::int64_t const end = NowNs() + static_cast<std::int64_t>(Seconds()) * 1000000000;
        std::int64_t next = (NowNs() / periodNs + 1) * periodNs;
        std::int64_t entered = 0;
        std::int64_t inWork = 0;
        while (next < end) {
            timespec const at{static_cast<time_t>(next / 1000000000), static_cast<long>(next % 1000000000)};
            std::int64_t const before = NowNs();
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            std::int64_t const now = NowNs();
            inWork += now - before;
            lateness.startNs.push_back(now - next);
            if (entered)
                lateness.overheadNs.push_back(now - entered - inWork);
            entered = now;
            s_work.Refresh();
            inWork = NowNs() - now;
            next += periodNs;
        }
    }
    Report(state, lateness);
    s_reference = lateness;
}

} // namespace

BENCHMARK(ReferenceLoop)->Name("OutputLoop/reference")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OutputLoop)->Name("OutputLoop/gut")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
