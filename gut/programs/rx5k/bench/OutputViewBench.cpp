// The DMX output view on a node in a show whose engine runs 16 universes:
// one refresh of its 80 channels (the read under the engine table's lock,
// the five rows formatted and set), alone and with the drawing pass after
// it, beside a plain loop reading the same 80 channel records and writing
// the same rows by hand (and filling the frame); the time
// the view holds the engine table's lock beside a plain copy of the same
// records; and the output thread's frame with the view refreshing beside
// the same frame without it.

#include "programs/rx5k/gui/RXDmxOutputWindow.h"

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "pellin/peg/PegPresentationManager.h"
#include "pellin/queue/GutPegMessageQueue.h"
#include "pellin/screen/PegLCDMultiScreen.h"
#include "playback/merrow/boss.h"
#include "playback/merrow/dmx/dmx_buffer.h"
#include "playback/merrow/dmx/dmx_virtual_engine.h"
#include "testsupport/lumadex/CurrentShow.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr unsigned int ViewNode = 1;
constexpr std::uint16_t Universes = 16;

VirtualDevice::Id Universe(std::uint16_t index)
{
    return VirtualDevice::Id(VirtualDevice::DMX, index);
}

// A node in a show, its engine with 16 universes of known levels sent once,
// and the panel's screen, manager and queue.
struct ViewedNode {
    ViewedNode()
    {
        show.Store(Lumadex::LogicalNodeArray::ArrayId, ViewNode, new Lumadex::OutputBox5200(1));
        show.Open();
        Lumadex::LogicalNodeArray::GetArray()->SetMyNodeId(ViewNode);
        Boss::s_pBoss = &boss;
        for (std::uint16_t u = 0; u < Universes; ++u) {
            boss.GetEngines().Insert(ViewNode, std::make_unique<pb::Dmx::VirtualEngine>(ViewNode, Universe(u)));
            boss.GetEngines().WithEngine(ViewNode, Universe(u), [&](pb::VirtualEngine& engine) {
                auto& dmx = dynamic_cast<pb::Dmx::VirtualEngine&>(engine);
                for (std::uint32_t c = 0; c < pb::Dmx::Universe::ChannelCount; ++c) {
                    pb::Dmx::Channel& channel = dmx.GetBuffer().GetChannel(c);
                    channel.m_source = pb::Dmx::Buffer::Follows;
                    channel.SetSlot(0, static_cast<std::uint8_t>(c + u));
                    dmx.GetBuffer().Use(c);
                }
            });
        }
        boss.GetEngines().Transmit();
        PegRect rect(0, 0, 160, 40);
        screen = std::make_unique<PegLCDMultiScreen>(rect, false, false);
        PegThing::mpScreen = screen.get();
        screen->RecalcDesktop();
        manager = std::make_unique<PegPresentationManager>(PegRect(0, 0, 159, 39));
        PegThing::mpPresentation = manager.get();
        screen->ResetViewports();
        queue = std::make_unique<GutPegMessageQueue>();
        PegThing::mpMessageQueue = queue.get();
        view = new RXDmxOutputWindow;
        manager->Show(view);
        manager->Redraw();
    }
    ~ViewedNode()
    {
        manager.reset();
        PegThing::mpPresentation = nullptr;
        PegThing::mpMessageQueue = nullptr;
        queue.reset();
        PegThing::mpScreen = nullptr;
        Boss::s_pBoss = nullptr;
    }

    testsupport::CurrentShow show{{}, {Lumadex::LogicalNodeArray::GetSchema()}};
    Boss boss;
    std::unique_ptr<PegLCDMultiScreen> screen;
    std::unique_ptr<PegPresentationManager> manager;
    std::unique_ptr<GutPegMessageQueue> queue;
    RXDmxOutputWindow* view = nullptr;
};

// The same rows by hand: "001:" and " XX" for each of 16 channels.
void HandRows(pb::Dmx::Universe const& sent, std::array<std::array<wchar_t, 53>, 5>& rows)
{
    static constexpr wchar_t hex[] = L"0123456789ABCDEF";
    for (unsigned int k = 0; k < 5; ++k) {
        unsigned int const first = 1 + 16 * k;
        wchar_t* out = rows[k].data();
        *out++ = static_cast<wchar_t>(L'0' + first / 100);
        *out++ = static_cast<wchar_t>(L'0' + first / 10 % 10);
        *out++ = static_cast<wchar_t>(L'0' + first % 10);
        *out++ = L':';
        for (unsigned int c = first; c < first + 16; ++c) {
            std::uint8_t const level = pb::Dmx::Buffer::OutputLevel(sent.m_channels[c - 1]);
            *out++ = L' ';
            *out++ = hex[level >> 4];
            *out++ = hex[level & 0xF];
        }
        *out = 0;
    }
}

// The view's refresh (the levels read, the rows formatted and set, the
// window invalidated), and with `drawn` the drawing pass that follows it,
// beside the same rows written by hand (and with `drawn` the 6,400-byte
// frame filled pixel by pixel).
void Refresh(benchmark::State& state, bool ours, bool drawn)
{
    ViewedNode node;
    if (ours) {
        for (auto _ : state) {
            node.view->Refresh();
            if (drawn)
                node.manager->Redraw();
            benchmark::ClobberMemory();
        }
        return;
    }
    auto const sent = std::make_unique<pb::Dmx::Universe>();
    node.boss.GetEngines().WithEngine(ViewNode, Universe(0),
                                      [&](pb::VirtualEngine& engine) { engine.GetDmxState(*sent); });
    std::array<std::array<wchar_t, 53>, 5> rows{};
    std::array<std::uint8_t, 6400> frame{};
    std::uint8_t level = 0;
    for (auto _ : state) {
        HandRows(*sent, rows);
        if (drawn) {
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 160; ++x)
                    frame[static_cast<std::size_t>(y * 160 + x)] = static_cast<std::uint8_t>((x + y + level) & 3);
            ++level;
        }
        benchmark::DoNotOptimize(rows.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}

void OutputViewRefresh(benchmark::State& state, bool ours)
{
    Refresh(state, ours, false);
}

void OutputViewRefreshDrawn(benchmark::State& state, bool ours)
{
    Refresh(state, ours, true);
}

// What the view does under the lock (the universe as last sent), beside a
// plain copy of the 80 records it shows.
void OutputViewLockHold(benchmark::State& state, bool ours)
{
    ViewedNode node;
    auto const sent = std::make_unique<pb::Dmx::Universe>();
    if (ours) {
        for (auto _ : state) {
            node.boss.GetEngines().WithEngine(ViewNode, Universe(0), [&](pb::VirtualEngine& engine) {
                auto const* dmx = dynamic_cast<pb::Dmx::VirtualEngine const*>(&engine);
                benchmark::DoNotOptimize(dmx && dmx->GetDmxState(*sent));
            });
            benchmark::ClobberMemory();
        }
        return;
    }
    pb::Dmx::Universe source;
    node.boss.GetEngines().WithEngine(ViewNode, Universe(0),
                                      [&](pb::VirtualEngine& engine) { engine.GetDmxState(source); });
    std::array<pb::Dmx::Channel, 80> records;
    for (auto _ : state) {
        for (std::size_t c = 0; c < records.size(); ++c)
            records[c] = source.m_channels[c];
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
}

// The output thread's frame of 16 universes with the view open, refreshing
// on another thread every 200 ms as the panel's timer has it (or, to load
// the engine table's lock, as fast as it can), beside the same frames with
// no view.
void OutputFrame(benchmark::State& state, bool ours, bool busy)
{
    ViewedNode node;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> refreshes{0};
    std::thread panel;
    if (ours)
        panel = std::thread([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                node.view->Refresh();
                refreshes.fetch_add(1, std::memory_order_relaxed);
                // 200 ms in steps, so that the end is not kept waiting.
                for (int i = 0; i < 40 && !busy && !stop.load(std::memory_order_relaxed); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    for (auto _ : state) {
        node.boss.GetEngines().Refresh();
        node.boss.GetEngines().Transmit();
    }
    stop.store(true);
    if (panel.joinable())
        panel.join();
    state.counters["view_refreshes"] = static_cast<double>(refreshes.load());
}

void OutputFrameBusyView(benchmark::State& state, bool ours, bool busy)
{
    OutputFrame(state, ours, busy);
}

} // namespace

BENCHMARK_CAPTURE(OutputViewRefresh, gut, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OutputViewRefresh, reference, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OutputViewRefreshDrawn, gut, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OutputViewRefreshDrawn, reference, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OutputViewLockHold, gut, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OutputViewLockHold, reference, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OutputFrame, gut, true, false)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(OutputFrame, reference, false, false)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(OutputFrameBusyView, gut, true, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(OutputFrameBusyView, reference, false, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
