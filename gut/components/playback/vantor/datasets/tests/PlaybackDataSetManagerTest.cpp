// The manager of the playback tables: inert outside the desktop program, and
// on a test LAN, where a "Desktop" process and the "Critical" process of one
// machine (each this test program again) share the machine's namespace, the
// desktop's table follows the playbacks created after the start and the
// changes made on the console, and keeps its rows, empty, after the stop.

#include "playback/vantor/datasets/pb_playback_data_set_manager.h"

#include "cloud/cloud.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_system.h"
#include "system/application/gutapplication.h"
#include "testsupport/playback/PlaybackLanNodes.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/vantor/RecordingDataListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {
namespace data_set_manager_test {

using namespace std::chrono_literals;
using Manager = pb::PlaybackDataSetManager;

constexpr std::uint16_t DataSetsLanPort = 6781;

TEST(PlaybackDataSetManagerTest, OutsideTheDesktopItHoldsNoTableAndForwardsNothing)
{
    testsupport::ControlPlaybackHost host;
    if (!host.Error().empty())
        GTEST_SKIP() << host.Error();
    // The start has run the manager's start: "Critical" makes no table.
    ASSERT_TRUE(host.Start());
    EXPECT_FALSE(Manager::s_self.PlaybackTable());
    EXPECT_FALSE(Manager::s_self.SurfaceTable());
    pb::HPlayback const playback = host.NewPlayback(1);
    Manager::s_self.AddPlayback(playback);
    Manager::s_self.SetPlayback(1, 0, playback, false, false);
    Manager::s_self.rxPlaybackChanged(playback, 0x8);
    Manager::s_self.NotifyFaderPos(playback);
    EXPECT_FALSE(Manager::s_self.PlaybackTable());

    EXPECT_STREQ(Manager::s_self.metaObject()->className(), "pb::PlaybackDataSetManager");
    EXPECT_GE(Manager::s_self.metaObject()->indexOfSlot("rxPlaybackChanged(pb::HPlayback,int)"), 0);
    EXPECT_EQ(Manager::s_self.qt_metacast("cloud::EventHandler"), static_cast<cloud::EventHandler*>(&Manager::s_self));
}

// The playback table's rows: "rows n=<count> items=<each row's type and
// item in hex, type:item, or none for an empty row, in row order>".
std::string RowsLine(pb::PlaybackDataSet const& table)
{
    unsigned const rows = table.GetNumRows();
    std::ostringstream items;
    for (unsigned row = 0; row < rows; ++row) {
        pb::HPlayback const playback = table.PlaybackForRow(row);
        items << (row ? "," : "") << std::hex;
        if (playback.IsValid())
            items << playback->Descriptor().type << ":" << playback->Descriptor().item.Value();
        else
            items << "none";
    }
    return "rows n=" + std::to_string(rows) + " items=" + (rows ? items.str() : "none");
}

// The ranges a listener was told, "{r,c,r,c};..." in order, or none.
std::string CellsText(testsupport::RecordingDataListener const* listener)
{
    std::string cells;
    if (listener)
        for (CellRanges const& ranges : listener->Cells())
            for (CellRange const& r : ranges) {
                std::ostringstream text;
                text << r;
                for (char const c : text.str())
                    if (c != ' ')
                        cells += c;
                cells += ';';
            }
    return cells.empty() ? "none" : cells.substr(0, cells.size() - 1);
}

// Run by the LAN test as a node: "start", "create <n>" (cuelist n's
// playback, made here), "rows", "listen" (a grid's listener on the table),
// "heard" (the ranges it was told: "heard cells=<r,c,r,c;...> all=<n>"),
// "fader <n> <hex position>", "delete <n>" (cuelist n's playback out of
// the cloud), "master <n> <index>" (cuelist n on a master of the console's
// surface, on this node's copy), "surface <row>" (the surface table's
// playback item there), "listensurface", "heardsurface", "stop" (the
// playback library's stop, the
// table kept as a grid would), "kept" (the kept table's rows and whether
// its fader cells read empty), "quit".
TEST(DataSetsLanNode, Role)
{
    std::optional<testsupport::PlaybackLanNodeArea> const area = testsupport::PlaybackLanNodeHere();
    if (!area)
        GTEST_SKIP() << "a node of the LAN tests, which run it";
    testsupport::PlaybackLanNode node(*area, L"playback", DataSetsLanPort);
    ASSERT_TRUE(node.Joined());
    qor::counted_ref<pb::PlaybackDataSet> kept;
    std::unique_ptr<testsupport::RecordingDataListener> listener;
    qor::counted_ref<pb::SurfacePlaybackDataSet> keptSurface;
    std::unique_ptr<testsupport::RecordingDataListener> surfaceListener;
    node.Serve([&](std::string const& line) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "start") {
            bool const started = testsupport::PlaybackLanNode::Start();
            if (started)
                GutApplication::Get()->SetRunState(Gut::Running);
            testsupport::PlaybackLanSay(started ? "started" : "failed");
        } else if (command == "create") {
            unsigned int number = 0;
            words >> number;
            bool const made = pb::Playback::FindOrCreate(Lumadex::CUELIST_ID_SPACE, number, true).IsValid();
            testsupport::PlaybackLanSay(std::string("created ok=") + (made ? "1" : "0"));
        } else if (command == "rows") {
            qor::counted_ref<pb::PlaybackDataSet> const table = Manager::s_self.PlaybackTable();
            testsupport::PlaybackLanSay(table ? RowsLine(*table) : "rows n=none");
        } else if (command == "listen") {
            kept = Manager::s_self.PlaybackTable();
            if (kept)
                listener = std::make_unique<testsupport::RecordingDataListener>(*kept);
            testsupport::PlaybackLanSay(std::string("listening ok=") + (listener ? "1" : "0"));
        } else if (command == "heard") {
            testsupport::PlaybackLanSay("heard cells=" + CellsText(listener.get()) +
                                        " all=" + std::to_string(listener ? listener->AllChanged() : -1));
        } else if (command == "fader") {
            unsigned int number = 0;
            std::string position;
            words >> number >> position;
            pb::HPlayback const playback = pb::Playback::Find(Lumadex::CUELIST_ID_SPACE, number);
            bool const moved = playback.IsValid() &&
                               playback->SetFaderPos(static_cast<std::uint32_t>(std::stoul(position, nullptr, 16)),
                                                     false, false, nullptr, -1);
            testsupport::PlaybackLanSay(std::string("moved ok=") + (moved ? "1" : "0"));
        } else if (command == "delete") {
            unsigned int number = 0;
            words >> number;
            pb::HPlayback const playback = pb::Playback::Find(Lumadex::CUELIST_ID_SPACE, number);
            if (playback.IsValid())
                pb::Cloud()->Delete(playback.Get());
            testsupport::PlaybackLanSay(std::string("deleted ok=") + (playback.IsValid() ? "1" : "0"));
        } else if (command == "master") {
            // As the page puts a playback on a master of this node's copy
            // of the console's surface.
            unsigned int number = 0;
            int index = 0;
            words >> number >> index;
            pb::HPlayback const playback = pb::Playback::Find(Lumadex::CUELIST_ID_SPACE, number);
            pb::HConsole const console = pb::Console::Ready() ? pb::Console::Local(throw_off) : pb::HConsole();
            pb::HSurface const surface = console.IsValid() ? console->Surface(1) : pb::HSurface();
            if (playback.IsValid() && surface.IsValid())
                surface->SetPlayback(index, playback, false, false, false, false, false);
            testsupport::PlaybackLanSay(std::string("mastered ok=") + (surface.IsValid() ? "1" : "0"));
        } else if (command == "surface") {
            unsigned int row = 0;
            words >> row;
            qor::counted_ref<pb::SurfacePlaybackDataSet> const table = Manager::s_self.SurfaceTable();
            pb::HPlayback const playback = table ? table->PlaybackForRow(row) : pb::HPlayback();
            std::ostringstream item;
            item << std::hex << (playback.IsValid() ? playback->Descriptor().item.Value() : 0);
            testsupport::PlaybackLanSay("surface item=" + item.str());
        } else if (command == "listensurface") {
            keptSurface = Manager::s_self.SurfaceTable();
            if (keptSurface)
                surfaceListener = std::make_unique<testsupport::RecordingDataListener>(*keptSurface);
            testsupport::PlaybackLanSay(std::string("listening ok=") + (surfaceListener ? "1" : "0"));
        } else if (command == "heardsurface") {
            testsupport::PlaybackLanSay("heardsurface cells=" + CellsText(surfaceListener.get()));
        } else if (command == "stop") {
            pb::Finalize();
            testsupport::PlaybackLanSay(std::string("stopped tables=") + (Manager::s_self.PlaybackTable() ? "1" : "0"));
        } else if (command == "kept") {
            unsigned emptyCells = 0;
            if (kept)
                for (unsigned row = 0; row < kept->GetNumRows(); ++row) {
                    variant value;
                    kept->GetCellValue(row, pb::PlaybackDataSet::FaderPos, value, 0);
                    emptyCells += value.empty();
                }
            testsupport::PlaybackLanSay(kept ? RowsLine(*kept) + " emptycells=" + std::to_string(emptyCells)
                                             : "rows n=none");
        }
    });
    surfaceListener.reset();
    keptSurface = nullptr;
    listener.reset();
    kept = nullptr;
}

class DataSetsLan : public testsupport::PlaybackLanTest {
protected:
    DataSetsLan() : PlaybackLanTest(1, "DataSetsLanNode.Role") {}

    std::string Said(unsigned int process, std::string const& line, std::string const& answer)
    {
        std::optional<std::string> const got = m_nodes.Ask(process, line, answer, 30s);
        return got ? *got : "nothing";
    }
};

// Process 0 is the machine's "Critical", process 1 its "Desktop".
TEST_F(DataSetsLan, TheDesktopTableFollowsTheCloudAndKeepsItsRowsAfterTheStop)
{
    Launch(0, 0, Critical);
    ASSERT_TRUE(m_nodes.Ask(0, "start", "started", 30s));
    ASSERT_EQ(Said(0, "create 4", "created"), "pbnode created ok=1");
    Launch(1, 0, Desktop);
    ASSERT_TRUE(m_nodes.Ask(1, "start", "started", 30s));
    EXPECT_EQ(Said(0, "rows", "rows"), "pbnode rows n=none");
    // The playbacks there were at the start: the page's grand master (a
    // group of no item), the park scene (scene 1) and cuelist 4.
    ASSERT_TRUE(m_nodes.AskUntil(1, "rows", {{"n", "3"}, {"items", "3:ffffffff,2:50001,1:20004"}}));
    ASSERT_EQ(Said(1, "listen", "listening"), "pbnode listening ok=1");

    // Made on the console after the desktop's start: the last row.
    ASSERT_EQ(Said(0, "create 9", "created"), "pbnode created ok=1");
    EXPECT_TRUE(m_nodes.AskUntil(1, "rows", {{"n", "4"}, {"items", "3:ffffffff,2:50001,1:20004,1:20009"}}));
    EXPECT_TRUE(m_nodes.AskUntil(1, "heard", {{"all", "1"}}));

    // The desktop's page puts cuelist 9 on the first master of the console:
    // the surface table shows it on row 11 and says so.
    ASSERT_EQ(Said(1, "listensurface", "listening"), "pbnode listening ok=1");
    ASSERT_EQ(Said(1, "master 9 0", "mastered"), "pbnode mastered ok=1");
    EXPECT_TRUE(m_nodes.AskUntil(1, "surface 11", {{"item", "20009"}}));
    std::optional<std::string> const put = m_nodes.Ask(1, "heardsurface", "heardsurface");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->rfind("pbnode heardsurface cells={11,1,11,17}", 0), 0u) << *put;

    // A fader moved on the console marks the one cell of its row in both.
    ASSERT_EQ(Said(0, "fader 9 8000", "moved"), "pbnode moved ok=1");
    EXPECT_TRUE(m_nodes.AskUntil(1, "heard", {{"cells", "{3,5,3,5}"}}));
    std::optional<std::string> const surface = m_nodes.Ask(1, "heardsurface", "heardsurface");
    ASSERT_TRUE(surface);
    EXPECT_NE(surface->find("{11,5,11,5}"), std::string::npos) << *surface;

    // Deleted on the console: the row goes, and the rows behind move up.
    ASSERT_EQ(Said(0, "delete 4", "deleted"), "pbnode deleted ok=1");
    EXPECT_TRUE(m_nodes.AskUntil(1, "rows", {{"n", "3"}, {"items", "3:ffffffff,2:50001,1:20009"}}));
    EXPECT_TRUE(m_nodes.AskUntil(1, "heard", {{"all", "2"}}));

    ASSERT_EQ(Said(1, "stop", "stopped"), "pbnode stopped tables=0");
    EXPECT_EQ(Said(1, "kept", "rows"), "pbnode rows n=3 items=none,none,none emptycells=3");
}

} // namespace data_set_manager_test
} // namespace
