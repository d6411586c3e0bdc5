// The show's start-up stages run by the application's stage machine, in a
// network namespace of the test's own: the LAN framework, the network log
// and the clock for real, a show database in memory in place of the client
// a node program makes. Each stage is traced before it runs, and the test
// ends the loop from the trace.

#include "lightinglayer/lumadex/show/lumadex_startup.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/os/osfeedback.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lumadex/NodeApplication.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "zubclock/zubclock_clock.h"
#include "zubnet/framework/zubnet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testsupport::MemoryDatabase;

// Ends every stage table. The last real stage also gets it as its next stage, which Traced writes
// as "end".
constexpr init_stage_code none = GutApplication::NoStage;

// Every stage call as "z+60/1" (up, next stage, attempt) or "z-"; the
// test's hook runs before the stage and ends the loop when it answers true.
std::vector<std::string> calls;
// While it is empty, every stage runs. A call is recorded before the hook is asked, so a stage
// that the hook stops still shows in calls although it never ran.
std::function<bool(char stage, bool up, ord attempt)> before;
std::vector<std::wstring> infos;
std::vector<std::wstring> errors;

// Keeps the text as given, line end included, which is why the expected infos end in "\n".
void RecordInfo(wchar_t const* text, unsigned int*)
{
    infos.emplace_back(text);
}

int RecordError(wchar_t const* text, wchar_t const*)
{
    errors.emplace_back(text);
    return 0;
}

// The name and the stage are template arguments because the table holds plain function pointers,
// which can't capture anything. Each pair becomes a function of its own, and what they share lives
// in the variables above.
template <char Name, void (*Stage)(bool, init_stage_code, ord)>
void Traced(bool up, init_stage_code next, ord attempt)
{
    std::string call(1, Name);
    // The plus signs bind tighter than the conditional, so a stage going down adds just "-". Going
    // up with next stage 60 on the first attempt gives "z+60/1", and the end stage gives
    // "e+end/1".
    call += up ? "+" + (next == none ? std::string("end") : std::to_string(next)) + "/" + std::to_string(attempt) : "-";
    calls.push_back(call);
    if (before && before(Name, up, attempt)) {
        GutApplication::Get()->Quit(0);
        return;
    }
    Stage(up, next, attempt);
}

// The end stage, traced like the others, runs nothing of its own.
void NoStage(bool, init_stage_code, ord) {}

// The node program's stages of the show, with an end stage after them.
AppInitStage const joining[] = {
    {40, &Traced<'z', &Lumadex::ZubNetInit>},
    {60, &Traced<'d', &Lumadex::ShowDatabaseInit>},
    {70, &Traced<'j', &Lumadex::JoinShow>},
    {80, &Traced<'w', &Lumadex::LogicalNodeWait>},
    {90, &Traced<'e', &NoStage>},
    {none, nullptr},
};
// A child has no stage 80: its join at 70 is followed directly by the end stage, so "c+90/1" is
// expected where a node has "j+80/1".
AppInitStage const child[] = {
    {40, &Traced<'z', &Lumadex::ZubNetInit>},
    {60, &Traced<'d', &Lumadex::ShowDatabaseInit>},
    {70, &Traced<'c', &Lumadex::ChildJoinShow>},
    {90, &Traced<'e', &NoStage>},
    {none, nullptr},
};
// Just the network stage, so that the port can be read in the end stage without any show.
AppInitStage const lan[] = {{40, &Traced<'z', &Lumadex::ZubNetInit>}, {90, &Traced<'e', &NoStage>}, {none, nullptr}};

// What a node program sets before its show stages: its settings and what it is.
struct NodeRecords {
    // Port 0 stands for a node without saved settings: persistentData is left alone, and the port
    // has to come from the argument or the default. The tests keep this object alive across
    // Shutdown, as it is a local beside the application.
    explicit NodeRecords(std::uint16_t port = 0)
    {
        Node::constantData.reset(new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(6), 0));
        if (port) {
            Node::persistentData = new Lumadex::PersistentNodeData;
            Node::persistentData->portNum = port;
        }
    }
    ~NodeRecords()
    {
        Node::constantData.reset();
        Node::persistentData = nullptr;
    }
};

class StartupStagesTest : public ::testing::Test {
protected:
    // The recorded calls and texts are namespace variables that outlive a test, so they are
    // emptied here. Without a namespace the test is skipped rather than failed, since the ports it
    // opens could then meet those of other programs.
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        testsupport::EnsureQtCore();
        calls.clear();
        infos.clear();
        errors.clear();
        before = nullptr;
        Os::Info = &RecordInfo;
        Os::Error = &RecordError;
    }
    // Runs even when SetUp skipped the test. The hook goes first because its lambda refers to
    // locals of a test body that has already ended.
    void TearDown() override
    {
        before = nullptr;
        Lumadex::Database::Clean();
        Comm::DatabaseManager::Get()->Shutdown();
    }

    // A show in memory, current: a local one knows this node as its server,
    // so that its sessions commit; another knows no server.
    qor::counted_ref<MemoryDatabase> Show(std::uint32_t localId = 0)
    {
        // The caller keeps this reference next to the one given to Lumadex::Database, so a test
        // can still ask the show whether it is open after the application has shut down.
        qor::counted_ref<MemoryDatabase> const show(new MemoryDatabase(localId, false));
        show->RegisterSchema(Lumadex::LogicalNodeArray::GetSchema());
        show->RegisterSchema(Lumadex::PhysicalNodeArray::GetSchema());
        // One array with a static pointer; the plots' stays empty.
        show->RegisterSchema(Lumadex::Page::GetSchema());
        // Needs an application to exist already, because the server recorded here carries the
        // application's GUID. Tests therefore make the application before the show. With any other
        // localId nothing is recorded, and the database stage finds no server.
        if (localId == 0) {
            Comm::StateManager::ServerState self;
            self.guid = GutApplication::Get()->GetGuid();
            self.instanceId = 1;
            show->GetStateManager().RecordServer(0, self);
            EXPECT_TRUE(show->InitStateManager());
            EXPECT_EQ(show->GetServerId(), self.guid);
        }
        Lumadex::Database::Set(qor::counted_ref<Comm::Database>(show.get()));
        return show;
    }
    // Startup and shutdown messages are logged under different contexts, so each direction can be
    // compared on its own, in the order logged.
    std::vector<std::string> Lines(std::string const& context) const
    {
        std::vector<std::string> lines;
        for (testsupport::LogRecord const& record : m_log->Records())
            if (record.context == context)
                lines.push_back(record.text);
        return lines;
    }
    // The application of one case of a table, with its one argument or none,
    // and nothing recorded yet.
    std::unique_ptr<testsupport::NodeApplication> FreshRun(char const* argument)
    {
        // Only calls and errors are emptied. infos and the log records go on growing from case to
        // case, so a looped test can't compare those without clearing them itself.
        calls.clear();
        errors.clear();
        return argument ? Application({argument}) : Application();
    }
    // The application of one run, with its arguments.
    std::unique_ptr<testsupport::NodeApplication> Application(std::vector<char const*> arguments = {})
    {
        // Built like the arguments of main: the program name first and a null pointer last, which
        // the count leaves out. "-port=7000" gives three entries and a count of 2. The application
        // is handed a pointer into this member, so the vector must not change while that
        // application lives, and there can be only one application at a time.
        m_arguments = {"node"};
        m_arguments.insert(m_arguments.end(), arguments.begin(), arguments.end());
        m_arguments.push_back(nullptr);
        auto application = std::make_unique<testsupport::NodeApplication>(
            L"node", static_cast<int>(m_arguments.size() - 1), m_arguments.data(), Self);
        application->PumpWaits();
        application->SetNodeIndex(1);
        return application;
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::SavedFeedbackHooks m_hooks;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"StartupStagesTest"};
    std::vector<char const*> m_arguments;
};

// Covers the whole life of a node: up through every stage, the state this leaves behind, then down
// again with each part undone.
TEST_F(StartupStagesTest, ANodeJoinsTheShowWaitsForItsLogicalNodeAndLeavesInReverse)
{
    // The settings' port, not the argument's.
    auto application = Application({"-port=7001"});
    NodeRecords const records(7000);
    qor::counted_ref<MemoryDatabase> const show = Show();
    // Adding the node just before the third attempt leaves two attempts that find nothing and one
    // that succeeds. The answer is true for 'e' in both directions, but at shutdown that skips
    // only the empty end stage.
    before = [&](char stage, bool up, ord attempt) {
        // The node appears while the program waits for it.
        if (stage == 'w' && up && attempt == 3) {
            Comm::object_reference added;
            EXPECT_TRUE(show->GetArray(29)->AddObject(
                added, Comm::ObjectRef<Comm::Object>(new Lumadex::LogicalNode(Lumadex::UserIdentifier(1))), throw_on));
        }
        return stage == 'e';
    };
    application->Initialise(joining);
    EXPECT_EQ(application->Run(), 0);
    // A stage that isn't done yet is called again with the attempt counted up, and the next stage
    // starts from 1.
    EXPECT_THAT(calls, ElementsAre("z+60/1", "d+70/1", "j+80/1", "w+90/1", "w+90/2", "w+90/3", "e+end/1"));
    EXPECT_THAT(infos, ElementsAre(L"Scanning for show on port 7000\n", L"Loading Show Database\n", L"Joining Show\n",
                                   L"Idle\n"));
    EXPECT_TRUE(errors.empty());
    EXPECT_THAT(Lines("GutApplication.Startup"),
                ElementsAre("Initializing ZubNet", "Initializing show database", "Joining show",
                            "Waiting for logical node", "Logical node found"));
    EXPECT_EQ(ZubNet::Get()->GetPort(), 7000);
    EXPECT_TRUE(ZubClock::Get().IsInitialized());
    EXPECT_TRUE(show->IsOpen());
    EXPECT_EQ(application->GetRunState(), Gut::Idle);
    qor::counted_ref<Lumadex::PhysicalNodeArray> const physical = Lumadex::PhysicalNodeArray::GetArray();
    ASSERT_TRUE(physical);
    Comm::ObjectRef<Lumadex::PhysicalNode> const own = physical->GetMyNode();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->guid, application->GetGuid());
    EXPECT_TRUE(Lumadex::LogicalNodeArray::GetArray()->GetMyNode());
    EXPECT_EQ(Lumadex::Page::parray.get(), show->GetArray(8).get());
    EXPECT_FALSE(Lumadex::Plot::parray);

    // Read before the shutdown, since leaving the show removes the record. The reference in
    // physical keeps the array usable afterwards, to see that the id is gone.
    unsigned int const ownId = physical->GetMyNodeId();
    calls.clear();
    application->Shutdown();
    EXPECT_THAT(calls, ElementsAre("e-", "w-", "j-", "d-", "z-"));
    EXPECT_THAT(Lines("GutApplication.Shutdown"),
                ElementsAre("Leaving show", "Shutting down show database", "Shutting down ZubNet"));
    EXPECT_FALSE(physical->GetObject(ownId, throw_off));
    EXPECT_FALSE(show->IsOpen());
    EXPECT_FALSE(Lumadex::Page::parray);
    EXPECT_FALSE(ZubClock::Get().IsInitialized());
    EXPECT_FALSE(ZubNet::Get()->IsInitialized());
}

// The saved port wins over the argument: 7000 with 6610 saved gives 6610. With neither, the port
// is 6600. An argument that isn't a whole port number ends the program with -1: 70000 is above
// 65535 and is refused, not cut to the 4464 that 16 bits would keep.
TEST_F(StartupStagesTest, TheSessionPortComesFromTheSettingsTheArgumentOrTheLansDefault)
{
    struct Case {
        char const* argument;
        std::uint16_t persisted;
        int exit;
        std::uint16_t port;
    };
    Case const cases[] = {
        {nullptr, 0, 0, 6600},    {"-port=7000", 0, 0, 7000}, {"-port=7000", 6610, 0, 6610}, {"-port=70000", 0, -1, 0},
        {"-port=12ab", 0, -1, 0}, {"-port=0", 0, -1, 0},      {"-port", 0, -1, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.argument ? c.argument : "no argument");
        auto application = FreshRun(c.argument);
        NodeRecords const records(c.persisted);
        std::uint16_t port = 0;
        // The port is read only on the way up, since Shutdown calls the hook again for the end
        // stage. If the network stage fails, the end stage is never reached and port stays 0, as
        // the failing cases expect.
        before = [&](char stage, bool up, ord) {
            if (stage == 'e' && up)
                port = ZubNet::Get()->GetPort();
            return stage == 'e';
        };
        application->Initialise(lan);
        EXPECT_EQ(application->Run(), c.exit);
        EXPECT_EQ(port, c.port);
        if (c.exit != 0) {
            EXPECT_THAT(errors, ElementsAre(L"ZubNet init failure"));
            EXPECT_THAT(calls, ElementsAre("z+90/1"));
        }
        application->Shutdown();
        // Holds for failed starts too, so each case begins with the network down.
        EXPECT_FALSE(ZubNet::Get()->IsInitialized());
    }
}

TEST_F(StartupStagesTest, WithNoServerKnownTheDatabaseStageScansAgainTouchingNothing)
{
    auto application = Application({"-port=7001"});
    NodeRecords const records;
    qor::counted_ref<MemoryDatabase> const show = Show(7);
    // Stops the fourth attempt before it runs. Four calls are recorded but only three did any
    // work, hence three scans and three log lines below.
    before = [&](char stage, bool up, ord attempt) { return stage == 'd' && up && attempt == 4; };
    application->Initialise(joining);
    EXPECT_EQ(application->Run(), 0);
    EXPECT_THAT(calls, ElementsAre("z+60/1", "d+70/1", "d+70/2", "d+70/3", "d+70/4"));
    EXPECT_EQ(infos, std::vector<std::wstring>(3, L"Scanning for show on port 7001\n"));
    EXPECT_THAT(Lines("GutApplication.Startup"),
                ElementsAre("Initializing ZubNet", "Initializing show database", "Initializing show database",
                            "Initializing show database"));
    EXPECT_FALSE(ZubClock::Get().IsInitialized());
    EXPECT_FALSE(show->IsOpen());
    Comm::DatabaseManager::Get()->UnregisterDatabase(Comm::DatabaseRef(show.get()));
    application->Shutdown();
}

TEST_F(StartupStagesTest, ADatabaseThatDoesNotOpenSendsTheProgramBackToTheLanStage)
{
    auto application = Application();
    NodeRecords const records(6600);
    qor::counted_ref<MemoryDatabase> const show = Show();
    show->failLoads = true;
    int lanStarts = 0;
    // The count goes up only when the network stage starts, because && skips the increment for all
    // other calls. Stopping at the second start shows the way back; otherwise the failing load
    // would send the program round again.
    before = [&](char stage, bool up, ord) { return stage == 'z' && up && ++lanStarts == 2; };
    application->Initialise(joining);
    EXPECT_EQ(application->Run(), 0);
    EXPECT_THAT(calls, ElementsAre("z+60/1", "d+70/1", "d-", "z-", "z+60/1"));
    EXPECT_THAT(errors, ElementsAre(L"Show database init failure"));
    // Nothing points into a show that did not open.
    EXPECT_FALSE(Lumadex::Page::parray);
    application->Shutdown();
}

// An unusable argument ends the program with -1, while a well-formed id that the show doesn't hold
// sends it back to the LAN stage to try again. 4294967295 is all digits, but as the largest 32-bit
// number it is refused like a malformed one.
TEST_F(StartupStagesTest, AChildTakesTheNodeItsArgumentNamesOrQuitsWithoutOne)
{
    struct Case {
        char const* argument;
        bool held;
        int exit;
        std::vector<std::string> calls;
        std::vector<std::wstring> errors;
    };
    Case const cases[] = {
        {"-nodeid=12", true, 0, {"z+60/1", "d+70/1", "c+90/1", "e+end/1"}, {}},
        {"-nodeid=12", false, 0, {"z+60/1", "d+70/1", "c+90/1", "c-", "d-", "z-", "z+60/1"}, {L"Show join failure"}},
        {nullptr, true, -1, {"z+60/1", "d+70/1", "c+90/1"}, {L"Application init failure"}},
        {"-nodeid=1x2", true, -1, {"z+60/1", "d+70/1", "c+90/1"}, {L"Application init failure"}},
        {"-nodeid=4294967295", true, -1, {"z+60/1", "d+70/1", "c+90/1"}, {L"Application init failure"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.argument ? c.argument : "no argument");
        auto application = FreshRun(c.argument);
        NodeRecords const records(6600);
        qor::counted_ref<MemoryDatabase> const show = Show();
        // Has to be in the store before the stages run, so that the show already holds physical
        // node 12 when the child joins.
        if (c.held)
            show->stored[30][12] = Comm::ObjectRef<Comm::Object>(new Lumadex::PhysicalNode);
        int lanStarts = 0;
        // Ends the loop on either way out: at the end stage when the child joined, or at the
        // second LAN start when it was sent back. The quitting cases end by themselves.
        before = [&](char stage, bool up, ord) { return stage == 'e' || (stage == 'z' && up && ++lanStarts == 2); };
        application->Initialise(child);
        EXPECT_EQ(application->Run(), c.exit);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(errors, c.errors);
        // An exit code of 0 isn't enough to tell, since the case sent back to the LAN stage ends
        // with 0 as well.
        if (c.exit == 0 && c.held) {
            EXPECT_EQ(Lumadex::PhysicalNodeArray::GetArray()->GetMyNodeId(), 12u);
        }
        application->Shutdown();
        // TearDown runs once for the whole loop, so each case drops its own show before the next
        // one makes another.
        Lumadex::Database::Clean();
    }
}

// Calls the stage directly, without a table, on a show with no schemas registered. The missing
// array must be passed over quietly, with nothing logged at Error or above.
TEST_F(StartupStagesTest, LeavingAShowWithoutPhysicalNodesOnlySaysSo)
{
    auto application = Application();
    qor::counted_ref<MemoryDatabase> const show(new MemoryDatabase(0, false));
    Lumadex::Database::Set(qor::counted_ref<Comm::Database>(show.get()));
    Lumadex::JoinShow(false, none, 0);
    EXPECT_THAT(Lines("GutApplication.Shutdown"), ElementsAre("Leaving show"));
    for (testsupport::LogRecord const& record : m_log->Records())
        EXPECT_LT(record.severity, Os::Log::Error) << record.text;
}

} // namespace
