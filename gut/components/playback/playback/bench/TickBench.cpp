// One tick of the library with 10 consoles and 500 playbacks in the cloud,
// the control library's refresh standing in as a hook that visits every
// playback, beside a plain loop that calls the same hook over the same
// objects.

#include "playback/playback/bench/PlaybackBenchRig.h"

#include <benchmark/benchmark.h>

namespace {

using namespace playback_bench;

void TickGut(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    std::uint32_t const before = playbacks.front()->refreshed;
    for (auto _ : state) {
        networkNow += 40;
        localNow += 40;
        benchmark::DoNotOptimize(pb::HandleMessage(rig.tick));
    }
    // Every tick refreshed every playback.
    state.counters["refreshes"] = double(playbacks.front()->refreshed - before) / double(state.iterations());
}

void TickReference(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    std::uint32_t previous = networkNow;
    std::uint32_t const before = playbacks.front()->refreshed;
    for (auto _ : state) {
        networkNow += 40;
        localNow += 40;
        RefreshPlaybacks(Os::TimeMs(networkNow), Os::TimeMs(previous), Os::TimeMs(networkNow - previous));
        previous = networkNow;
        benchmark::DoNotOptimize(previous);
    }
    state.counters["refreshes"] = double(playbacks.front()->refreshed - before) / double(state.iterations());
}

} // namespace

BENCHMARK(TickGut)->Name("TickWith10ConsolesAnd500Playbacks/gut");
BENCHMARK(TickReference)->Name("TickWith10ConsolesAnd500Playbacks/reference");
