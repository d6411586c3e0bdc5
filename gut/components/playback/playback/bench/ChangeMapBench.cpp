// A console's change maps outside a cloud: one merge into the master map
// (flags below 0x80, which touch no surface)
// beside a hand-written std::map merge of the same rules under a mutex; the
// refresh that swaps out 200 pending masters and signals each, beside a
// plain swap and walk of the same map; and 1,000 changes of one master
// between two refreshes, which give one refresh signal.

#include "playback/playback/pb_console.h"

#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TestApplication.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr unsigned int MastersCycled = 16;
constexpr unsigned int SwapEntries = 200;
constexpr int ChangesPerRefresh = 1000;

// Counts the refresh signalled.
class CountingConsole : public testsupport::TestConsole {
public:
    using testsupport::TestConsole::TestConsole;
    void OnMasterRefreshSignal(pb::HConsole const&, pb::HPlayback const&, unsigned int, int) override { ++signalled; }
    long signalled = 0;
};

struct Bench {
    Bench()
    {
        // Another machine's console: the refresh lights no LED here.
        testsupport::ByteStream head({0x02, 0x00, 0x00, 0x00, 0x00, 0x44, 0x01, 0x00, 0x00, 0xFF, 0xFF,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
        console.Read(head);
        console.PostLink(cloud::HConstObject<cloud::Object>());
    }
    testsupport::TestApplication app{L"playback", 0, nullptr, OB};
    CountingConsole console{nullptr, cloud::NoGroup};
};

Bench& TheBench()
{
    static Bench* const bench = new Bench();
    return *bench;
}

// The same merge rules as the console's, written out by hand.
struct HandMerge {
    struct Entry {
        std::uint32_t flags = 0;
        std::uint32_t led = 0;
    };
    void Merge(std::uint32_t id, int flags, int led)
    {
        std::lock_guard<std::mutex> hold(lock);
        auto const bits = static_cast<std::uint32_t>(flags);
        auto const word = static_cast<std::uint32_t>(led < 0 ? ~led : led);
        auto const [entry, added] = map.try_emplace(id, Entry{bits, word});
        if (!added) {
            entry->second.flags |= bits;
            entry->second.led = led < 0 ? word : (entry->second.led | word);
        }
    }
    std::mutex lock;
    std::map<std::uint32_t, Entry> map;
};

void MergeGut(benchmark::State& state)
{
    Bench& bench = TheBench();
    pb::HPlayback const none;
    unsigned int i = 0;
    for (auto _ : state) {
        bench.console.UpdateChangeMap(none, 0x1002 + (i % MastersCycled), 1 << (i % 7), (i & 1) ? -2 : 1);
        ++i;
    }
    bench.console.TimerRefresh();
}

void MergeReference(benchmark::State& state)
{
    HandMerge merge;
    unsigned int i = 0;
    for (auto _ : state) {
        merge.Merge(0x1002 + (i % MastersCycled), 1 << (i % 7), (i & 1) ? -2 : 1);
        ++i;
    }
    benchmark::DoNotOptimize(merge.map.size());
}

void SwapGut(benchmark::State& state)
{
    Bench& bench = TheBench();
    for (auto _ : state) {
        state.PauseTiming();
        for (unsigned int i = 0; i < SwapEntries; ++i)
            bench.console.UpdateChangeMap(pb::HPlayback(), 0x1002 + i, 0x10, 0);
        state.ResumeTiming();
        bench.console.TimerRefresh();
    }
}

void SwapReference(benchmark::State& state)
{
    HandMerge merge;
    long walked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (unsigned int i = 0; i < SwapEntries; ++i)
            merge.Merge(0x1002 + i, 0x10, 0);
        state.ResumeTiming();
        std::map<std::uint32_t, HandMerge::Entry> out;
        {
            std::lock_guard<std::mutex> hold(merge.lock);
            out.swap(merge.map);
        }
        for (auto const& [id, entry] : out)
            walked += entry.flags;
        benchmark::DoNotOptimize(walked);
    }
}

void ThousandChangesOneRefresh(benchmark::State& state)
{
    Bench& bench = TheBench();
    bench.console.TimerRefresh();
    long const before = bench.console.signalled;
    for (auto _ : state) {
        for (int i = 0; i < ChangesPerRefresh; ++i)
            bench.console.NotifyChanged(pb::HPlayback(), 0x1004, false, false, 0x10, 0);
        bench.console.TimerRefresh();
    }
    state.counters["signals_per_refresh"] = double(bench.console.signalled - before) / double(state.iterations());
}

} // namespace

BENCHMARK(MergeGut)->Name("ChangeMerge/gut");
BENCHMARK(MergeReference)->Name("ChangeMerge/reference");
BENCHMARK(SwapGut)->Name("ChangeMapSwap200/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(SwapReference)->Name("ChangeMapSwap200/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(ThousandChangesOneRefresh)->Name("ThousandChangesOfOneMaster/gut")->Unit(benchmark::kMicrosecond);
