// The network time beside a plain read of the monotonic clock, the cost every
// reader on the playback path pays.

#include "zubclock/zubclock_clock.h"
#include "zubnet/framework/zubnet.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

// A framework never started: nothing is sent or heard, only the read is timed.
void GetTimeGut(benchmark::State& state)
{
    ZubNet::Framework framework;
    ZubNet::TimerManager timers;
    ZubClock::Clock::Seams seams;
    seams.self = Gut::Guid(3, 1, Gut::DeviceId());
    seams.timers = &timers;
    ZubClock::Clock clock(framework, seams);
    for (auto _ : state)
        benchmark::DoNotOptimize(clock.GetTime());
}

void GetTimeReference(benchmark::State& state)
{
    for (auto _ : state) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        benchmark::DoNotOptimize(static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000));
    }
}

} // namespace

BENCHMARK(GetTimeGut)->Name("GetTime/gut");
BENCHMARK(GetTimeReference)->Name("GetTime/reference");
