// A console page's refresh outside a cloud: 150 entries (50 playbacks on two
// masters each, 50 on one), each playback told of four changes between two
// refreshes, then the refresh that reports each (playback, master) once;
// beside a plain loop that merges the same changes into a std::map under a
// std::mutex and walks it. The counters give the hook calls per refresh and
// the longest time the refresh held the page lock.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_page.h"

#include "system/xtti/xtti.h"
#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/TestApplication.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr int Playbacks = 100;
constexpr int Doubled = 50;
constexpr int ChangesEach = 4;

Gut::DeviceId const Device(Os::NetworkAdapter::HardwareAddress{0x02, 0x00, 0x00, 0x00, 0x00, 0x45});

// Counts the hook's calls and times the refresh inside the lock.
class BenchPage : public pb::Page {
public:
    BenchPage() : pb::Page(nullptr, cloud::NoGroup) {}

    void Fill(std::vector<pb::HPlayback> const& playbacks)
    {
        Os::Key hold(*this);
        int slot = 0;
        for (int i = 0; i < static_cast<int>(playbacks.size()); ++i)
            for (int copy = 0; copy < (i < Doubled ? 2 : 1); ++copy, ++slot) {
                auto entry = std::make_shared<EntryState>();
                entry->surfaceIndex = 1 + slot / 10;
                entry->masterIndex = static_cast<unsigned int>(slot % 10);
                entry->masterId = pb::Console::MakeMasterId(entry->surfaceIndex, slot % 10);
                Bind(*entry, CurrentBinding, playbacks[static_cast<std::size_t>(i)], 1);
                entry->playback = playbacks[static_cast<std::size_t>(i)];
                m_entries.push_back(entry);
            }
    }
    void OnBeginTimerRefresh() override { m_start = std::chrono::steady_clock::now(); }
    void OnTimerRefreshPageEntryChangedSignal(pb::HPage const&, pb::PageEntry const&, int) override { ++calls; }
    void OnEndTimerRefresh() override
    {
        longestHeld = std::max(longestHeld, std::chrono::steady_clock::now() - m_start);
    }

    long calls = 0;
    std::chrono::steady_clock::duration longestHeld{};

private:
    std::chrono::steady_clock::time_point m_start;
};

struct Bench {
    Bench()
    {
        // The playbacks' styles are registered types.
        if (!xtti::is_initialised())
            xtti::initialise();
        for (int i = 0; i < Playbacks; ++i) {
            auto playback = std::make_shared<testsupport::TestPlayback>(nullptr, cloud::NoGroup);
            playback->guid = cloud::Guid(Device, static_cast<std::uint32_t>(i + 1));
            playbacks.emplace_back(std::shared_ptr<cloud::Object>(playback));
        }
        page.Fill(playbacks);
    }
    testsupport::TestApplication app{L"playback", 0, nullptr, OB};
    std::vector<pb::HPlayback> playbacks;
    BenchPage page;
};

Bench& TheBench()
{
    static Bench* const bench = new Bench();
    return *bench;
}

int FlagOf(int change)
{
    return change % 2 ? pb::Playback::NotifyStyleChanged : pb::Playback::NotifyFaderMoved;
}

void RefreshGut(benchmark::State& state)
{
    Bench& bench = TheBench();
    long const before = bench.page.calls;
    for (auto _ : state) {
        for (int change = 0; change < ChangesEach; ++change)
            for (pb::HPlayback const& playback : bench.playbacks)
                bench.page.NotifyChanged(playback, FlagOf(change));
        bench.page.TimerRefresh();
    }
    state.counters["calls_per_refresh"] = double(bench.page.calls - before) / double(state.iterations());
    state.counters["longest_lock_us"] =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(bench.page.longestHeld).count()) / 1000.0;
}

// The same coalescing by hand: a record per playback with its mask and
// its masters, merged under a mutex, swapped out and walked.
void RefreshReference(benchmark::State& state)
{
    Bench& bench = TheBench();
    std::map<cloud::Guid, std::vector<std::uint32_t>> masters;
    for (pb::HPlayback const& playback : bench.playbacks)
        masters[playback->guid];
    for (int i = 0, slot = 0; i < Playbacks; ++i)
        for (int copy = 0; copy < (i < Doubled ? 2 : 1); ++copy, ++slot)
            masters[bench.playbacks[static_cast<std::size_t>(i)]->guid].push_back(
                pb::Console::MakeMasterId(1 + slot / 10, slot % 10));
    std::mutex lock;
    std::map<cloud::Guid, std::pair<int, std::vector<std::uint32_t> const*>> pending;
    long calls = 0;
    for (auto _ : state) {
        for (int change = 0; change < ChangesEach; ++change)
            for (pb::HPlayback const& playback : bench.playbacks) {
                std::lock_guard<std::mutex> hold(lock);
                auto const [entry, added] =
                    pending.try_emplace(playback->guid, FlagOf(change), &masters[playback->guid]);
                if (!added)
                    entry->second.first |= FlagOf(change);
            }
        std::map<cloud::Guid, std::pair<int, std::vector<std::uint32_t> const*>> taken;
        {
            std::lock_guard<std::mutex> hold(lock);
            taken.swap(pending);
        }
        for (auto const& [id, record] : taken)
            for (std::uint32_t const master : *record.second) {
                benchmark::DoNotOptimize(master + static_cast<std::uint32_t>(record.first));
                ++calls;
            }
    }
    state.counters["calls_per_refresh"] = double(calls) / double(state.iterations());
}

} // namespace

BENCHMARK(RefreshGut)->Name("PageRefresh150/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(RefreshReference)->Name("PageRefresh150/reference")->Unit(benchmark::kMicrosecond);
