// A full redraw of the node's main screen (its run state, server lines, user
// number in large digits, status line and toolbar) through the presentation
// manager into the LCD frame, beside a plain loop filling the same 6,400
// bytes pixel by pixel.

#include "programs/rx5k/gui/RackNodeMainWindow.h"

#include "pellin/peg/PegPresentationManager.h"
#include "pellin/queue/GutPegMessageQueue.h"
#include "pellin/screen/PegLCDBuffer.h"
#include "pellin/screen/PegLCDMultiScreen.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

// Sets up a 160 by 40 panel and times full redraws of it, with a hand-written fill as the
// yardstick. The constructor publishes the screen, manager and queue through the static PegThing
// pointers, so only one such panel can be current at a time. MainScreenRedraw builds the panel
// only when its flag is true; the other branch touches nothing but a local array.
struct MainScreenPanel {
    MainScreenPanel()
    {
        PegRect rect(0, 0, 160, 40);
        screen = std::make_unique<PegLCDMultiScreen>(rect, false, false);
        PegThing::mpScreen = screen.get();
        screen->RecalcDesktop();
        manager = std::make_unique<PegPresentationManager>(PegRect(0, 0, 159, 39));
        PegThing::mpPresentation = manager.get();
        screen->ResetViewports();
        queue = std::make_unique<GutPegMessageQueue>();
        PegThing::mpMessageQueue = queue.get();
        window = new RackNodeMainWindow;
        manager->Show(window);
        window->SetStateText(L"Running");
        window->SetServerText(L"10.0.0.2@6600", false);
        window->SetUserNum(12);
        window->ShowInfo(L"Link up 100BaseT full duplex\n");
        manager->Redraw();
    }
    ~MainScreenPanel()
    {
        // The manager goes first, while the screen and queue are still alive and published. The
        // screen itself is freed after this body, when the members are destroyed, and by then
        // mpScreen is already null.
        manager.reset();
        PegThing::mpPresentation = nullptr;
        PegThing::mpMessageQueue = nullptr;
        queue.reset();
        PegThing::mpScreen = nullptr;
    }
    std::unique_ptr<PegLCDMultiScreen> screen;
    std::unique_ptr<PegPresentationManager> manager;
    std::unique_ptr<GutPegMessageQueue> queue;
    RackNodeMainWindow* window = nullptr;
};

void MainScreenRedraw(benchmark::State& state, bool ours)
{
    if (ours) {
        MainScreenPanel panel;
        auto const* lcd = static_cast<PegLCDBuffer const*>(panel.screen->Pane(0));
        for (auto _ : state) {
            // Marks the window as needing paint again; the texts do not change between passes, so
            // nothing else here would give Redraw work.
            panel.window->Invalidate();
            panel.manager->Redraw();
            benchmark::DoNotOptimize(lcd->Memory()[0]);
        }
        return;
    }
    std::array<std::uint8_t, PegLCDBuffer::FrameBytes> frame{};
    std::uint8_t level = 0;
    for (auto _ : state) {
        // With level 0, the last pixel (159, 39) lands at index 6399 with value 198 & 3 = 2.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 160; ++x)
                frame[static_cast<std::size_t>(y * 160 + x)] = static_cast<std::uint8_t>((x + y + level) & 3);
        // Shifts the pattern on each pass; the wrap from 255 to 0 keeps the sequence of four
        // values unbroken.
        ++level;
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK_CAPTURE(MainScreenRedraw, gut, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(MainScreenRedraw, reference, false)->Unit(benchmark::kMicrosecond);
