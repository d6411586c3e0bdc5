// The show-database transponder: the server changes it heeds and the
// log-off timer, on a clock of the test's own.

#include "programs/rx5k/settings/NodeTransponders.h"

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "programs/rx5k/gui/RackNodeMainWindow.h"
#include "programs/rx5k/settings/NodeSettings.h"
#include "programs/rx5k/tests/PanelSandbox.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/oswatchdog.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lumadex/NodeApplication.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// The timer thread's clock is the test's: expiries come when it moves.
class TransponderTimerClock final : public ZubNet::TimerManager::Clock {
public:
    explicit TransponderTimerClock(testsupport::ManualClock& clock) : m_clock(clock) {}
    Os::MillisecondSource const& Monotonic() const override { return m_clock.Monotonic(); }
    Os::MillisecondSource const& Wall() const override { return m_clock.Wall(); }
    void Sleep(unsigned int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 2u))); }
    void Wake() override {}

private:
    testsupport::ManualClock& m_clock;
};

std::wstring g_infoSeen;

class ShowDbTransponderTest : public ::testing::Test {
protected:
    ShowDbTransponderTest()
    {
        g_infoSeen.clear();
        Os::Info = [](wchar_t const* text, unsigned int*) { g_infoSeen += text; };
        m_show = new testsupport::MemoryDatabase(0, false);
        Lumadex::Database::Set(qor::counted_ref<Comm::Database>(m_show.get()));
    }
    ~ShowDbTransponderTest() override
    {
        m_transponder.disconnectFromDB();
        Lumadex::Database::Clean();
    }
    std::size_t Lines(std::string const& text) const { return m_log->Count(Os::Log::Information, text); }
    std::size_t LostServerPosts() const
    {
        std::size_t count = 0;
        for (Gut::Message const& message : m_application.Pending())
            count += message.GetMID() == Gut::MID_LOST_SERVER;
        return count;
    }
    Gut::Guid const& Me() { return m_application.GetGuid(); }

    testsupport::SavedFeedbackHooks m_hooks;
    testsupport::NodeApplication m_application{L"node", 0, nullptr, Self};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ShowDbTransponderTest"};
    testsupport::ManualClock m_clock;
    TransponderTimerClock m_timerClock{m_clock};
    ZubNet::TimerManager m_timers{&m_timerClock};
    ShowDbTransponder m_transponder{m_timers};
    qor::counted_ref<testsupport::MemoryDatabase> m_show;
    Gut::Guid const m_server{2, 9, Gut::DeviceId()};
};

TEST_F(ShowDbTransponderTest, OnlyThisNodesServerChangesCountAndALostControlledServerLogsOff)
{
    m_transponder.connectToDB();
    m_transponder.connectToDB();
    Gut::Guid const other(2, 4, Gut::DeviceId());
    emit m_show->serverChanged(other, Gut::Guid(), Gut::Guid(), true);
    emit m_show->serverChanged(Me(), Gut::Guid(), m_server, true);
    EXPECT_FALSE(m_transponder.IsLogOffTimerRunning());
    emit m_show->serverChanged(Me(), Gut::Guid(), Gut::Guid(), false);
    EXPECT_EQ(g_infoSeen, L"Lost server\n");
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "Lost server"), 1u);
    EXPECT_FALSE(m_transponder.IsLogOffTimerRunning()) << "an uncontrolled loss only tells";

    emit m_show->serverChanged(Me(), m_server, Gut::Guid(), true);
    EXPECT_TRUE(m_transponder.IsLogOffTimerRunning());
    EXPECT_EQ(Lines("Starting log-off timer"), 1u);
    for (std::size_t fired = 1; fired <= 3; ++fired) {
        m_clock.Advance(1000);
        ASSERT_TRUE(testsupport::Eventually([&] { return LostServerPosts() == fired; }, 5000)) << fired;
    }
    EXPECT_EQ(Lines("Trying log-off sequence"), 3u);
    // Stage 60 on the way down.
    m_transponder.disconnectFromDB();
    EXPECT_EQ(Lines("Stopping log-off timer"), 1u);
    EXPECT_FALSE(m_transponder.IsLogOffTimerRunning());
    m_clock.Advance(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(LostServerPosts(), 3u);
    emit m_show->instanceChanged(Me());
    EXPECT_FALSE(m_transponder.IsLogOffTimerRunning()) << "disconnected";
}

TEST_F(ShowDbTransponderTest, AFoundServerAndANewInstanceStartTheLogOff)
{
    m_transponder.connectToDB();
    emit m_show->serverChanged(Me(), Gut::Guid(), m_server, false);
    EXPECT_EQ(g_infoSeen, L"Found server\n");
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "Found server"), 1u);
    EXPECT_TRUE(m_transponder.IsLogOffTimerRunning());
    m_transponder.disconnectFromDB();
    m_transponder.connectToDB();
    emit m_show->instanceChanged(Me());
    EXPECT_TRUE(m_transponder.IsLogOffTimerRunning());
}

// This node in a show of its own, its physical-node record changed by
// another node while the panel runs.
class NodeAppPhysicalTransponderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        // A guid of its own: the show's server is this node.
        m_panel.app.SetNodeIndex(3);
        ASSERT_TRUE(ZubNet::Get()->Initialize(6600));
        Node::constantData.reset(new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(6), 0));
        m_show = new testsupport::MemoryDatabase(0, false);
        m_show->RegisterSchema(Lumadex::PhysicalNodeArray::GetSchema());
        m_show->RegisterSchema(Lumadex::LogicalNodeArray::GetSchema());
        Comm::StateManager::ServerState self;
        self.guid = m_panel.app.GetGuid();
        self.instanceId = 1;
        m_show->GetStateManager().RecordServer(0, self);
        ASSERT_TRUE(m_show->Open(Task::NullProgress));
        Lumadex::Database::Set(qor::counted_ref<Comm::Database>(m_show.get()));
        Comm::ObjectRef<Lumadex::PhysicalNode> node(new Lumadex::PhysicalNode);
        node->Initialize();
        // The record's number is the node's: a change of it moves the node.
        node->nodeData.userNum = m_panel.app.GetNodeIndex();
        Comm::object_reference added;
        ASSERT_TRUE(Nodes().AddObject(added, Comm::ObjectRef<Comm::Object>(node.get()), throw_on));
        ASSERT_TRUE(Nodes().SetMyNodeId(added.id));
        m_myId = added.id;
        m_transponder.connectToDB();
    }
    void TearDown() override
    {
        m_transponder.disconnectFromDB();
        m_panel.Run({[] {
            SetNodeLocked(false);
            SetNodeWatchdogOn(false);
        }});
        Lumadex::Database::Clean();
        Node::constantData.reset();
        if (m_show)
            m_show->Close(Task::NullProgress);
        Comm::DatabaseManager::Get()->Shutdown();
        ZubNet::Get()->Shutdown();
    }
    Lumadex::PhysicalNodeArray& Nodes() const { return *Lumadex::PhysicalNodeArray::GetArray(); }
    // The edit is stored from a thread of its own, as the LAN's would,
    // while the panel's loop runs until `done`.
    bool ChangeUntil(std::function<void(Lumadex::PersistentNodeData&)> const& change, std::function<bool()> const& done)
    {
        bool stored = false;
        std::thread lan([&] {
            Comm::ObjectRef<Comm::Object> const now = Nodes().GetObject(m_myId, throw_off);
            auto* copy = new Lumadex::PhysicalNode(*static_cast<Lumadex::PhysicalNode const*>(now.get()));
            copy->SetSequence(now->GetSequence());
            copy->SetVersion(now->GetVersion());
            change(copy->nodeData);
            stored = Nodes().UpdateObject(m_myId, Comm::ObjectRef<Comm::Object>(copy), throw_off);
        });
        bool const held = m_panel.RunUntil(done, 10000);
        lan.join();
        EXPECT_TRUE(stored) << "the edit was stored";
        return stored && held;
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    rx5ktest::PanelSandbox m_panel{false};
    testsupport::ScopedNoFloodControl m_noFlood;
    qor::counted_ref<testsupport::MemoryDatabase> m_show;
    NodeAppPhysicalTransponder m_transponder;
    unsigned int m_myId = 0;
};

TEST_F(NodeAppPhysicalTransponderTest, RecordChangesApplyLockBacklightWatchdogAndNumberOnTheRunThread)
{
    // The watchdog's device is a plain file under the sandbox's root.
    std::filesystem::create_directory(m_panel.app.Dir() / "dev");
    m_panel.app.Dir().WriteFile("dev/rx5wdt", "");
    Os::Watchdog::Initialize();
    // The node's own settings, which the record's changes leave alone.
    std::string const settingsPath = m_panel.app.Dir() / "rx5k_1_settings.z3";
    Node::persistentData = new Lumadex::PersistentNodeData;
    Node::persistentDataFile = Comm::ObjectFile(std::wstring(settingsPath.begin(), settingsPath.end()));
    Lumadex::PersistentNodeData const settings = *Node::persistentData;
    RackNodeMainWindow* window = nullptr;
    m_panel.Run({[&] {
        window = new RackNodeMainWindow;
        PegThing::mpPresentation->Show(window);
    }});

    EXPECT_TRUE(ChangeUntil(
        [](Lumadex::PersistentNodeData& data) {
            data.isLocked = true;
            data.backlightTimeout = 30;
            data.watchdogOn = true;
        },
        [] { return IsNodeLocked() && GetNodeBacklightTimeout() == 30 && IsNodeWatchdogOn(); }));
    EXPECT_EQ(Os::Watchdog::GetTimeout(), 10u);
    EXPECT_EQ(window->GetUserNum(), 3u);

    // Each setting back off, and another number on the main screen.
    EXPECT_TRUE(ChangeUntil(
        [](Lumadex::PersistentNodeData& data) {
            data.isLocked = false;
            data.backlightTimeout = 0;
            data.watchdogOn = false;
            data.userNum = 12;
        },
        [&] {
            return !IsNodeLocked() && GetNodeBacklightTimeout() == 0 && !IsNodeWatchdogOn() &&
                   window->GetUserNum() == 12;
        }));
    EXPECT_EQ(m_panel.app.GetNodeIndex(), 12u);
    EXPECT_TRUE(*Node::persistentData == settings);
    EXPECT_FALSE(std::filesystem::exists(settingsPath)) << "no settings written";

    m_panel.Run({[&] { PegThing::Destroy(window); }});
    Os::Watchdog::Shutdown();
    Node::persistentData = nullptr;
    Node::persistentDataFile = Comm::ObjectFile(qor::gstring());
}

} // namespace
