// The monitor's thread tests and flushes while the store's processing
// applies lists to the same trees and a console reads the table of them.

#include "gearbox/view/fixture_data_set.h"
#include "gearbox/view/metadata_monitor.h"

#include "gearbox/view/tests/ViewRig.h"

#include "testsupport/system/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using cloud::HObject;
using GearBox::Fixture;
using gearboxviewtest::Announcements;
using gearboxviewtest::ViewStore;
namespace Schema = GearBox::Schema;

// Three threads share the same trees: the monitor's own with its timers, one that applies received
// lists, and one that reads the table. The values read are not checked; what matters is that the
// walks and reads survive the changes and that announcements still come out.
TEST(MetadataMonitorThreadsTest, TheMonitorsWalksMeetNoListHalfApplied)
{
    ViewStore store;
    Announcements announced;
    std::vector<HObject<Fixture>> servers;
    for (int i = 0; i < 8; ++i) {
        servers.push_back(store.Push(new Fixture(L"Server")));
        gearboxviewtest::Write(servers.back(), {{Schema::Product::Protocol(), "CITP"},
                                                {Schema::Product::Name(), "Server"},
                                                {Schema::Product::TcpIpAddress(), "10.0.0.1"}});
    }
    // The short intervals make many passes and flushes fall between and into the 400 lists below.
    auto monitor = GearBox::MetadataMonitor::GetMetadataMonitor({2, 2});
    for (HObject<Fixture> const& server : servers)
        monitor->AddFixture(server->guid);
    GearBox::FixtureDataSet table;
    ASSERT_EQ(table.GetNumRows(), servers.size());

    std::atomic<bool> applying{true};
    std::thread processing([&] {
        // The 400 rounds give each of the 8 servers 50 lists. As 8 is a multiple of 4, a server
        // keeps its element count: server 1 gets count 1 with element "1" and is complete, server
        // 3 gets count 3 with only element "3" and stays short. The library number and the "Ready"
        // status do change from list to list.
        for (unsigned round = 0; round < 400; ++round) {
            HObject<Fixture> const& server = servers[round % servers.size()];
            qor::cstring const library = "//Libraries/1/" + std::to_string(round % 5) + "/";
            qor::cstring const preview = "//FunctionPreview/299:0,300:0/L" + std::to_string(round % 3) + "/";
            gearboxviewtest::Receive(server, {{library + "LibraryCount", "0"},
                                              {library + "ElementCount", std::to_string(round % 4)},
                                              {library + std::to_string(round % 4) + "/Name", "clip"},
                                              {preview + "LibraryCount", "0"},
                                              {preview + "ElementCount", "1"},
                                              {preview + "clip/Name", "clip"},
                                              {Schema::Libraries::Status(), round % 7 ? "Refreshing" : "Ready"},
                                              {Schema::FunctionPreview::Status(), "Refreshing"},
                                              {Schema::Schema::Status(), round % 2 ? "Online" : "Offline"}});
            // Queues paths from this thread while the monitor's thread may be flushing the same
            // queues.
            monitor->NodeUpdated(server->guid, std::list<qor::cstring>{library + "ElementCount", "Status"});
            // The rows rebuilt under the reader's feet.
            if (round % 50 == 0) {
                table.OnSourceChanged();
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        }
        // Ends the reader's loop, so it must come after the last round; the join of the reader
        // would otherwise never return.
        applying = false;
    });
    std::thread reader([&] {
        // The row count is asked again before each row, since the table may be rebuilt in the
        // meantime.
        while (applying.load())
            for (unsigned row = 0; row < table.GetNumRows(); ++row)
                for (unsigned key = 0; key < GearBox::FixtureDataSet::ColumnCount; ++key) {
                    variant cell;
                    table.GetCellValue(row, key, cell, 0);
                }
    });
    processing.join();
    reader.join();
    // The last queued updates may still wait for a timer after both threads are joined.
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return !announced.Lines("metadataCompleted").empty() && !announced.Lines("nodeUpdated").empty(); }, 10000,
        5));
    // Ends the monitor while the servers and the recorder are still alive.
    monitor.reset();
}

} // namespace
