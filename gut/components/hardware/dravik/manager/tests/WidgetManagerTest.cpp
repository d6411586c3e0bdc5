#include "hardware/dravik/manager/WidgetManager.h"

#include "hardware/dravik/device/Dravik.h"
#include "hardware/dravik/device/DravikLog.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/hardware/usb/WidgetEventLog.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/Flag.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/system/ThreadTimes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

using Hardware::GUID_DEVINTERFACE_QVXUMDMXD;
using Hardware::GUID_DEVINTERFACE_QVXUMLTCD;
using Hardware::WidgetManager;
using Hardware::WidgetMapData;
using testing::ElementsAre;
using testing::HasSubstr;
using testsupport::WidgetEventLog;

namespace {

using FoundNodes = std::map<qor::string<wchar_t>, WidgetMapData>;

std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

// The open node of a path, as the manager lists it.
WidgetMapData OpenNode(void const* classKey, std::wstring const& path)
{
    for (WidgetMapData const& open : WidgetManager::GetClassMapData(classKey))
        if (open.GetPath() == path)
            return open;
    return {};
}

WidgetMapData OpenNode(void const* classKey, testsupport::SimulatedNode const& node)
{
    return OpenNode(classKey, node.WidePath());
}

// Gives time for a notification that must not come to show up anyway.
void Settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

class WidgetManagerTest : public testing::Test {
protected:
    // These outlive the simulator, whose end may still deliver to them.
    WidgetEventLog log;
    testsupport::Flag inside, release;
    testsupport::DeviceSimulator sim;
};

TEST_F(WidgetManagerTest, FirstUseStartsTheWatchWithNothingPresent)
{
    EXPECT_TRUE(WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD).empty());

    // The watch runs: a node plugged now is reported and listed.
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &log.NewTap("dmx"));
    testsupport::SimulatedNode& dmx = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(dmx.Path(), sim.Directory() + "umdmx0");
    EXPECT_EQ(WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD).size(), 1u);
}

TEST_F(WidgetManagerTest, PlugAddsOnceAndUnplugRemoves)
{
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &log.NewTap("dmx"));
    testsupport::SimulatedNode& dmx = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 3);
    ASSERT_TRUE(log.WaitFor(1));
    Settle();
    ASSERT_EQ(log.Sequence(), (std::vector<std::string>{"dmx:added"}));
    testsupport::WidgetRecord const added = log.Records()[0];
    EXPECT_EQ(added.path, dmx.WidePath());
    EXPECT_GE(added.handle, 0);

    WidgetMapData const open = OpenNode(&GUID_DEVINTERFACE_QVXUMDMXD, dmx);
    EXPECT_EQ(open.GetHandle(), added.handle);
    EXPECT_TRUE(WidgetManager::IsOpen(open));
    // Only the class of the node lists it.
    EXPECT_TRUE(WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMLTCD).empty());

    dmx.Unplug();
    ASSERT_TRUE(log.WaitFor(2));
    Settle();
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"dmx:added", "dmx:removed"}));
    EXPECT_EQ(log.Records()[1].path, dmx.WidePath());
    EXPECT_FALSE(WidgetManager::IsOpen(open));
    EXPECT_TRUE(WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD).empty());
}

TEST_F(WidgetManagerTest, NodesPresentAtTheStartAreOpenedWithoutNotice)
{
    sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 1);
    sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    sim.Plug(&GUID_DEVINTERFACE_QVXUMLTCD, 0);
    sim.CreateFile("umdmx9.txt"); // contains the stem but is no character device

    std::set<WidgetMapData> const dmx = WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD);
    ASSERT_EQ(dmx.size(), 2u);
    EXPECT_EQ(dmx.begin()->GetPath(), Wide(sim.Directory() + "umdmx0"));
    EXPECT_EQ(std::next(dmx.begin())->GetPath(), Wide(sim.Directory() + "umdmx1"));
    for (WidgetMapData const& node : dmx) {
        EXPECT_NE(node.GetHandle(), -1);
        EXPECT_EQ(node.GetClassKey(), &GUID_DEVINTERFACE_QVXUMDMXD);
    }
    EXPECT_EQ(WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMLTCD).size(), 1u);

    // A callback registered now learns of none of them.
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &log.NewTap("dmx"));
    sim.CreateFile("unrelated");
    Settle();
    EXPECT_TRUE(log.Records().empty());
}

TEST_F(WidgetManagerTest, ANodeThatCannotBeOpenedIsTriedAtTheNextChange)
{
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &log.NewTap("dmx"));
    testsupport::NodeOptions locked;
    locked.locked = true;
    testsupport::SimulatedNode& dmx = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0, locked);
    Settle();
    EXPECT_TRUE(log.Records().empty());
    EXPECT_TRUE(WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD).empty());

    // Any change of the directory brings a rescan, which opens it now.
    dmx.Unlock();
    sim.CreateFile("unrelated");
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"dmx:added"}));
    EXPECT_EQ(WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD).size(), 1u);
}

// The watch thread is held in a delivery while the directory changes, so
// that the changes come to one rescan.
TEST_F(WidgetManagerTest, OneRescanAddsBeforeItRemovesAndTellsClassesBeforeDevices)
{
    testsupport::SimulatedNode& leaving = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 1);
    WidgetMapData const leavingNode = OpenNode(&GUID_DEVINTERFACE_QVXUMDMXD, leaving);
    ASSERT_NE(leavingNode.GetHandle(), -1);

    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMLTCD, &WidgetEventLog::OnEvent,
                                         &log.NewTap("ltc", [&](testsupport::WidgetRecord const&) {
                                             inside.Set();
                                             release.Wait(5000);
                                         }));
    WidgetManager::RegisterDeviceCallback(leavingNode, Hardware::WidgetRemoved, &WidgetEventLog::OnEvent,
                                          &log.NewTap("device"));
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &log.NewTap("dmx"));

    sim.Plug(&GUID_DEVINTERFACE_QVXUMLTCD, 0);
    ASSERT_TRUE(inside.Wait(5000));
    leaving.Unplug();
    testsupport::SimulatedNode& arriving = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 2);
    // Added and gone again before any rescan: nobody hears of it.
    sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 3).Unplug();
    release.Set();

    ASSERT_TRUE(log.WaitFor(4));
    Settle();
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"ltc:added", "dmx:added", "dmx:removed", "device:removed"}));
    std::vector<testsupport::WidgetRecord> const records = log.Records();
    EXPECT_EQ(records[1].path, arriving.WidePath());
    EXPECT_EQ(records[2].path, leaving.WidePath());
    EXPECT_EQ(records[3].path, leaving.WidePath());
}

// Devices come and go while their readers run, read as their users read
// them: a reader registered when the class tells of a node, removed when it
// tells of its removal, both on the watch's thread. Every round leaves no
// reader thread and no descriptor of a gone node behind.
TEST_F(WidgetManagerTest, RepeatedHotPlugOfReadNodesLeavesNothingBehind)
{
    WidgetEventLog::Tap& reader = log.NewTap("reader");
    WidgetManager::RegisterClassCallback(
        &GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent,
        &log.NewTap("class", [&](testsupport::WidgetRecord const& record) {
            if (record.event == Hardware::WidgetAdded)
                WidgetManager::RegisterReaderCallback(OpenNode(&GUID_DEVINTERFACE_QVXUMDMXD, record.path),
                                                      &WidgetEventLog::OnRead, &reader);
            else if (record.event == Hardware::WidgetRemoved)
                WidgetManager::RemoveReaderCallback(WidgetMapData(record.path.c_str(), &GUID_DEVINTERFACE_QVXUMDMXD),
                                                    &WidgetEventLog::OnRead, &reader);
        }));
    Settle();
    std::set<int> const threads = testsupport::ThreadIds();

    constexpr int Rounds = 4;
    constexpr int Devices = 3;
    for (int round = 0; round < Rounds; ++round) {
        std::size_t const before = log.Records().size();
        std::vector<testsupport::SimulatedNode*> nodes;
        for (int index = 0; index < Devices; ++index)
            nodes.push_back(&sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, index));
        ASSERT_TRUE(log.WaitFor(before + Devices));
        for (int index = 0; index < Devices; ++index)
            ASSERT_TRUE(nodes[index]->Report({static_cast<std::uint8_t>(round), static_cast<std::uint8_t>(index)}));
        ASSERT_TRUE(log.WaitFor(before + 2 * Devices));
        // Each reader back in its read, so that the hang-up fails it.
        for (testsupport::SimulatedNode* node : nodes)
            ASSERT_TRUE(node->WaitUntilRead());
        for (testsupport::SimulatedNode* node : nodes)
            node->Unplug();
        ASSERT_TRUE(log.WaitFor(before + 4 * Devices));
        Settle();
        ASSERT_EQ(log.Records().size(), before + 4 * Devices) << "round " << round;

        // Each device once: added, its report, the failed read of the gone
        // device, removed.
        std::vector<testsupport::WidgetRecord> const records = log.Records();
        for (int index = 0; index < Devices; ++index) {
            std::vector<std::string> events;
            for (std::size_t i = before; i < records.size(); ++i)
                if (records[i].path == nodes[index]->WidePath())
                    events.push_back(records[i].tap + ":" + WidgetEventLog::Name(records[i].event) +
                                     (records[i].bytes.empty() ? "" : std::to_string(records[i].bytes[1])));
            EXPECT_EQ(events, (std::vector<std::string>{"class:added", "reader:read" + std::to_string(index),
                                                        "class:failed", "class:removed"}))
                << "round " << round << " device " << index;
        }
        EXPECT_TRUE(testsupport::Eventually([&] { return testsupport::ThreadsSince(threads).empty(); }, 1000))
            << "round " << round;
        for (testsupport::SimulatedNode* node : nodes)
            EXPECT_EQ(node->OpenCount(), 0u) << "round " << round << " " << node->Name();
    }
    EXPECT_TRUE(WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD).empty());
}

TEST_F(WidgetManagerTest, ClassCallbacksCountEveryRegistrationAndRemoveOneAtATime)
{
    WidgetEventLog::Tap& tap = log.NewTap("twice");
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &tap);
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &tap);
    testsupport::SimulatedNode& first = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    ASSERT_TRUE(log.WaitFor(2));

    WidgetManager::RemoveClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &tap);
    first.Unplug();
    ASSERT_TRUE(log.WaitFor(3));
    Settle();
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"twice:added", "twice:added", "twice:removed"}));

    // With a context of its own the same function is another registration.
    WidgetManager::RemoveClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &log.NewTap("other"));
    WidgetManager::RemoveClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &tap);
    sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 1);
    Settle();
    EXPECT_EQ(log.Records().size(), 3u);
}

TEST_F(WidgetManagerTest, RegistrationsNeedTheOpenNode)
{
    testsupport::ScopedLogRecorder recorder;
    testsupport::SimulatedNode& dmx = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    WidgetMapData const open = OpenNode(&GUID_DEVINTERFACE_QVXUMDMXD, dmx);
    WidgetMapData closed(open);
    closed.Close();
    WidgetManager::RegisterDeviceCallback(closed, Hardware::WidgetRemoved, &WidgetEventLog::OnEvent,
                                          &log.NewTap("closed"));
    WidgetManager::RegisterReaderCallback(closed, &WidgetEventLog::OnRead, &log.NewTap("closed reader"));
    EXPECT_FALSE(dmx.WaitUntilRead(100));

    // A copy of a node that has gone stays refused when its path comes back:
    // a reader on it would read the old device, and nobody would stop it.
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &log.NewTap("dmx"));
    dmx.Unplug();
    ASSERT_TRUE(log.WaitFor(1));
    testsupport::SimulatedNode& again = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    ASSERT_TRUE(log.WaitFor(2));
    WidgetManager::RegisterReaderCallback(open, &WidgetEventLog::OnRead, &log.NewTap("stale reader"));
    EXPECT_FALSE(again.WaitUntilRead(200));
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"dmx:removed", "dmx:added"}));

    std::vector<std::string> const texts = recorder->Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Device not open in call to RegisterDeviceCallback( )"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Device not open in call to RegisterReaderCallback( )"), 2);
}

TEST_F(WidgetManagerTest, FailuresReachDeviceCallbacksBeforeClassCallbacksAndTheNodeStaysOpen)
{
    testsupport::SimulatedNode& dmx = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    WidgetMapData const open = OpenNode(&GUID_DEVINTERFACE_QVXUMDMXD, dmx);
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &log.NewTap("class"));
    WidgetManager::RegisterDeviceCallback(open, Hardware::WidgetFailed, &WidgetEventLog::OnEvent,
                                          &log.NewTap("failed"));
    WidgetEventLog::Tap& all = log.NewTap("all");
    WidgetManager::RegisterDeviceCallback(open, Hardware::WidgetAll, &WidgetEventLog::OnEvent, &all);
    WidgetManager::RegisterDeviceCallback(open, Hardware::WidgetRemoved, &WidgetEventLog::OnEvent,
                                          &log.NewTap("removed"));

    dmx.FailRequest(Hardware::PanelRequest::Beacon, EPIPE);
    Hardware::Dravik device(open);
    EXPECT_FALSE(device.Beacon());
    // Told on the thread whose request failed, before the request returns.
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"failed:failed", "all:failed", "class:failed"}));
    for (testsupport::WidgetRecord const& record : log.Records())
        EXPECT_EQ(record.thread, std::this_thread::get_id());
    EXPECT_TRUE(WidgetManager::IsOpen(open));

    // A removal takes the registrations of its event, callback and context only.
    WidgetManager::RemoveDeviceCallback(open, Hardware::WidgetFailed, &WidgetEventLog::OnEvent, &all);
    WidgetManager::RemoveDeviceCallback(open, Hardware::WidgetAll, &WidgetEventLog::OnEvent, &all);
    EXPECT_FALSE(device.Beacon());
    EXPECT_EQ(log.Sequence(), (std::vector<std::string>{"failed:failed", "all:failed", "class:failed", "failed:failed",
                                                        "class:failed"}));
}

TEST_F(WidgetManagerTest, CleanupBeforeUseDoesNothingAndAfterItTheNextUseScansAgain)
{
    WidgetManager::Cleanup();
    testsupport::SimulatedNode& dmx = sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
    WidgetMapData const first = OpenNode(&GUID_DEVINTERFACE_QVXUMDMXD, dmx);
    ASSERT_NE(first.GetHandle(), -1);
    WidgetManager::RegisterClassCallback(&GUID_DEVINTERFACE_QVXUMDMXD, &WidgetEventLog::OnEvent, &log.NewTap("dmx"));
    WidgetManager::RegisterReaderCallback(first, &WidgetEventLog::OnRead, &log.NewTap("reader"));
    ASSERT_TRUE(dmx.WaitUntilRead());

    WidgetManager::Cleanup();
    // Readers are stopped without a failure report, callbacks forgotten,
    // nodes closed (the manager's copy; this test still holds one).
    EXPECT_FALSE(dmx.WaitUntilRead(100));
    EXPECT_FALSE(WidgetManager::IsOpen(first));
    sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 1);
    Settle();
    EXPECT_TRUE(log.Records().empty());

    std::set<WidgetMapData> const again = WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD);
    EXPECT_EQ(again.size(), 2u);
    EXPECT_FALSE(again.begin()->SharesDescriptor(first));
}

// A node whose name holds the stems of two classes is claimed by both.
TEST(WidgetManagerDeathTest, APathClaimedByTwoClassesIsFatalInTheScan)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            testsupport::DeviceSimulator sim;
            sim.PlugNamed("umltc0umdmx0");
            WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD);
        },
        "Trap: '! pInsert.second' is TRUE");
}

TEST(WidgetManagerDeathTest, APathAlreadyFoundIsFatalWhenFoundAgain)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            testsupport::DeviceSimulator sim;
            sim.Plug(&GUID_DEVINTERFACE_QVXUMDMXD, 0);
            FoundNodes found;
            WidgetManager::FindClassWidgets(&GUID_DEVINTERFACE_QVXUMDMXD, found);
            if (found.size() == 1)
                WidgetManager::FindClassWidgets(&GUID_DEVINTERFACE_QVXUMDMXD, found);
        },
        "Trap: '! pInsert.second' is TRUE");
}

} // namespace
