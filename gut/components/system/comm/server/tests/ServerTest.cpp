// The server database of a node that is its own active server (a local
// database under a test application): its tree, the schemas' start and
// stop, a commit's road to the datastore and the black box, and the id
// conversions through the datastores.

#include "system/comm/server/comm_server.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/object/comm_exception.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/tests/StoreTestSupport.h"
#include "system/qorlib/exception.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/BlackBoxReport.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"
#include "testsupport/task/RecordingProgress.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace storetest {
namespace {

using namespace commtest;
using Comm::Server;
using Ref = Comm::ObjectRef<Comm::Object>;

// The schema ids also stand as literals in the expected texts, such as "Initialize 17" and "Array
// ID 17", so a changed value has to be changed there as well.
constexpr unsigned int Cues = 17;
constexpr unsigned int Pages = 30;
// Long enough for a loaded machine, never waited out by a passing test.
constexpr unsigned int wait_ms = 20000;

// What the schemas' start and stop hooks were called for, in order.
std::vector<std::string> g_hooks;

// A schema with a test datastore whose hooks write to g_hooks; `fails` names
// the hook that answers false, `throws` the one that throws.
struct HookedSchema : StoreSchema {
    HookedSchema(unsigned int id, wchar_t const* name) : StoreSchema(id, name) { SetSimpleIdMapper(100); }

    // The three overrides share Hook, so a call leaves its entry in g_hooks in the order the
    // server made it, whatever the outcome.
    bool Initialize(Server&) const override { return Hook("Initialize"); }
    bool postInit(Server&) const override { return Hook("postInit"); }
    bool Finalize(Server&) const override { return Hook("Finalize"); }

    bool Hook(std::string const& hook) const
    {
        // The entry is written before the outcome is decided, so a hook that fails or throws still
        // shows up. With throws set to "Initialize" on the pages, "Initialize 30" is the last
        // entry.
        g_hooks.push_back(hook + " " + std::to_string(GetId()));
        if (throws == hook)
            throw qor::exception(L"disk gone");
        // The whole hook name is compared: with fails set to "postInit", Initialize and Finalize
        // of the same schema still answer true. Until a test sets the fields, neither matches a
        // hook.
        return fails != hook;
    }

    // Tests write these two through m_schemas before they open the server; the hooks are const and
    // just read them.
    std::string fails;
    std::string throws;
};

// Leaves the server registered but closed, so that a test can still set failing hooks, switches or
// sizes before it calls Open itself.
class ServerTest : public ::testing::Test {
protected:
    ServerTest()
    {
        testsupport::EnsureQtCore();
        // The list is global and outlives a test, so it is emptied here; otherwise the comparisons
        // of the whole list would see the hooks of an earlier test.
        g_hooks.clear();
        m_server->SetName(L"show");
        // The path given is the parent directory. The server's own path is its name below it, here
        // "show" under the temporary directory.
        m_server->SetPath(Wide(m_dir.Path()).c_str());
        // The pair deduces a plain pointer from each literal, so both elements have the same type
        // although the two names differ in length.
        for (auto [id, name] : {std::pair{Cues, L"Cues"}, std::pair{Pages, L"Pages"}}) {
            // The typed reference kept here is to the same object the server gets, so a test can
            // change a hook's outcome after registration. Index 0 is the cues and index 1 the
            // pages, which SchemaCase relies on.
            m_schemas.emplace_back(new HookedSchema(id, name));
            m_server->RegisterSchema(Comm::SchemaRef(m_schemas.back().get()));
        }
        // With a direct connection the counter is raised in whatever thread emits the signal, so
        // the tests need no running event loop to see it.
        QObject::connect(
            m_server.get(), &Server::objectsPersisted, m_server.get(), [this] { ++m_persisted; }, Qt::DirectConnection);
    }
    // The body runs before the members are destroyed, so the server closes while the directory,
    // the log recorder and the counter used by its slot still exist. A test may have closed it
    // already: a second Close does nothing visible.
    ~ServerTest() override { m_server->Close(Task::NullProgress); }

    // Each char becomes one wide character without decoding, so the text has to be plain ASCII.
    static std::wstring Wide(std::string const& text) { return std::wstring(text.begin(), text.end()); }
    // Both the severity and the complete text must match; a record that merely contains the text
    // is not counted.
    std::size_t Count(Os::Log::Severity severity, std::string const& text) const
    {
        std::size_t n = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.severity == severity && record.text == text;
        return n;
    }
    // Also serves as a check that the schema has a datastore. The cast relies on the schemas
    // deriving from StoreSchema, whose datastore is the test one.
    TestDatastore& Store(unsigned int id) const
    {
        Comm::DatastoreRef const datastore = m_server->GetDatastoreManager().GetDatastore(id);
        EXPECT_TRUE(datastore) << id;
        return static_cast<TestDatastore&>(*datastore);
    }
    // Adds a fresh object to the cues; its id.
    Comm::ObjectId AddCue(int level)
    {
        // The session commits before the id is returned, but persisting comes later and in another
        // thread. Callers that need the stored file wait for m_persisted first.
        Comm::EditSession session(*m_server);
        Comm::object_reference added;
        EXPECT_TRUE(session.AddObject(Cues, added, Ref(new Fixture(level)), throw_on));
        EXPECT_TRUE(session.Commit(throw_on, Task::NullProgress));
        return added.id;
    }
    std::string Report() { return testsupport::BlackBoxReport(m_server->GetBlackBox(), m_dir / "report.txt", wait_ms); }

    // Its guid is this node's: the local database's server, so the active one.
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    // Members are built in this order and destroyed in reverse, so the application, which makes
    // this node the active server, is there before m_server and outlives it.
    testsupport::TestApplication m_application{L"server"};
    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ServerTest"};
    std::vector<qor::counted_ref<HookedSchema>> m_schemas;
    qor::counted_ref<Server> m_server{new Server(0)};
    // Atomic because the slot may raise it from the commit's thread while the test thread polls
    // it.
    std::atomic<int> m_persisted{0};
};

TEST_F(ServerTest, OpensWithTheStoreAndTheBlackBoxInItsTreeAndClosesThemAgain)
{
    // Both services can be found in the tree before Open; opening starts them rather than adding
    // them.
    EXPECT_EQ(m_server->GetService(Server::BlackBoxId).get(), &m_server->GetBlackBox());
    EXPECT_EQ(m_server->GetService(Comm::DatastoreManager::ServiceId).get(), &m_server->GetDatastoreManager());
    EXPECT_EQ(m_server->GetPath(), qor::gstring(Wide(m_dir / "show").c_str()));

    testsupport::RecordingProgress progress;
    ASSERT_TRUE(m_server->Open(progress));
    EXPECT_TRUE(m_server->IsOpen());
    EXPECT_TRUE(m_server->IsActiveServer());
    EXPECT_TRUE(m_server->GetBlackBox().IsStarted());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(m_dir / "show/blackbox")).isDir());
    EXPECT_TRUE(m_server->GetDatastoreManager().IsCommitEnabled());
    // Called for the check inside Store; the returned datastores are not needed here.
    Store(Cues);
    Store(Pages);
    // A local database takes no part on the LAN: the manager holds nothing of it.
    EXPECT_FALSE(Comm::DatabaseManager::Get()->GetDatabase(0));

    // Opening an open server succeeds without doing the work again: the number of progress calls
    // stays what the first Open left.
    std::size_t const calls = progress.Calls().size();
    EXPECT_TRUE(m_server->Open(progress));
    EXPECT_EQ(progress.Calls().size(), calls);

    // The root directory stays while open.
    testsupport::TempDir other;
    m_server->SetPath(Wide(other.Path()).c_str());
    EXPECT_EQ(m_server->GetPath(), qor::gstring(Wide(m_dir / "show").c_str()));
    // The refusal is a log record and not an exception, unlike the one for a path that is no
    // directory.
    EXPECT_EQ(Count(Os::Log::Error, "Cannot set the path of a running server"), 1u);

    m_server->Close(progress);
    EXPECT_FALSE(m_server->IsOpen());
    EXPECT_FALSE(m_server->GetBlackBox().IsStarted());
    EXPECT_FALSE(m_server->GetStateManager().IsInitialized());
    // The first Close may have reported progress, so the record is emptied to show that the second
    // one reports nothing.
    progress.Clear();
    m_server->Close(progress);
    EXPECT_TRUE(progress.Calls().empty());

    // Closed, it takes another path.
    m_server->SetPath(Wide(other.Path()).c_str());
    EXPECT_EQ(m_server->GetPath(), qor::gstring(Wide(other / "show").c_str()));
}

TEST_F(ServerTest, APathThatIsNoDirectoryIsRefused)
{
    // The check comes before the change: after the exception the server still has its former path.
    EXPECT_THROW(m_server->SetPath(Wide(m_dir / "missing").c_str()), Comm::Exception);
    EXPECT_EQ(m_server->GetPath(), qor::gstring(Wide(m_dir / "show").c_str()));
}

// One row of the start and stop test: which hook misbehaves in which schema, and the hook calls
// and progress expected from Open and then from Close.
struct SchemaCase {
    // Becomes the suffix of the test's name, so it must be unique among the rows and made of
    // letters and digits.
    char const* name;
    // Which schema's hook fails or throws: the index into the schemas.
    std::size_t schema;
    char const* fails;
    char const* throws;
    bool opens;
    // The exact calls expected during Open, including the one that fails; calls after it must be
    // missing.
    std::vector<std::string> opening;
    // The last progress line of the opening.
    char const* failure;
    // The calls expected from Close alone, since g_hooks is emptied between the two steps. It is
    // empty for the rows whose Open fails.
    std::vector<std::string> closing;
};

class ServerSchemaTest : public ServerTest, public ::testing::WithParamInterface<SchemaCase> {};

TEST_P(ServerSchemaTest, TheActiveServerStartsItsSchemasInOrderAndStopsThemInReverse)
{
    SchemaCase const& c = GetParam();
    // The schemas are registered by now but not started, so the outcomes take effect in the Open
    // below.
    m_schemas[c.schema]->fails = c.fails;
    m_schemas[c.schema]->throws = c.throws;
    testsupport::RecordingProgress progress;
    EXPECT_EQ(m_server->Open(progress), c.opens);
    EXPECT_EQ(m_server->IsOpen(), c.opens);
    EXPECT_EQ(g_hooks, c.opening);
    ASSERT_FALSE(progress.Calls().empty());
    EXPECT_EQ(progress.Calls().back(), c.failure);
    if (!c.opens) {
        // The database was finalized after the failed schema: nothing of it runs.
        EXPECT_FALSE(m_server->GetBlackBox().IsStarted());
        EXPECT_FALSE(m_server->GetStateManager().IsInitialized());
    }
    g_hooks.clear();
    progress.Clear();
    m_server->Close(progress);
    EXPECT_EQ(g_hooks, c.closing);
}

// The schemas' order is their registration's: cues (17), then pages (30).
// A server that failed to open is closed, and closing it finalizes nothing.
std::vector<std::string> const AllInitialized{"Initialize 17", "Initialize 30", "postInit 17", "postInit 30"};
// Initialize runs through the schemas before the first postInit. When the second Initialize fails,
// both have been called and no postInit follows.
std::vector<std::string> const BothInitialized{"Initialize 17", "Initialize 30"};
std::vector<std::string> const BothFinalized{"Finalize 30", "Finalize 17"};
INSTANTIATE_TEST_SUITE_P(Hooks, ServerSchemaTest,
                         ::testing::Values(SchemaCase{"AllStart", 0, "", "", true, AllInitialized,
                                                      "text 0 Initializing schema Pages", BothFinalized},
                                           SchemaCase{"SecondInitializeThrows",
                                                      1,
                                                      "",
                                                      "Initialize",
                                                      false,
                                                      BothInitialized,
                                                      "text 2 Exception initializing schema Pages: disk gone",
                                                      {}},
                                           SchemaCase{"SecondInitializeFails",
                                                      1,
                                                      "Initialize",
                                                      "",
                                                      false,
                                                      BothInitialized,
                                                      "text 2 Initialization of schema Pages failed",
                                                      {}},
                                           // No progress line for it; the second postInit is not called.
                                           SchemaCase{"FirstPostInitFails",
                                                      0,
                                                      "postInit",
                                                      "",
                                                      false,
                                                      {"Initialize 17", "Initialize 30", "postInit 17"},
                                                      "text 0 Initializing schema Pages",
                                                      {}}),
                         [](::testing::TestParamInfo<SchemaCase> const& info) { return info.param.name; });

TEST_F(ServerTest, FinalizingReportsEachSchemaThatFailsAndGoesOn)
{
    // The two ways to fail are tried in one run. Finalizing goes backwards, so the pages answer
    // false first and the cues, which throw, are still reached.
    m_schemas[1]->fails = "Finalize";
    m_schemas[0]->throws = "Finalize";
    ASSERT_TRUE(m_server->Open(Task::NullProgress));
    testsupport::RecordingProgress progress;
    EXPECT_FALSE(m_server->FinalizeSchema(progress));
    EXPECT_EQ(progress.Calls(),
              (std::vector<std::string>{"text 0 Finalizing schema Pages", "text 2 Finalization of schema Pages failed",
                                        "text 0 Finalizing schema Cues",
                                        "text 2 Exception finalizing schema Cues: disk gone"}));
    // A failure is reported twice, as a progress line and as a critical log record with the same
    // text.
    EXPECT_EQ(Count(Os::Log::Critical, "Finalization of schema Pages failed"), 1u);
    EXPECT_EQ(Count(Os::Log::Critical, "Exception finalizing schema Cues: disk gone"), 1u);
}

TEST_F(ServerTest, WithSchemaInitializationOffNoHookRuns)
{
    // The switch covers the stop as well as the start: Finalize is not called at Close either.
    m_server->SetInitializeSchema(false);
    ASSERT_TRUE(m_server->Open(Task::NullProgress));
    m_server->Close(Task::NullProgress);
    EXPECT_TRUE(g_hooks.empty());
}

// The role is asked each time: the same server starts no schema while
// this node is not the active server, and starts them once it is.
TEST(ServerRoleTest, OnlyTheActiveServerStartsAndStopsTheSchemas)
{
    // No application exists yet, which is why the server is not active in the first half. The
    // fixture cannot be used here, as it creates one before its server.
    testsupport::ScopedSharedMemoryPrefix const prefix;
    g_hooks.clear();
    qor::counted_ref<Server> server(new Server(0));
    qor::counted_ref<HookedSchema> const cues(new HookedSchema(Cues, L"Cues"));
    server->RegisterSchema(Comm::SchemaRef(cues.get()));
    testsupport::RecordingProgress progress;
    ASSERT_FALSE(server->IsActiveServer());
    // Having nothing to do counts as success: both calls answer true without a hook or a progress
    // line.
    EXPECT_TRUE(server->InitializeSchema(progress));
    EXPECT_TRUE(server->FinalizeSchema(progress));
    EXPECT_TRUE(g_hooks.empty());
    EXPECT_TRUE(progress.Calls().empty());

    // From here on the same server object is active, without being reopened or registered anew.
    testsupport::TestApplication const application(L"server");
    ASSERT_TRUE(server->IsActiveServer());
    EXPECT_TRUE(server->InitializeSchema(progress));
    EXPECT_TRUE(server->FinalizeSchema(progress));
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"Initialize 17", "postInit 17", "Finalize 17"}));
}

TEST_F(ServerTest, ACommitReachesTheDatastoreAndTheBlackBox)
{
    ASSERT_TRUE(m_server->Open(Task::NullProgress));
    Comm::ObjectId const id = AddCue(5);
    // Commit returns before the object is on disk. Reading the file without waiting for the signal
    // would race with the commit thread.
    ASSERT_TRUE(testsupport::Eventually([&] { return m_persisted.load() > 0; }, wait_ms));
    bool badSkip = false;
    Ref const stored =
        Comm::ObjectFile::ReadObject(Store(Cues).FileOf(id), nullptr, false, 0xFFFFFFFF, throw_off, badSkip);
    ASSERT_TRUE(stored);
    EXPECT_EQ(static_cast<Fixture const*>(stored.get())->level, 5);

    // An update and a removal in one commit.
    {
        Comm::EditSession session(*m_server);
        Comm::ObjectRef<Fixture> changed(m_server->GetArray(Cues)->GetObject(id, throw_on).GetObject());
        changed->level = 6;
        ASSERT_TRUE(session.UpdateObject(Cues, id, Ref(changed.GetObject()), throw_on));
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    {
        Comm::EditSession session(*m_server);
        ASSERT_TRUE(session.RemoveObject(Cues, id, throw_on));
        ASSERT_TRUE(session.Commit(throw_on, Task::NullProgress));
    }
    std::string const name = m_application.GetGuid().GetTextName(true);
    // The black box indents each line of a report once more.
    std::string const commit = "\tCommit from " + name + "\n";
    std::string const report = Report();
    std::string const cue = "\t\tArray ID 17\n\t\t\tObject ID " + std::to_string(id);
    // The added object counts as version 1, so its first update is reported as v2. The entries are
    // searched one by one; their order is not checked.
    for (std::string const& entry : {cue + " Added\n", cue + " Updated to v2\n", cue + " Deleted\n"})
        EXPECT_NE(report.find(entry), std::string::npos) << entry << " in\n" << report;
    std::size_t commits = 0;
    // Searching on from one past the last hit finds the next header and ends when none is left.
    for (std::size_t at = report.find(commit); at != std::string::npos; at = report.find(commit, at + 1))
        ++commits;
    // Three sessions committed: the one in AddCue, the update and the removal.
    EXPECT_EQ(commits, 3u) << report;
}

TEST_F(ServerTest, PersistingOnCommitSwitchesTheCommitThreadAtOnce)
{
    ASSERT_TRUE(m_server->Open(Task::NullProgress));
    Comm::DatastoreManager& manager = m_server->GetDatastoreManager();
    AddCue(1);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_persisted.load() > 0; }, wait_ms));
    EXPECT_TRUE(manager.IsCommitThreadRunning());

    m_server->SetPersistOnCommit(false);
    EXPECT_FALSE(m_server->IsPersistOnCommit());
    // Checked without waiting: the thread must have stopped by the time SetPersistOnCommit
    // returns.
    EXPECT_FALSE(manager.IsCommitThreadRunning());
    int const persisted = m_persisted.load();
    Comm::ObjectId const held = AddCue(2);
    EXPECT_FALSE(manager.IsCommitThreadRunning());
    // The commit itself succeeds with persisting off; its record stays queued and no signal comes.
    EXPECT_EQ(manager.GetPendingRecords(), 1u);
    EXPECT_EQ(m_persisted.load(), persisted);

    m_server->SetPersistOnCommit(true);
    // The new commit sets the thread going again, and the queue then drains to 0, which includes
    // the record held back before.
    Comm::ObjectId const later = AddCue(3);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_persisted.load() > persisted; }, wait_ms));
    EXPECT_TRUE(testsupport::Eventually([&] { return manager.GetPendingRecords() == 0; }, wait_ms));
    EXPECT_NE(held, later);
}

TEST_F(ServerTest, AServerOpenedWithPersistingOffKeepsItsCommitsOff)
{
    // Set before Open, to show that opening keeps the switch instead of enabling commits; the
    // commit then stays pending as 1 record.
    m_server->SetPersistOnCommit(false);
    ASSERT_TRUE(m_server->Open(Task::NullProgress));
    EXPECT_FALSE(m_server->GetDatastoreManager().IsCommitEnabled());
    AddCue(1);
    EXPECT_FALSE(m_server->GetDatastoreManager().IsCommitThreadRunning());
    EXPECT_EQ(m_server->GetDatastoreManager().GetPendingRecords(), 1u);
}

TEST_F(ServerTest, IdsAreConvertedByTheSchemasDatastore)
{
    // Leaves the pages room for a single dynamic id, so that the second conversion at the end of
    // the test fails.
    m_schemas[1]->SetArchiveSize(1);
    ASSERT_TRUE(m_server->Open(Task::NullProgress));
    Comm::ObjectId const id = AddCue(1);
    // The first dynamic object of the cues gets the first dynamic archive id, and the way back
    // must give the same object id.
    Comm::archive_id const archive = m_server->ToArchiveId(Cues, id);
    EXPECT_EQ(archive, Comm::IdMapper::DynamicStartId);
    EXPECT_EQ(m_server->ToObjectId(Cues, archive), id);
    // Static ids keep their number both ways.
    EXPECT_EQ(m_server->ToArchiveId(Cues, 7), 7u);
    EXPECT_EQ(m_server->ToObjectId(Cues, 8), 8u);

    // Opens the masks down to the server's own channel, so that the debug record expected below
    // reaches the recorder.
    testsupport::ScopedLogMasks const masks(
        {{"Comm", Os::Log::All}, {"Comm.Database", Os::Log::All}, {"Comm.Database.Server", Os::Log::All}});
    EXPECT_EQ(m_server->ToArchiveId(99, 1), 0xFFFFFFFFu);
    EXPECT_EQ(Count(Os::Log::Error, "No datastore found for schema ID 99"), 1u);
    // Both directions answer 0xFFFFFFFF for an unknown schema and log the same text, but this one
    // at debug level and ToArchiveId at error level. Count tells them apart by severity.
    EXPECT_EQ(m_server->ToObjectId(99, 1), 0xFFFFFFFFu);
    EXPECT_EQ(Count(Os::Log::Debug, "No datastore found for schema ID 99"), 1u);

    // The pages' archive holds one dynamic id: the datastore names itself when it is full.
    EXPECT_EQ(m_server->ToArchiveId(Pages, 500), Comm::IdMapper::DynamicStartId);
    // Object 500 has taken the one dynamic place, so 501 finds none and gets the failure value.
    // The cues used the same archive id above without taking it from the pages: the numbering is
    // per datastore.
    EXPECT_EQ(m_server->ToArchiveId(Pages, 501), 0xFFFFFFFFu);
    EXPECT_EQ(Count(Os::Log::Critical, "Archive ID mapping for object ID 501 failed for Pages datastore"), 1u);
}

} // namespace
} // namespace storetest
