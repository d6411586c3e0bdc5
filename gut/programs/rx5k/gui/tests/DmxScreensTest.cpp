// The DMX configuration and the live output view, worked with the panel's
// buttons on a show whose logical-node array holds this node's output box.

#include "programs/rx5k/gui/RXDmxConfigWindow.h"
#include "programs/rx5k/gui/RXDmxOutputWindow.h"

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "pellin/queue/GutPegMessageQueue.h"
#include "pellin/widgets/TinyCheckBox.h"
#include "pellin/widgets/TinySpinButton.h"
#include "pellin/widgets/TinyText.h"
#include "playback/merrow/boss.h"
#include "playback/merrow/dmx/dmx_virtual_engine.h"
#include "programs/rx5k/tests/ScreenDriver.h"
#include "testsupport/lumadex/CurrentShow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

using rx5ktest::ScreenDriver;

// The same id is used for the node's place in the logical-node array, for SetMyNodeId and for the
// engines. If they differed, the view would look for its universes under another node.
constexpr unsigned int ViewedNode = 1;

// An engine of this machine whose universes the test fills: each channel
// the engine's own level, as the output thread sends it.
class ScopedEngine {
public:
    // The boss is reached through a global pointer, so only one of these may live at a time: the
    // destructor sets the pointer to null and does not bring back an earlier one.
    ScopedEngine() { Boss::s_pBoss = &m_boss; }
    // The body runs before m_boss is destroyed, so the pointer is cleared while the boss still
    // exists.
    ~ScopedEngine() { Boss::s_pBoss = nullptr; }
    // A copy would hold a second boss while the global still pointed at the first, and its end
    // would clear the pointer for both.
    ScopedEngine(ScopedEngine const&) = delete;
    ScopedEngine& operator=(ScopedEngine const&) = delete;

    // Universes count from 0 here, while the view's list counts from 1: universe 2 is its "DMX
    // 03".
    void AddUniverse(std::uint16_t universe)
    {
        m_boss.GetEngines().Insert(ViewedNode, std::make_unique<pb::Dmx::VirtualEngine>(
                                                   ViewedNode, VirtualDevice::Id(VirtualDevice::DMX, universe)));
    }
    // Channel c (1-based) at level(c), then one transmission.
    void Fill(std::uint16_t universe, std::function<std::uint8_t(unsigned int)> const& level)
    {
        m_boss.GetEngines().WithEngine(ViewedNode, VirtualDevice::Id(VirtualDevice::DMX, universe),
                                       [&](pb::VirtualEngine& engine) {
                                           auto& dmx = dynamic_cast<pb::Dmx::VirtualEngine&>(engine);
                                           for (unsigned int c = 1; c <= 512; ++c) {
                                               // Channels count from 1 for `level` and from 0 in
                                               // the buffer: channel 1 is index 0, channel 512 is
                                               // index 511.
                                               pb::Dmx::Channel& channel = dmx.GetBuffer().GetChannel(c - 1);
                                               channel.m_source = pb::Dmx::Buffer::Follows;
                                               channel.SetSlot(0, level(c));
                                               dmx.GetBuffer().Use(c - 1);
                                           }
                                           // Sent once, after all 512 levels are set and still
                                           // inside the callback. The test with the output thread
                                           // relies on this: a transmission within the loop would
                                           // send a frame of mixed numbers.
                                           dmx.Transmit();
                                       });
    }
    Boss& Get() { return m_boss; }

private:
    Boss m_boss;
};

// A test that needs a show calls Join before it opens a screen. The helpers then reach the screens
// through the panel's buttons, so the way in and the way back are tested along with the screens.
class DmxScreensTest : public ::testing::Test {
protected:
    // This node in a show as `own`, its logical node.
    void Join(Lumadex::LogicalNode* own)
    {
        // The node is put into the show before the show is opened, and only then can the array be
        // told which of its nodes is this one.
        m_show.Store(Lumadex::LogicalNodeArray::ArrayId, ViewedNode, own);
        m_show.Open();
        ASSERT_TRUE(Lumadex::LogicalNodeArray::GetArray()->SetMyNodeId(ViewedNode));
        ASSERT_TRUE(Lumadex::LogicalNodeArray::GetArray()->GetMyNode());
    }
    // The rate is in Hz and the inter-slot time in microseconds. The new object is meant to be
    // handed straight to Join, which passes it on to the show.
    static Lumadex::OutputBox5200* Box(unsigned int rate, unsigned int space)
    {
        auto* box = new Lumadex::OutputBox5200(1);
        box->SetRefreshRate(rate);
        box->SetSpaceTime(space);
        return box;
    }
    static Lumadex::OutputBox const& Own()
    {
        // Fetched from the array at each call, so it shows what the last OK stored. The cast
        // throws for a node that is no output box, so this is only for tests that joined with Box.
        return dynamic_cast<Lumadex::OutputBox const&>(*Lumadex::LogicalNodeArray::GetArray()->GetMyNode());
    }
    // The main screen, then "Dmx".
    RXDmxConfigWindow* OpenConfig()
    {
        // The main screen is opened once and used again by later calls, so the screens over it
        // must have been closed before the next call.
        if (!m_main)
            m_main = m_screens.OpenMain();
        m_screens.Choose(RackNodeMainWindow::DmxId);
        return ScreenDriver::Top<RXDmxConfigWindow>();
    }
    RXDmxOutputWindow* OpenView()
    {
        // The view is reached through the configuration, which therefore lies under it and is on
        // top again once the view closes.
        if (!OpenConfig())
            return nullptr;
        m_screens.Choose(RXDmxConfigWindow::ViewOutputsId);
        return ScreenDriver::Top<RXDmxOutputWindow>();
    }
    // Steps of the scroll or list control: select starts spinning, select ends it.
    void Spin(std::uint16_t control, std::uint16_t button, int steps)
    {
        m_screens.Focus(control);
        m_screens.Select();
        // One press for each step, also beyond the end of the range, where the control has to stay
        // at its limit.
        for (int i = 0; i < steps; ++i)
            m_screens.Press({button});
        m_screens.Select();
    }
    static std::wstring Row(RXDmxOutputWindow const& view, int k) { return view.m_rows[k]->DataGet(); }
    static GutPegMessageQueue& Queue() { return *static_cast<GutPegMessageQueue*>(PegThing::mpMessageQueue); }

    ScreenDriver m_screens;
    testsupport::CurrentShow m_show{{},
                                    {Lumadex::LogicalNodeArray::GetSchema(), Lumadex::PhysicalNodeArray::GetSchema()}};
    RackNodeMainWindow* m_main = nullptr;
};

// The limits seen here are 29 Hz with 20 us between the slots and 42 Hz with none. The editor
// takes its limit when the screen opens, while OK applies the limit that belongs to the time being
// stored.
TEST_F(DmxScreensTest, TheRefreshRateIsLimitedByTheInterSlotTimeAndOnlyAChangeIsStored)
{
    Join(Box(25, 20));
    RXDmxConfigWindow* config = OpenConfig();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(ScreenDriver::FocusedId(), RXDmxConfigWindow::CancelId);
    m_screens.ExpectPicture("dmx_config");
    EXPECT_EQ(config->m_refreshEdit->minValue, 10u);
    EXPECT_EQ(config->m_refreshEdit->maxValue, 29u) << "20 us";
    EXPECT_FALSE(config->m_zeroInterSlot->IsChecked());

    // OK unchanged stores nothing.
    auto const version = Lumadex::LogicalNodeArray::GetArray()->GetMyNode()->GetVersion();
    m_screens.Choose(RXDmxConfigWindow::OkId);
    EXPECT_EQ(ScreenDriver::Top<RackNodeMainWindow>(), m_main);
    EXPECT_EQ(Lumadex::LogicalNodeArray::GetArray()->GetMyNode()->GetVersion(), version);

    // Ticked and OK: 25 Hz at 0 us, and the next opening allows 42.
    config = OpenConfig();
    m_screens.Choose(RXDmxConfigWindow::ZeroInterSlotId);
    EXPECT_EQ(config->m_refreshEdit->maxValue, 29u) << "the editor keeps its limit until the next opening";
    m_screens.Choose(RXDmxConfigWindow::OkId);
    EXPECT_EQ(Own().GetRefreshRate(), 25u);
    EXPECT_EQ(Own().GetSpaceTime(), 0u);
    // OK closed the earlier screen, so its pointer must not be used any more and is replaced here.
    config = OpenConfig();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->m_refreshEdit->maxValue, 42u);
    EXPECT_TRUE(config->m_zeroInterSlot->IsChecked());

    // 40 Hz typed, the box unticked: stored as 29 Hz at 20 us.
    m_screens.Type(*config->m_refreshEdit, 40);
    m_screens.Choose(RXDmxConfigWindow::ZeroInterSlotId);
    m_screens.Choose(RXDmxConfigWindow::OkId);
    EXPECT_EQ(Own().GetRefreshRate(), 29u);
    EXPECT_EQ(Own().GetSpaceTime(), 20u);

    // Changed and cancelled: nothing.
    config = OpenConfig();
    // 12 lies within the editor's range, so only the cancel can be the reason that 29 stays.
    m_screens.Type(*config->m_refreshEdit, 12);
    m_screens.Choose(RXDmxConfigWindow::CancelId);
    EXPECT_EQ(Own().GetRefreshRate(), 29u);
    EXPECT_TRUE(ScreenDriver::Alerts().empty());
}

// An IO box has neither a rate nor an inter-slot time to show, so the editor starts at 25 and the
// box unticked, as for a node at 25 Hz and 20 us.
TEST_F(DmxScreensTest, ANodeThatIsNoOutputBoxShowsTheDefaultsAndStoresNothing)
{
    Join(new Lumadex::IOBox(1));
    RXDmxConfigWindow* config = OpenConfig();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->m_refreshEdit->value, 25u);
    EXPECT_FALSE(config->m_zeroInterSlot->IsChecked());
    auto const version = Lumadex::LogicalNodeArray::GetArray()->GetMyNode()->GetVersion();
    // A real change is made first, so that OK would have something to store.
    m_screens.Choose(RXDmxConfigWindow::ZeroInterSlotId);
    m_screens.Choose(RXDmxConfigWindow::OkId);
    EXPECT_EQ(Lumadex::LogicalNodeArray::GetArray()->GetMyNode()->GetVersion(), version);

    // The view has no list, no zoom and no timer, but can always be closed.
    RXDmxOutputWindow* view = OpenView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_universeSpin, nullptr);
    EXPECT_EQ(view->Find(RXDmxOutputWindow::ZoomId), nullptr);
    EXPECT_EQ(Queue().TimerCount(), 1u) << "the backlight's alone";
    EXPECT_EQ(ScreenDriver::FocusedId(), RXDmxOutputWindow::CloseId);
    m_screens.Choose(RXDmxOutputWindow::CloseId);
    EXPECT_NE(ScreenDriver::Top<RXDmxConfigWindow>(), nullptr);
}

TEST_F(DmxScreensTest, FormatRowWithAndWithoutAnEngine)
{
    // A row is the first channel in three decimal digits, then two upper-case hexadecimal digits
    // for each channel. Without levels to read, the row is complete and filled with zeros.
    std::wstring const zeros16 = L"001: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    RXDmxOutputWindow* view = nullptr;
    m_screens.Do([&] { view = new RXDmxOutputWindow; });
    EXPECT_EQ(view->FormatRow(1, 0, 16), zeros16) << "no show";
    // The last four channels, 509 to 512: a row may start anywhere and hold fewer than sixteen.
    EXPECT_EQ(view->FormatRow(509, 0, 4), L"509: 00 00 00 00");
    m_screens.Do([&] { PegThing::Destroy(view); });

    Join(Box(25, 20));
    ScopedEngine engine;
    m_screens.Do([&] { view = new RXDmxOutputWindow; });
    EXPECT_EQ(view->FormatRow(1, 0, 16), zeros16) << "no engine for the universe";
    // The view exists already. The next rows show the new levels, so the engine is looked up when
    // a row is formatted and not when the view is built.
    engine.AddUniverse(0);
    // The level is the low byte of c * 7: channel 16 gives 112, shown as 70, and channel 509 gives
    // 3563, shown as EB. Channel 512 would come to 0, like a channel without an engine, so it gets
    // FF.
    engine.Fill(0, [](unsigned int c) { return static_cast<std::uint8_t>(c == 512 ? 0xFF : c * 7); });
    EXPECT_EQ(view->FormatRow(1, 0, 16), L"001: 07 0E 15 1C 23 2A 31 38 3F 46 4D 54 5B 62 69 70");
    EXPECT_EQ(view->FormatRow(509, 0, 4), L"509: EB F2 F9 FF");
    EXPECT_EQ(view->FormatRow(17, 1, 4), L"017: 00 00 00 00") << "universe 2 has no engine";
    m_screens.Do([&] { PegThing::Destroy(view); });
}

TEST_F(DmxScreensTest, TheViewScrollsZoomsAndFollowsTheEngineEveryTwoHundredMilliseconds)
{
    Join(Box(25, 20));
    ScopedEngine engine;
    // Universe 1 between them stays without an engine.
    for (std::uint16_t universe : {0, 2})
        engine.AddUniverse(universe);
    // The low byte of the channel number, so a cell tells its channel: 65 shows 41, 497 shows F1
    // and 512 shows 00.
    engine.Fill(0, [](unsigned int c) { return static_cast<std::uint8_t>(c); });
    engine.Fill(2, [](unsigned int) { return std::uint8_t{0xAB}; });
    RXDmxOutputWindow* view = OpenView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(ScreenDriver::FocusedId(), RXDmxOutputWindow::CloseId);
    ASSERT_NE(view->m_universeSpin, nullptr);
    // The list has sixteen entries although only two universes have an engine.
    ASSERT_EQ(view->m_universeSpin->items.size(), 16u);
    EXPECT_EQ(std::wstring(view->m_universeSpin->items[0].c_str()), L"DMX 01");
    EXPECT_EQ(std::wstring(view->m_universeSpin->items[15].c_str()), L"DMX 16");
    EXPECT_EQ(Row(*view, 0), L"001: 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");
    // Rows follow each other in steps of sixteen channels, so the fifth starts at 1 + 4 * 16 = 65.
    EXPECT_EQ(Row(*view, 4), L"065: 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50");
    m_screens.ExpectPicture("dmx_output");

    // The timer of 4 ticks brings a new level within a few refreshes.
    EXPECT_EQ(Queue().TimerCount(), 2u) << "the view's beside the backlight's";
    // Only channel 1 changes, from 01 to EE, so the first seven characters of the top row are
    // enough to see the refresh.
    engine.Fill(0, [](unsigned int c) { return static_cast<std::uint8_t>(c == 1 ? 0xEE : c); });
    auto const start = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_screens.panel.RunUntil([&] { return Row(*view, 0).substr(0, 7) == L"001: EE"; }));
    // The bound is half of the 200 ms period, as part of a period may already have passed when the
    // clock starts.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "not before a timer";

    // Down 27 steps reach 433, a 28th stays; up again to 1.
    Spin(RXDmxOutputWindow::ScrollId, PANEL_BUTTON_DOWN, 1);
    EXPECT_EQ(view->m_firstChannel, 17);
    Spin(RXDmxOutputWindow::ScrollId, PANEL_BUTTON_DOWN, 27);
    // Five rows of sixteen show 80 channels, so 433 is the last start that fills them: 433 + 79 =
    // 512. From 17 that takes 26 steps, and the 27th here must change nothing.
    EXPECT_EQ(view->m_firstChannel, 433);
    EXPECT_EQ(Row(*view, 4), L"497: F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF 00");
    Spin(RXDmxOutputWindow::ScrollId, PANEL_BUTTON_UP, 1);
    EXPECT_EQ(view->m_firstChannel, 417);
    Spin(RXDmxOutputWindow::ScrollId, PANEL_BUTTON_UP, 27);
    // From 417 the top is 26 steps away, so here too one press goes beyond the end.
    EXPECT_EQ(view->m_firstChannel, 1);

    // Zoomed: steps of 4 up to 509; unzoomed there, rows from 433.
    m_screens.Choose(RXDmxOutputWindow::ZoomId);
    EXPECT_TRUE(view->m_zoom);
    EXPECT_EQ(view->m_zoomRow->Parent(), view);
    // Zooming takes the rows off the view but does not delete them: the same pointers are used
    // again once the zoom ends.
    EXPECT_EQ(view->m_rows[0]->Parent(), nullptr);
    EXPECT_EQ(std::wstring(view->m_zoomRow->DataGet()), L"001: EE 02 03 04");
    m_screens.ExpectPicture("dmx_output_zoomed");
    Spin(RXDmxOutputWindow::ScrollId, PANEL_BUTTON_DOWN, 1);
    EXPECT_EQ(view->m_firstChannel, 5);
    Spin(RXDmxOutputWindow::ScrollId, PANEL_BUTTON_DOWN, 127);
    // From 5 it takes 126 steps of 4 to reach 509, so the last press has no effect.
    EXPECT_EQ(view->m_firstChannel, 509);
    EXPECT_EQ(std::wstring(view->m_zoomRow->DataGet()), L"509: FD FE FF 00");
    m_screens.Choose(RXDmxOutputWindow::ZoomId);
    // A start at 509 would leave four channels for 80 places, so the first channel falls back to
    // the last start that fills the rows.
    EXPECT_EQ(view->m_firstChannel, 433);
    EXPECT_EQ(view->m_rows[0]->Parent(), view);

    // The third universe.
    Spin(RXDmxOutputWindow::UniverseId, PANEL_BUTTON_DOWN, 2);
    EXPECT_EQ(view->m_universe, 2);
    // Changing the universe keeps the scroll position: the row still starts at 433.
    EXPECT_EQ(Row(*view, 0).substr(0, 10), L"433: AB AB");

    m_screens.Choose(RXDmxOutputWindow::CloseId);
    EXPECT_NE(ScreenDriver::Top<RXDmxConfigWindow>(), nullptr);
    EXPECT_EQ(Queue().TimerCount(), 1u) << "the view's timer went with it";
}

TEST_F(DmxScreensTest, TheViewReadsWholeFramesWhileTheOutputThreadRunsThem)
{
    Join(Box(25, 20));
    ScopedEngine engine;
    engine.AddUniverse(0);
    RXDmxOutputWindow* view = OpenView();
    ASSERT_NE(view, nullptr);
    // Each frame gives every channel the frame's number and sends it; a
    // view that read a frame half written would show two numbers in a row.
    std::atomic<bool> stop{false};
    std::atomic<unsigned int> frames{0};
    std::thread output([&] {
        Boss::EnterFrame();
        // The thread ends by itself after 50000 frames, which at 200 us or more each take at least
        // ten seconds. Normally the flag stops it long before.
        for (unsigned int k = 1; k <= 50000 && !stop.load(); ++k) {
            // The levels are the low byte of the frame number, so frames 256 apart look alike.
            engine.Fill(0, [k](unsigned int) { return static_cast<std::uint8_t>(k); });
            engine.Get().GetEngines().Refresh();
            frames.store(k);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Neither of these is shared with the output thread, which touches only the engine, the flag
    // and the frame counter, so they need no lock.
    std::size_t torn = 0;
    std::set<std::wstring> seen;
    auto look = [&] {
        for (int k = 0; k < RXDmxOutputWindow::RowCount; ++k) {
            std::wstring const row = Row(*view, k);
            for (std::size_t at = 8; at + 3 <= row.size(); at += 3)
                torn += row.compare(at, 3, row, 5, 3) != 0;
            // Characters 4 to 6, the space and the row's first value, so the set collects the
            // different frame numbers that were seen.
            seen.insert(row.substr(4, 3));
        }
    };
    // The view's own timer, and refreshes asked in between.
    for (int i = 0; i < 40; ++i)
        m_screens.Do([&] {
            // A refresh asked for by the test lets the rows be read directly after it, without
            // waiting for the timer.
            view->Refresh();
            look();
        });
    // More than three different numbers are needed, so a view that stood still would not pass by
    // showing one whole frame all the time.
    EXPECT_TRUE(m_screens.panel.RunUntil([&] {
        look();
        return seen.size() > 3;
    }));
    stop.store(true);
    // The thread has to be joined on every path, since destroying a joinable one ends the program.
    // So no check between its start and this line may leave the test early: EXPECT serves there,
    // ASSERT would not.
    output.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_GT(seen.size(), 3u) << "the view followed the frames";
    EXPECT_GT(frames.load(), 0u);
}

} // namespace
