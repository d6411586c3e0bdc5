// The node transponders: edits of this machine's own physical node, made in
// the show, saved to its settings file and acted on in the main loop; and
// the logical node's event, set and reset with the node.

#include "lightinglayer/lumadex/show/lumadex_node_transponders.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/store/comm_object_file.h"
#include "system/qorlib/exception.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lumadex/NodeApplication.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lumadex::PersistentNodeData;
using Lumadex::PhysicalNode;

// The cases' expected lines name this as the old port, as in "from 6600 to 6601", so the two must
// change together.
constexpr std::uint16_t NodeTranspondersPort = 6600;

std::wstring NodeTranspondersWide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

class NodeTranspondersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown runs even after a skip, with m_show still null.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        testsupport::EnsureQtCore();
        // The index 3 is also the user number given to the own node in the cases, so that a case
        // which leaves the number alone has no index change to report.
        m_application.SetNodeIndex(3);
        ASSERT_TRUE(ZubNet::Get()->Initialize(NodeTranspondersPort));
        Node::constantData.reset(new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(6), 0));
        // The % holds the place of the extension: the file that is saved ends in z3, as
        // SettingsPath has it.
        Node::persistentDataFile = Comm::ObjectFile(NodeTranspondersWide(m_dir / "client_settings.%"));

        m_show = new testsupport::MemoryDatabase(0, false);
        m_show->RegisterSchema(Lumadex::PhysicalNodeArray::GetSchema());
        m_show->RegisterSchema(Lumadex::LogicalNodeArray::GetSchema());
        Comm::StateManager::ServerState self;
        // This machine's own guid is recorded as the show's server, before the show is opened.
        self.guid = m_application.GetGuid();
        self.instanceId = 1;
        m_show->GetStateManager().RecordServer(0, self);
        ASSERT_TRUE(m_show->Open(Task::NullProgress));
        Lumadex::Database::Set(qor::counted_ref<Comm::Database>(m_show.get()));
    }
    void TearDown() override
    {
        // The global database is let go before the show behind it closes. The Node members are
        // static and outlive the test, so they are reset too, or the next test would start with
        // this one's settings and file name.
        Lumadex::Database::Clean();
        if (m_show)
            m_show->Close(Task::NullProgress);
        Node::constantData.reset();
        Node::persistentData = nullptr;
        Node::persistentDataFile = Comm::ObjectFile(qor::gstring());
        Comm::DatabaseManager::Get()->Shutdown();
        ZubNet::Get()->Shutdown();
    }

    // Dereferences the array without a check, so it may be called only between SetUp and TearDown.
    Lumadex::PhysicalNodeArray& Nodes() const { return *Lumadex::PhysicalNodeArray::GetArray(); }
    // This machine's record in the show, its own, heard by the transponder
    // (twice connected, as a second way up would).
    void Join()
    {
        Comm::ObjectRef<PhysicalNode> node(new PhysicalNode);
        node->Initialize();
        // With no settings to draw on, the record is given the user number 3 here, to match the
        // node index.
        if (!Node::persistentData)
            node->nodeData.userNum = 3;
        // AddMyNode stands on the left so that it is called in both situations. It has to succeed
        // when there are settings; without them its result does not matter, and the record is
        // added by hand below.
        ASSERT_TRUE(Nodes().AddMyNode(node) || !Node::persistentData);
        if (!Node::persistentData) {
            Comm::object_reference added;
            ASSERT_TRUE(Nodes().AddObject(added, Comm::ObjectRef<Comm::Object>(node.get()), throw_on));
            // Marks the record added by hand as this machine's own, so that the transponder does
            // not take its edits for another node's.
            ASSERT_TRUE(Nodes().SetMyNodeId(added.id));
        }
        // UniqueConnection refuses the second connect, and also those of later cases on the same
        // array. Otherwise one edit would be handled, and logged, more than once. DirectConnection
        // runs the slot within the emit itself.
        for (int i = 0; i < 2; ++i)
            QObject::connect(&Nodes(), &Comm::Array::txObjectChange, &Lumadex::s_trPhysical,
                             &Lumadex::PhysicalTransponder::rxPhysicalNodeChange,
                             Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    }
    // The own record with its settings changed as the edit says, stored.
    void Change(unsigned int id, std::function<void(PersistentNodeData&)> const& change)
    {
        // The stored record is left untouched and the edit goes into a copy, so that old and new
        // differ when the array is updated. The id must belong to a PhysicalNode, as the cast does
        // not check.
        Comm::ObjectRef<Comm::Object> const stored = Nodes().GetObject(id, throw_on);
        auto* copy = new PhysicalNode(*static_cast<PhysicalNode const*>(stored.get()));
        // Sequence and version are carried over by hand, so that the copy goes in as the same
        // object at the same revision.
        copy->SetSequence(stored->GetSequence());
        copy->SetVersion(stored->GetVersion());
        change(copy->nodeData);
        ASSERT_TRUE(Nodes().UpdateObject(id, Comm::ObjectRef<Comm::Object>(copy), throw_on));
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        // Keeps the transponder's own lines in the order they were logged; whatever other parts of
        // the program log is left out.
        for (testsupport::LogRecord const& record : m_log->Records())
            if (record.context == "Lumadex.PhysicalTransponder")
                lines.push_back(record.text);
        return lines;
    }
    bool RestartAsked() const
    {
        // Looks through messages still waiting in the queue, so it has to be asked before
        // ClearQueue.
        for (Gut::Message const& message : m_application.Pending())
            if (message.GetMID() == Gut::MID_CHANGE_STATE && message.GetData2() == 40)
                return true;
        return false;
    }
    std::string SettingsPath() const { return m_dir / "client_settings.z3"; }

    // Declared before the application, so that the prefix is set when the application is made and
    // stays until it is gone.
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::NodeApplication m_application{L"node", 0, nullptr, Self};
    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"NodeTranspondersTest"};
    qor::counted_ref<testsupport::MemoryDatabase> m_show;
};

TEST_F(NodeTranspondersTest, EachEditOfTheOwnNodeIsSavedAndANewPortOrNumberRejoins)
{
    struct Case {
        char const* what;
        bool record;
        std::function<void(PersistentNodeData&)> change;
        bool saved;
        bool restart;
        unsigned int index;
        std::vector<std::string> lines;
    };
    // Saving and restarting are decided apart. Notes are saved with no restart; a port of 0 brings
    // neither; and without settings there is nothing to save, yet the new port still asks for a
    // restart. A new user number also moves the application's node index, here from 3 to 5.
    Case const cases[] = {
        {"notes only",
         true,
         [](PersistentNodeData& d) { d.notes1 = L"rack 2"; },
         true,
         false,
         3,
         {"Saving physical node persistent settings"}},
        {"the port",
         true,
         [](PersistentNodeData& d) { d.portNum = 6601; },
         true,
         true,
         3,
         {"Saving physical node persistent settings", "Port number change from 6600 to 6601"}},
        {"the user number",
         true,
         [](PersistentNodeData& d) { d.userNum = 5; },
         true,
         true,
         5,
         {"Saving physical node persistent settings", "Node index change from 3 to 5"}},
        // The start flags take no part in the record's comparison, but the file must hold them.
        {"the OB start flag alone",
         true,
         [](PersistentNodeData& d) { d.startOb = false; },
         true,
         false,
         3,
         {"Saving physical node persistent settings"}},
        {"the VOB start flag alone",
         true,
         [](PersistentNodeData& d) { d.startVob = true; },
         true,
         false,
         3,
         {"Saving physical node persistent settings"}},
        {"a port of 0", true, [](PersistentNodeData& d) { d.portNum = 0; }, false, false, 3, {"Port number 0 refused"}},
        {"the port of a machine without settings",
         false,
         [](PersistentNodeData& d) { d.portNum = 6601; },
         false,
         true,
         3,
         {"Port number change from 6600 to 6601"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_log->Clear();
        ::unlink(SettingsPath().c_str());
        // Each case starts without settings in memory and, after the unlink, without a file, so
        // that a file found later was saved by this case.
        Node::persistentData = nullptr;
        if (c.record) {
            Node::persistentData = new PersistentNodeData;
            Node::persistentData->userNum = 3;
        }
        Join();
        unsigned int const own = Nodes().GetMyNodeId();
        // The edit is made within a step of the main loop, which then gets to act on what the
        // transponder left for it.
        EXPECT_EQ(m_application.RunStep([&] { Change(own, c.change); }), 0);

        EXPECT_EQ(Lines(), c.lines);
        EXPECT_EQ(RestartAsked(), c.restart);
        EXPECT_EQ(m_application.GetNodeIndex(), c.index);
        struct stat info {};
        // An assertion rather than an expectation, as the checks below read the mode from info and
        // open the file.
        ASSERT_EQ(::stat(SettingsPath().c_str(), &info) == 0, c.saved);
        if (c.saved) {
            // The settings hold the PIN: the owner's alone.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            bool badSkip = false;
            // With throw_off an unreadable file comes back as a null reference. The cast below
            // then gives null as well, and the assertion ends the test before anything is
            // dereferenced.
            Comm::ObjectRef<Comm::Object> const read = Comm::ObjectFile::ReadObject(
                NodeTranspondersWide(m_dir / "client_settings.%"), nullptr, false, 0xFFFFFFFF, throw_off, badSkip);
            auto const* settings = dynamic_cast<PersistentNodeData const*>(read.get());
            ASSERT_NE(settings, nullptr);
            // Three copies must agree after a save: the file, the own record in the show, and the
            // settings in memory.
            EXPECT_TRUE(settings->IsSameAs(Nodes().GetMyNode()->nodeData));
            EXPECT_TRUE(Node::persistentData->IsSameAs(*settings));
        }
        for (testsupport::LogRecord const& record : m_log->Records())
            EXPECT_EQ(record.text.find("5806"), std::string::npos) << record.text;
        // Under the guid the show knows as its server's.
        m_application.SetNodeIndex(3);
        // The own record goes, so that the next case's Join can add a fresh one. The index had to
        // be put back first, because the user number case leaves it at 5.
        Nodes().RemoveMyNode();
        m_application.Shutdown();
        // Drops a restart message still queued. The case after the user number expects none and
        // would otherwise find the old one.
        m_application.ClearQueue(Self);
    }
}

TEST_F(NodeTranspondersTest, AChangeOfAnotherNodeDoesNothing)
{
    Node::persistentData = new PersistentNodeData;
    Node::persistentData->userNum = 3;
    Join();
    Comm::object_reference other;
    ASSERT_TRUE(Nodes().AddObject(other, Comm::ObjectRef<Comm::Object>(new PhysicalNode), throw_on));
    // On the own node a new port would be saved and ask for a restart; here the record's id is the
    // one thing that differs.
    EXPECT_EQ(m_application.RunStep([&] { Change(other.id, [](PersistentNodeData& d) { d.portNum = 7000; }); }), 0);
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(RestartAsked());
    struct stat info {};
    EXPECT_NE(::stat(SettingsPath().c_str(), &info), 0);
}

TEST_F(NodeTranspondersTest, TheLogicalEventIsSetWhileTheOwnNodeExists)
{
    using Change = Comm::ObjectMonitor<Lumadex::LogicalNode>::ChangeSignal;
    Comm::ConstObjectRef<Lumadex::LogicalNode> const node(new Lumadex::LogicalNode(Lumadex::UserIdentifier(3)));
    // The transponder is a global, so its event may still be set from earlier.
    Lumadex::s_trLogical.Reset();
    // The slot is called directly with an old and a new object. No old one means the node has
    // appeared, and the event is set; no new one, further down, means it has gone. The user number
    // 3 is this machine's index.
    Lumadex::s_trLogical.rxLogicalNodeChange(Change({}, node));
    // A wait of 0 only asks for the state and does not block.
    EXPECT_TRUE(Lumadex::s_trLogical.Wait(0));
    Lumadex::s_trLogical.rxLogicalNodeChange(Change(node, {}));
    EXPECT_FALSE(Lumadex::s_trLogical.Wait(0));
}

} // namespace
