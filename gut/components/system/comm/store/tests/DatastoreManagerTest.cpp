/*
 * Checks the manager that makes one datastore per schema, takes saves for them and writes them out
 * on a commit thread. A save gets its archive ids, goes into the pass journal and is then
 * answered; a pass of the thread later commits it to the datastores, signals objectsPersisted, and
 * the journal is cut back. Tests switch committing off to hold records in the journal, and use
 * hooks in the test datastores to fail, throw or block inside a commit. The later tests copy or
 * prepare a journal and open a manager on it, as after a crash.
 */
#include "system/comm/store/comm_datastore_manager.h"

#include "system/comm/object/comm_exception.h"
#include "system/comm/store/comm_commit_journal.h"
#include "system/comm/store/comm_datastore_file.h"
#include "system/comm/store/comm_id_mapper_manager.h"
#include "system/comm/store/comm_pass_journal.h"
#include "system/comm/store/comm_side_records.h"
#include "system/comm/store/tests/DatastoreTestSupport.h"
#include "system/comm/store/tests/StoreTestSupport.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/MountNamespace.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace storetest {
namespace {

using namespace commtest;
using Comm::DatastoreManager;
using Comm::SchemaRef;
using Ref = Comm::ObjectRef<Comm::Object>;
using testsupport::Eventually;

// Long enough for a loaded machine, never waited out by a passing test.
constexpr unsigned int wait_ms = 20000;

// A server named "show" with the schemas 17 and 2 and a manager whose root is a temporary
// directory, so the store lies in "show" below it. Nothing is started until a test calls
// Initialize, which leaves room to change names, schemas or mappers first.
class DatastoreManagerTest : public ::testing::Test {
protected:
    DatastoreManagerTest()
    {
        m_server->SetName(L"show");
        // Array 30 has a mapper but no schema: it gets a datastore only in tests that supply the
        // schema themselves.
        m_mappers->known = {2, 17, 30};
        // Array 17 is registered ahead of 2, and the start makes its datastore first. The tests of
        // a failing start need this order: they break 17 and then expect none for 2.
        m_server->RegisterSchema(SchemaRef(new StoreSchema(17, L"Cues")));
        m_server->RegisterSchema(SchemaRef(new StoreSchema(2, L"Cue lists")));
        m_manager = new DatastoreManager(DatastoreManager::ServiceId, *m_server, m_mappers);
        EXPECT_TRUE(m_server->RegisterService(Comm::ServiceRef(m_manager.get())));
        m_manager->SetRootDirectory(Wide(m_dir.Path()).c_str());
        QObject::connect(
            m_manager.get(), &DatastoreManager::objectsPersisted, m_manager.get(),
            [this] {
                // The direct connection runs this on the thread that emits, so the id is the
                // commit thread's. It is stored before the counter goes up: whoever sees
                // m_persisted above zero also finds an id.
                m_persistedOn = static_cast<long>(syscall(SYS_gettid));
                ++m_persisted;
            },
            Qt::DirectConnection);
    }

    static std::wstring Wide(std::string const& text) { return std::wstring(text.begin(), text.end()); }

    // The cast holds because the StoreSchema of these tests makes a TestDatastore. The manager
    // keeps the datastore, so the reference stays good after the local one goes.
    TestDatastore& Store(unsigned int id)
    {
        Comm::DatastoreRef const datastore = m_manager->GetDatastore(id);
        EXPECT_TRUE(datastore) << id;
        return static_cast<TestDatastore&>(*datastore);
    }
    bool Initialize() { return m_manager->Initialize(m_progress); }
    // One object in one array, its sequence 100 above its id: Save(17, 4, 40) is object 4 of array
    // 17 at level 40 with sequence 104.
    static Comm::SchemaObjectMap Save(unsigned int array, Comm::ObjectId id, int level)
    {
        return {{array, {{id, Ref(Stamped(level, 100 + id, 1))}}}};
    }
    // Reads the object file from disk, not the datastore's memory, so true means written. No
    // object, or one of another type, fails the cast and gives false.
    bool Stored(unsigned int array, Comm::ObjectId id, int level)
    {
        bool badSkip = false;
        Ref const read =
            Comm::ObjectFile::ReadObject(Store(array).FileOf(id), nullptr, false, 0xFFFFFFFF, throw_off, badSkip);
        auto const* fixture = dynamic_cast<Fixture const*>(read.get());
        return fixture && fixture->level == level;
    }
    // With an error_code, file_size returns the largest value instead of throwing, so a journal
    // that is absent does not pass for an empty one.
    std::uintmax_t JournalSize() const
    {
        std::error_code error;
        return std::filesystem::file_size(m_dir / "show/.journal.z3", error);
    }
    // Compares the beginning of the text only; messages that go on with a path or a cause are
    // counted by their fixed part.
    std::size_t Count(Os::Log::Severity severity, std::string const& prefix) const
    {
        std::size_t n = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.severity == severity && record.text.rfind(prefix, 0) == 0;
        return n;
    }

    // Declared first and so destroyed last: the directory outlives the server and the manager that
    // work in it.
    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    // Made before the masks are set, which reach only contexts that exist.
    Os::Log::Context const& m_context = Comm::DatastoreManagerLogContext();
    testsupport::ScopedLogMasks m_masks{{{"Comm", Os::Log::All}, {"Comm.DatastoreManager", Os::Log::All}}};
    testsupport::ScopedLogRecorder m_log{"DatastoreManagerTest"};
    testsupport::RecordingProgress m_progress;
    qor::counted_ref<testsupport::MemoryDatabase> m_server{new testsupport::MemoryDatabase(0, true)};
    qor::counted_ref<TestIdMappers> m_mappers{new TestIdMappers};
    Comm::DatastoreManagerRef m_manager;
    std::atomic<int> m_persisted{0};
    std::atomic<long> m_persistedOn{0};
};

TEST_F(DatastoreManagerTest, ItHoldsTheIdMapperManagerAndTheRouterAndKnowsTheServerPath)
{
    EXPECT_EQ(m_manager->GetName(), std::wstring(L"Datastore Manager"));
    EXPECT_EQ(m_manager->GetService(0).get(), m_mappers.get());
    Comm::ServiceRef const router = m_manager->GetService(1);
    ASSERT_TRUE(router);
    EXPECT_EQ(router->GetName(), std::wstring(L"Datastore Router"));
    EXPECT_TRUE(m_manager->IsCommitEnabled());
    EXPECT_FALSE(m_manager->IsCommitThreadRunning());

    EXPECT_EQ(std::wstring(m_manager->GetPath().c_str()), Wide(m_dir / "show"));
    EXPECT_EQ(std::wstring(DatastoreManager::ServerPath(*m_server).c_str()), Wide(m_dir / "show"));
    try {
        // The directory does not exist. The call both throws and logs, and the root set before
        // stays in force.
        m_manager->SetRootDirectory(Wide(m_dir / "none").c_str());
        ADD_FAILURE() << "no exception";
    } catch (Comm::Exception const& e) {
        EXPECT_EQ(Narrow(e.gwhat()), "Invalid root directory: '" + m_dir / "none" + "'");
    }
    EXPECT_EQ(std::wstring(m_manager->GetRootDirectory().c_str()), Wide(m_dir.Path()));
    EXPECT_EQ(Count(Os::Log::Error, "Invalid root directory: '"), 1u);
}

TEST_F(DatastoreManagerTest, ItMakesADatastorePerSchemaWithTheSchemasMapperAndBasePath)
{
    // A leftover temporary of the same name lies in the root and in the server's directory, to
    // show which of the two the start removes.
    m_dir.WriteFile(".left.z3.tmp-AAAAAA", "");
    ASSERT_EQ(mkdir((m_dir / "show").c_str(), 0700), 0);
    m_dir.WriteFile("show/.left.z3.tmp-AAAAAA", "");
    ASSERT_TRUE(Initialize());
    // Only the server's own tree is swept.
    EXPECT_EQ(testsupport::TempDir::ReadFile(m_dir / ".left.z3.tmp-AAAAAA"), "");
    EXPECT_NE(access((m_dir / "show/.left.z3.tmp-AAAAAA").c_str(), F_OK), 0);

    for (unsigned int id : {2u, 17u}) {
        TestDatastore& store = Store(id);
        EXPECT_EQ(store.GetId(), id);
        EXPECT_EQ(&store.GetIdMapper(), MapperOf(id));
        EXPECT_EQ(&store.GetDatabase(), m_server.get());
        EXPECT_EQ(std::wstring(store.GetBasePath().c_str()), Wide(m_dir / "show"));
        EXPECT_EQ(store.GetSchema()->GetId(), id);
    }
    EXPECT_EQ(Store(17).GetName(), std::wstring(L"Cues"));
    // A mapper alone is not enough: without a registered schema no datastore is made for 30.
    EXPECT_FALSE(m_manager->GetDatastore(30));
    EXPECT_EQ(m_mappers->initialized, 2);
    // Made in the order of registration, 17 before 2, while passes and validation go by ascending
    // id.
    EXPECT_EQ(m_progress.Calls(),
              (std::vector<std::string>{"text 0 Creating datastore Cues", "text 0 Creating datastore Cue lists"}));
}

TEST_F(DatastoreManagerTest, ASchemaThatGetsNoDatastoreFailsTheStart)
{
    struct Case {
        char const* name;
        std::function<void()> arrange;
        std::string failure;
    };
    // Each case breaks array 17 at another step: its mapper is unknown, its factory makes nothing,
    // or a datastore made beforehand already has the id when Initialize comes to it.
    std::vector<Case> const cases{
        {"no mapper", [this] { m_mappers->known.erase(17); }, "ID mapper not found for schema Cues"},
        {"no datastore", [this] { m_server->RegisterSchema(SchemaRef(new StoreSchema(17, L"Cues", true))); },
         "The datastore factory for schema Cues failed to create a datastore"},
        {"twice", [this] { EXPECT_TRUE(m_manager->CreateDatastore(m_server->GetSchema(17), m_progress)); },
         "A datastore Cues for schema ID 17 already exists"},
    };
    for (Case const& c : cases) {
        // Undoes the previous round. Datastores registered with the router would make the next
        // start fail as duplicates, and the mapper and the schema may have been taken away or
        // replaced.
        m_manager->GetService(1)->UnregisterServices();
        m_mappers->known = {2, 17};
        m_server->RegisterSchema(SchemaRef(new StoreSchema(17, L"Cues")));
        c.arrange();
        m_progress.Clear();
        m_log->Clear();
        EXPECT_FALSE(Initialize()) << c.name;
        std::vector<std::string> const calls = m_progress.Calls();
        ASSERT_FALSE(calls.empty()) << c.name;
        // The reason has to be the last thing reported to the progress; failures are recorded as
        // "text 2", ordinary steps as "text 0".
        EXPECT_EQ(calls.back(), "text 2 " + c.failure) << c.name;
        EXPECT_EQ(Count(Os::Log::Error, c.failure), 1u) << c.name;
        // The schemas after it get none.
        EXPECT_FALSE(m_manager->GetDatastore(2)) << c.name;
    }
}

TEST_F(DatastoreManagerTest, AServerNameThatCannotNameADirectoryFailsTheStart)
{
    // The name becomes a directory below the root, so "." and "..", both kinds of separator and a
    // control character are turned down, before any datastore is made.
    for (wchar_t const* name : {L"..", L".", L"../show", L"a/b", L"a\\b", L"tab\tname"}) {
        m_server->SetName(name);
        m_progress.Clear();
        EXPECT_FALSE(Initialize()) << name;
        std::vector<std::string> const calls = m_progress.Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().rfind("text 2 The server name ", 0), 0u) << calls.back();
        EXPECT_FALSE(m_manager->GetDatastore(17)) << "no datastore is made under a bad name";
    }
}

TEST_F(DatastoreManagerTest, MapsGoToTheirDatastoresAndAMissingOneIsPassedOver)
{
    ASSERT_TRUE(Initialize());
    std::vector<std::string> heard;
    QObject::connect(m_manager.get(), &DatastoreManager::objectsInitialized, m_manager.get(),
                     [&](Comm::SchemaObjectMap const&) { heard.push_back("initialized"); });
    QObject::connect(m_manager.get(), &DatastoreManager::objectsLoaded, m_manager.get(),
                     [&](Comm::SchemaObjectMap const&) { heard.push_back("loaded"); });
    QObject::connect(m_manager.get(), &DatastoreManager::objectsSaved, m_manager.get(),
                     [&](Comm::SchemaObjectMap const&) { heard.push_back("saved"); });
    // No schema has the id 99. It is logged and passed over without failing the call: InitObjects
    // still returns true, and the failure of LoadObjects comes from array 2.
    Comm::SchemaObjectMap map{{2, {}}, {17, {}}, {99, {}}};
    EXPECT_TRUE(m_manager->InitObjects(map, m_progress));
    Store(2).loadResult = false;
    EXPECT_FALSE(m_manager->LoadObjects(map));
    // One warning from InitObjects and one from LoadObjects.
    EXPECT_EQ(Count(Os::Log::Warning, "No datastore found for ID 99"), 2u);

    // With committing off the saved record stays pending and can be counted.
    m_manager->SetCommitEnabled(false);
    EXPECT_TRUE(m_manager->SaveObjects({{17, {{1, Ref(Stamped(1, 9, 1))}}}, {99, {}}}));
    EXPECT_EQ(m_manager->GetPendingRecords(), 1u);
    // A save whose ids cannot be mapped adds no record and sends no objectsSaved, so the count
    // stays at one and "saved" is heard once. "loaded" is heard although LoadObjects returned
    // false.
    m_mappers->mapResult = false;
    EXPECT_EQ(m_manager->SaveObjects(Save(2, 1, 1)).GetKind(), Comm::StoreResult::Kind::Unmappable);
    EXPECT_EQ(m_manager->GetPendingRecords(), 1u);
    EXPECT_EQ(heard, (std::vector<std::string>{"initialized", "loaded", "saved"}));
    // The mapper was asked for both saves: the first names two arrays, 17 and 99, and the failed
    // one names a single array.
    EXPECT_EQ(m_mappers->mapped, (std::vector<std::size_t>{2, 1}));
    EXPECT_FALSE(m_manager->IsCommitThreadRunning());
}

TEST_F(DatastoreManagerTest, ValidationVisitsEveryDatastoreUntilOneIsCancelled)
{
    m_server->RegisterSchema(SchemaRef(new StoreSchema(30, L"Pages")));
    ASSERT_TRUE(Initialize());
    // The total announced is the sum of the object counts, 4 + 3 = 7, with nothing from array 17.
    Store(2).objectCount = 4;
    Store(30).objectCount = 3;
    using R = Task::Progress::Result;
    struct Case {
        R second;
        R result;
        std::vector<std::string> calls;
    };
    // A failure in the middle datastore is reported and remembered while array 30 is still
    // visited. A cancel ends the round at once, with neither the visit to 30 nor the closing text.
    std::vector<Case> const cases{
        {R::Success,
         R::Success,
         {"total 7", "text 0 Starting validate", "text 0 Validating Cue lists", "text 0 Validating Cues",
          "text 0 Validating Pages", "text 0 Validate complete"}},
        {R::Failure,
         R::Failure,
         {"total 7", "text 0 Starting validate", "text 0 Validating Cue lists", "text 0 Validating Cues",
          "text 2 Validate failed", "text 0 Validating Pages", "text 0 Validate complete"}},
        {R::Cancelled,
         R::Cancelled,
         {"total 7", "text 0 Starting validate", "text 0 Validating Cue lists", "text 0 Validating Cues"}},
    };
    for (Case const& c : cases) {
        Store(17).validate = c.second;
        m_progress.Clear();
        EXPECT_EQ(m_manager->Validate(m_progress), c.result);
        EXPECT_EQ(m_progress.Calls(), c.calls);
    }
    // The test datastore answers a rebuild from the same field, and a failure there does not stop
    // the round either.
    Store(17).validate = R::Failure;
    m_progress.Clear();
    EXPECT_EQ(m_manager->Rebuild(m_progress), R::Failure);
    EXPECT_EQ(m_progress.Calls(),
              (std::vector<std::string>{"total 7", "text 0 Starting rebuild", "text 0 Rebuilding Cue lists",
                                        "text 0 Rebuilding Cues", "text 2 Rebuild failed", "text 0 Rebuilding Pages",
                                        "text 0 Rebuild complete"}));
}

TEST_F(DatastoreManagerTest, TheCommitThreadWritesSavedObjectsAndTellsOfThemOnItself)
{
    ASSERT_TRUE(Initialize());
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 4, 40)));
    ASSERT_TRUE(Eventually([&] { return m_persisted > 0; }, wait_ms));
    EXPECT_TRUE(m_manager->IsCommitThreadRunning());
    EXPECT_TRUE(Stored(17, 4, 40));
    EXPECT_FALSE(Store(17).HasPending());
    // Linux keeps 15 characters of the name.
    long const tid = m_persistedOn;
    EXPECT_NE(tid, static_cast<long>(syscall(SYS_gettid)));
    // The entry below /proc exists only while the thread runs, so the name is read before the
    // thread is stopped.
    std::string const comm = testsupport::TempDir::ReadFile("/proc/self/task/" + std::to_string(tid) + "/comm");
    EXPECT_EQ(comm, "Comm Datastore \n");

    // Stopped twice in a row: the second call finds no thread and does nothing.
    m_manager->StopCommitThread();
    EXPECT_FALSE(m_manager->IsCommitThreadRunning());
    m_manager->StopCommitThread();
    // The next save starts it again.
    ASSERT_TRUE(m_manager->SaveObjects(Save(2, 5, 50)));
    ASSERT_TRUE(Eventually([&] { return Stored(2, 5, 50); }, wait_ms));
}

TEST_F(DatastoreManagerTest, SavesWhileDisabledAreCommittedOnePassEachOnceEnabled)
{
    ASSERT_TRUE(Initialize());
    m_manager->SetCommitEnabled(false);
    // Three saves of the same object 4, at levels 1, 2 and 3, make three records in the journal.
    for (int level = 1; level <= 3; ++level)
        ASSERT_TRUE(m_manager->SaveObjects(Save(17, 4, level)));
    EXPECT_FALSE(m_manager->IsCommitThreadRunning());
    EXPECT_EQ(Store(17).commits, 0);
    // Three units: three passes without a further save, the first of which
    // writes the three records in one commit of the datastore they name.
    m_manager->SetCommitEnabled(true);
    ASSERT_TRUE(Eventually([&] { return m_persisted == 3; }, wait_ms));
    EXPECT_EQ(Store(17).commits, 1);
    EXPECT_EQ(Store(2).commits, 0);
    // Of the three records the newest object wins, so one object is written, at level 3.
    EXPECT_EQ(Store(17).written, 1);
    EXPECT_TRUE(Stored(17, 4, 3));
    // One more save brings exactly one more pass, so the three before it left no pass owing.
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 4, 4)));
    ASSERT_TRUE(Eventually([&] { return m_persisted == 4; }, wait_ms));
    EXPECT_TRUE(Stored(17, 4, 4));
}

// A writer that must not run ahead of the datastores waits for the records
// before its call: at once with none, while a pass writes them, and no
// longer once a pass failed or committing is off.
TEST_F(DatastoreManagerTest, AWaitForTheWritesEndsWithTheRecordsBeforeIt)
{
    ASSERT_TRUE(Initialize());
    EXPECT_TRUE(m_manager->AwaitWritten(0));

    m_manager->SetCommitEnabled(false);
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 4, 1)));
    // False at once, not after the full wait: with committing off, no pass would ever write the
    // record.
    EXPECT_FALSE(m_manager->AwaitWritten(wait_ms));
    m_manager->SetCommitEnabled(true);
    EXPECT_TRUE(m_manager->AwaitWritten(wait_ms));
    EXPECT_TRUE(Stored(17, 4, 1));

    // Held inside the datastore's commit, the record is not written yet.
    std::atomic<bool> release{false};
    // Blocks the commit thread inside the datastore until the test lets go. The inner wait has a
    // limit, so a test that fails early does not leave the thread stuck for good.
    Store(17).onCommit = [&] { Eventually([&] { return release.load(); }, wait_ms); };
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 4, 2)));
    // Twenty milliseconds run out while the commit is held, and the wait reports the record as not
    // written.
    EXPECT_FALSE(m_manager->AwaitWritten(20));
    release = true;
    EXPECT_TRUE(m_manager->AwaitWritten(wait_ms));
    EXPECT_TRUE(Stored(17, 4, 2));
    // The hook refers to a local of this test and must not be called after it ends.
    Store(17).onCommit = nullptr;

    // Enough failures to last for the whole check. The wait ends early with false because a pass
    // failed.
    Store(17).fail = 1000;
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 4, 3)));
    EXPECT_FALSE(m_manager->AwaitWritten(wait_ms));
    // One commit for each of the two written saves and at least one failed try.
    EXPECT_GE(Store(17).commits, 3);
    // No further save is needed: the thread tries the pending record again by itself.
    Store(17).fail = 0;
    EXPECT_TRUE(Eventually([&] { return m_manager->AwaitWritten(0); }, wait_ms));
    EXPECT_TRUE(Stored(17, 4, 3));
}

TEST_F(DatastoreManagerTest, EnablingWithNothingSavedStartsNoThread)
{
    ASSERT_TRUE(Initialize());
    m_manager->SetCommitEnabled(false);
    m_manager->SetCommitEnabled(true);
    // A thread is started for pending records, not for the switch itself.
    EXPECT_FALSE(m_manager->IsCommitThreadRunning());
    EXPECT_EQ(Store(17).commits, 0);
}

TEST_F(DatastoreManagerTest, DisablingRunsALastPassOverWhatIsPending)
{
    ASSERT_TRUE(Initialize());
    // Starts the thread, so that the save under test meets one that is already running.
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 1, 1)));
    ASSERT_TRUE(Eventually([&] { return m_persisted == 1; }, wait_ms));
    // A save that lands while a pass runs, after that pass committed its datastore.
    std::atomic<bool> saved{false};
    Store(17).onCommit = [&] {
        // The exchange lets the hook save once, though it runs at every commit of array 17. The
        // datastore of array 2 has had its turn in this pass by then, so the new record must wait
        // for another.
        if (!saved.exchange(true)) {
            EXPECT_TRUE(m_manager->SaveObjects(Save(2, 9, 9)));
        }
    };
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 2, 2)));
    ASSERT_TRUE(Eventually([&] { return saved.load(); }, wait_ms));
    // Returns after the last pass, with the thread ended, so the files can be checked at once
    // without waiting.
    m_manager->SetCommitEnabled(false);
    EXPECT_FALSE(m_manager->IsCommitThreadRunning());
    EXPECT_FALSE(m_manager->IsCommitEnabled());
    EXPECT_TRUE(Stored(17, 2, 2));
    EXPECT_TRUE(Stored(2, 9, 9));
    EXPECT_EQ(m_manager->GetPendingRecords(), 0u);
}

TEST_F(DatastoreManagerTest, AThrowingDatastoreKeepsItsObjectsAndStopsNoOther)
{
    ASSERT_TRUE(Initialize());
    // The datastore of array 2 throws at its first commit. It comes before 17 in the pass, so 17
    // being written shows that the exception was caught around the single datastore.
    Store(2).raise = 1;
    Comm::SchemaObjectMap map = Save(2, 1, 10);
    map[17] = {{1, Ref(Stamped(11, 3, 1))}};
    ASSERT_TRUE(m_manager->SaveObjects(map));
    ASSERT_TRUE(Eventually([&] { return Stored(17, 1, 11); }, wait_ms));
    EXPECT_EQ(Count(Os::Log::Critical, "Commit error: disk gone"), 1u);
    // Written by the retry, with nothing persisted before it.
    ASSERT_TRUE(Eventually([&] { return m_persisted == 1; }, wait_ms));
    EXPECT_TRUE(Stored(2, 1, 10));
    // The commit that threw and the retry that succeeded. The failed pass sent no
    // objectsPersisted, which is why the count above is one.
    EXPECT_EQ(Store(2).commits, 2);
    EXPECT_FALSE(Store(2).HasPending());
}

TEST_F(DatastoreManagerTest, AFailingDatastoreIsRetriedWithItsNewestObjectsAndLoggedOncePerStreak)
{
    ASSERT_TRUE(Initialize());
    // Fails three times, so the fourth try is the first to succeed.
    Store(2).fail = 3;
    // The second save comes while the first is failing: its object wins.
    Store(2).onCommit = [&] {
        // Goes straight to the datastore, so the manager gets no new record from it. Object 1 at
        // version 2 replaces the pending version 1, object 2 is added and object 3 stays as it
        // was.
        if (Store(2).commits == 1)
            Store(2).SaveObjects({{1, Ref(Stamped(21, 4, 2))}, {2, Ref(Stamped(22, 5, 1))}});
    };
    ASSERT_TRUE(m_manager->SaveObjects({{2, {{1, Ref(Stamped(20, 4, 1))}, {3, Ref(Stamped(23, 6, 1))}}}}));
    ASSERT_TRUE(Eventually([&] { return m_persisted == 1; }, wait_ms));
    EXPECT_EQ(Store(2).commits, 4);
    EXPECT_TRUE(Stored(2, 1, 21));
    EXPECT_TRUE(Stored(2, 2, 22));
    EXPECT_TRUE(Stored(2, 3, 23));
    // The first failure of a streak is critical, the two repeats are logged at debug level, and
    // the success after them names the number of failed passes.
    EXPECT_EQ(Count(Os::Log::Critical, "Commit of the Cue lists datastore failed"), 1u);
    EXPECT_EQ(Count(Os::Log::Debug, "Commit of the Cue lists datastore failed"), 2u);
    EXPECT_EQ(Count(Os::Log::Information, "The Cue lists datastore committed after 3 failed passes"), 1u);

    // A new streak is told of again.
    Store(2).fail = 1;
    ASSERT_TRUE(m_manager->SaveObjects(Save(2, 7, 7)));
    ASSERT_TRUE(Eventually([&] { return m_persisted == 2; }, wait_ms));
    EXPECT_EQ(Count(Os::Log::Critical, "Commit of the Cue lists datastore failed"), 2u);
}

// Every save stands in the pass journal before it is answered; a save made
// while a pass writes is a record of its own, written whole after the one
// under way, and the journal is cut back once the datastores hold both.
TEST_F(DatastoreManagerTest, ASaveAcrossDatastoresDuringAPassWaitsWholeForTheNext)
{
    ASSERT_TRUE(Initialize());
    std::atomic<int> passes{0};
    std::vector<bool> journaled;
    // Starts as true, so the test also fails if the second record never reaches its pass.
    bool ahead = true;
    // The datastore of array 2 commits first in each record.
    Store(2).onCommit = [&] {
        // Noted at each commit of array 2: the journal must still hold the record while its
        // objects are being written.
        journaled.push_back(JournalSize() > 0);
        if (++passes == 1) {
            // The new save spans both arrays and arrives while array 2 is committing, with 17
            // still to come in the same pass. Its part for 17 must not slip into that pass, or one
            // save would reach the disk in two halves.
            Comm::SchemaObjectMap across = Save(2, 5, 52);
            across[17] = {{5, Ref(Stamped(175, 105, 1))}};
            std::uintmax_t const before = JournalSize();
            EXPECT_TRUE(m_manager->SaveObjects(across));
            EXPECT_GT(JournalSize(), before) << "answered once it is in the journal";
        } else {
            // In the second pass array 2 is again the first to commit. If object 5 of array 17
            // were on disk by now, it would have been written with the first record.
            ahead = Stored(17, 5, 175);
        }
    };
    Comm::SchemaObjectMap first = Save(2, 1, 21);
    first[17] = {{1, Ref(Stamped(171, 101, 1))}};
    ASSERT_TRUE(m_manager->SaveObjects(first));
    // Both conditions are needed: the first pass already raises the counter, while the second
    // record is still pending.
    ASSERT_TRUE(Eventually([&] { return m_persisted >= 1 && m_manager->GetPendingRecords() == 0; }, wait_ms));
    EXPECT_FALSE(ahead);
    EXPECT_EQ(journaled, (std::vector<bool>{true, true}));
    EXPECT_EQ(JournalSize(), 0u);
    for (auto [array, id, level] : {std::tuple{2u, 1u, 21}, {17u, 1u, 171}, {2u, 5u, 52}, {17u, 5u, 175}})
        EXPECT_TRUE(Stored(array, id, level)) << array << "/" << id;
}

// A datastore that fails keeps the record in the journal, and its retry
// writes only its own part: the other datastores' part is on disk already.
TEST_F(DatastoreManagerTest, TheJournalStaysUntilEveryDatastoreOfItsCommitsHasCommitted)
{
    ASSERT_TRUE(Initialize());
    std::vector<bool> journaled;
    // Array 17 fails once and array 2 does not, so the record is half written when the pass ends.
    Store(17).fail = 1;
    Store(17).onCommit = [&] { journaled.push_back(JournalSize() > 0); };
    Comm::SchemaObjectMap across = Save(2, 3, 23);
    across[17] = {{3, Ref(Stamped(173, 103, 1))}};
    ASSERT_TRUE(m_manager->SaveObjects(across));
    ASSERT_TRUE(Eventually([&] { return m_persisted == 1; }, wait_ms));
    // One entry for the failed try and one for the retry; the journal was not cut back between
    // them.
    EXPECT_EQ(journaled, (std::vector<bool>{true, true}));
    EXPECT_EQ(JournalSize(), 0u);
    EXPECT_TRUE(Stored(17, 3, 173));
    EXPECT_EQ(Store(2).commits, 1);
}

// A stream of saves on a small disk that fills: the save whose record does
// not fit fails, those after it are refused at once without touching the
// disk, and once space returns writing resumes by itself. Every save that
// was answered Ok is there after a reopen, and none that failed.
TEST_F(DatastoreManagerTest, ASaveTheDiskCannotTakeFailsTheRestAreRefusedAndWritingResumes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a tmpfs in a namespace of its own";
    std::string const show = m_dir / "show";
    // The directory has to be there before the tmpfs can be mounted on it.
    std::filesystem::create_directory(show);
    std::string const error = testsupport::RunOnTmpfs(show, 512 * 1024, [&] {
        ASSERT_TRUE(Initialize());
        // The datastores wait: only the journal grows.
        m_manager->SetCommitEnabled(false);
        // The disk has 512 KiB, or 128 blocks of 4096 bytes. The filler takes 88 of them, which
        // leaves at most 40 for the journal and the object files, and removing it later gives the
        // space back.
        std::string const filler = show + "/filler";
        {
            std::ofstream out(filler, std::ios::binary);
            std::string const block(4096, 'f');
            // Room for a few records beside the journal and the object files.
            for (int i = 0; i < 88 && out; ++i)
                out << block << std::flush;
        }
        // Each save changes the same nine objects: the journal grows, the
        // object files do not.
        auto const saveAt = [](int level) {
            Comm::SchemaObjectMap map;
            for (Comm::ObjectId id = 1; id <= 9; ++id)
                map[17][id] = Ref(Stamped(level, 100 + id, 1));
            return map;
        };
        int acknowledged = 0;
        Comm::StoreResult failed;
        int level = 1;
        // The loop goes on while the last result converts to true, and a new StoreResult counts as
        // Ok. It ends at the first failed save, with acknowledged at the level of the one before;
        // the limit of 5000 is there in case the disk does not fill.
        for (; level < 5000 && failed; ++level) {
            failed = m_manager->SaveObjects(saveAt(level));
            if (failed)
                acknowledged = level;
        }
        // The first failure must carry the error of the disk itself. Saves after it are answered
        // Refused, without a new attempt to write.
        ASSERT_EQ(failed.GetKind(), Comm::StoreResult::Kind::IoError) << failed.GetText().toStdString();
        EXPECT_EQ(failed.GetError(), ENOSPC);
        EXPECT_GT(acknowledged, 0);
        EXPECT_TRUE(m_manager->IsRefusing());
        // The failed save took back the archive ids it was given; only the
        // acknowledged ones went to the backups.
        EXPECT_EQ(m_mappers->unmapped, 1);
        // Levels begin at 1 and go up by one for each save, so the last acknowledged level is also
        // the number of acknowledged saves.
        EXPECT_EQ(m_mappers->published, acknowledged);
        std::size_t const mapped = m_mappers->mapped.size();
        Comm::StoreResult const refused = m_manager->SaveObjects(saveAt(6000));
        EXPECT_EQ(refused.GetKind(), Comm::StoreResult::Kind::Refused);
        // A refused save is given no archive ids at all.
        EXPECT_EQ(m_mappers->mapped.size(), mapped);
        EXPECT_EQ(m_mappers->unmapped, 1);
        EXPECT_GE(Count(Os::Log::Critical, "Commit refused: "), 1u);
        // What the journal holds is what was acknowledged: the last record is
        // the last save answered Ok, and the failed one left nothing.
        {
            // The journal is opened a second time from the side and its last record decoded. The
            // block closes it again before the store goes on writing.
            Comm::PassJournal journal;
            std::vector<Comm::PassJournal::Record> records;
            ASSERT_TRUE(journal.Open(show + "/.journal.z3", records));
            ASSERT_FALSE(records.empty());
            Comm::CommitJournal::Changes changes;
            Comm::CommitJournal::Versions versions;
            ASSERT_TRUE(Comm::CommitJournal::Decode(records.back().body, *m_server, changes, versions));
            EXPECT_EQ(LevelOf(changes[17][1]), acknowledged);
        }

        std::filesystem::remove(filler);
        // Asked again and again, because the manager notices the returned space by its own retry
        // and refuses saves until then.
        ASSERT_TRUE(Eventually([&] { return m_manager->SaveObjects(saveAt(7000)).IsOk(); }, wait_ms));
        m_manager->SetCommitEnabled(true);
        EXPECT_FALSE(m_manager->IsRefusing());
        ASSERT_TRUE(Eventually([&] { return m_manager->GetPendingRecords() == 0; }, wait_ms));
        m_manager->StopCommitThread();
        EXPECT_TRUE(m_manager->Finalize(m_progress));
        // Opened afresh: the datastores of the first start go.
        m_manager->GetService(1)->UnregisterServices();
        ASSERT_TRUE(Initialize());
        // Level 7000 is the last save answered Ok. Neither the failed save nor the refused one at
        // 6000 may appear.
        for (Comm::ObjectId id = 1; id <= 9; ++id)
            EXPECT_TRUE(Stored(17, id, 7000)) << id;
        // Finalized twice, as happens when a server closes its store and the store's destructor
        // does so again.
        m_manager->Finalize(m_progress);
        m_manager->Finalize(m_progress);
    });
    if (!error.empty())
        GTEST_SKIP() << "no mount namespace: " << error;
}

// A store turned read-only: the next open fails at once and says why,
// rather than take commits it cannot keep.
TEST_F(DatastoreManagerTest, AReadOnlyStoreFailsTheStartSayingWhy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a tmpfs in a namespace of its own";
    std::string const show = m_dir / "show";
    std::filesystem::create_directory(show);
    std::string const error = testsupport::RunOnTmpfs(show, 256 * 1024, [&] {
        // The store is first opened, written and closed while it is writable, so the read-only
        // mount is the one thing that changes for the second start.
        ASSERT_TRUE(Initialize());
        ASSERT_TRUE(m_manager->SaveObjects(Save(17, 1, 1)));
        ASSERT_TRUE(Eventually([&] { return m_manager->GetPendingRecords() == 0; }, wait_ms));
        m_manager->StopCommitThread();
        EXPECT_TRUE(m_manager->Finalize(m_progress));
        // Without this the second start would find the datastores of the first one registered and
        // fail as a duplicate, not for the read-only disk.
        m_manager->GetService(1)->UnregisterServices();
        ASSERT_EQ(testsupport::RemountTmpfs(show, true), 0);
        m_progress.Clear();
        EXPECT_FALSE(Initialize());
        ASSERT_FALSE(m_progress.Calls().empty());
        std::string const last = m_progress.Calls().back();
        // The last text of the progress must be a failure that gives both the system's reason and
        // the path of the store.
        EXPECT_EQ(last.rfind("text 2 ", 0), 0u) << last;
        EXPECT_NE(last.find("Read-only file system"), std::string::npos) << last;
        EXPECT_NE(last.find(show), std::string::npos) << last;
        // Finalize is also called after a start that failed.
        m_manager->Finalize(m_progress);
    });
    if (!error.empty())
        GTEST_SKIP() << "no mount namespace: " << error;
}

// Two servers on one store: the second fails its open, naming the store,
// whether it shares the first one's network or has one of its own.
TEST_F(DatastoreManagerTest, ASecondManagerOnTheStoreFailsItsStart)
{
    ASSERT_TRUE(Initialize());
    // The other server has its own database, mappers and manager; the directory on disk is all
    // that the two share.
    qor::counted_ref<testsupport::MemoryDatabase> const other{new testsupport::MemoryDatabase(0, true)};
    other->SetName(L"show");
    other->RegisterSchema(SchemaRef(new StoreSchema(17, L"Cues")));
    qor::counted_ref<TestIdMappers> const mappers{new TestIdMappers};
    mappers->known = {17};
    Comm::DatastoreManagerRef const second(new DatastoreManager(DatastoreManager::ServiceId, *other, mappers));
    ASSERT_TRUE(other->RegisterService(Comm::ServiceRef(second.get())));
    second->SetRootDirectory(Wide(m_dir.Path()).c_str());
    // Used once as it is and once in a network namespace of its own. A fatal assertion in it
    // leaves the lambda only, so the test goes on to the next step.
    auto const refused = [&] {
        testsupport::RecordingProgress progress;
        EXPECT_FALSE(second->Initialize(progress));
        ASSERT_FALSE(progress.Calls().empty());
        EXPECT_EQ(progress.Calls().back(), "text 2 The store " + m_dir / "show" + " is open in another server");
    };
    refused();
    // Without the right to make one, the first case stands alone.
    testsupport::RunInNetNamespace(refused);
    // Let go at the first one's finalize.
    testsupport::RecordingProgress progress;
    // The same manager that was refused can start once the store is free, so a failed start does
    // not spoil it.
    EXPECT_TRUE(m_manager->Finalize(m_progress));
    EXPECT_TRUE(second->Initialize(progress));
    second->Finalize(progress);
    EXPECT_TRUE(other->UnregisterService(Comm::ServiceRef(second.get())));
}

// Saves of small objects beside saves larger than the cap: every large one
// is in a file of its own that a record of the journal names, and every
// acknowledged save is in the journal.
TEST_F(DatastoreManagerTest, ALargeSaveWaitingBesideSmallOnesGoesInARecordOfItsOwn)
{
    ASSERT_TRUE(Initialize());
    // With no pass running, nothing is cut from the journal and every record can be read at the
    // end.
    m_manager->SetCommitEnabled(false);
    constexpr Comm::ObjectId large = 50;
    constexpr int smallSavers = 4;
    constexpr int smallSaves = 25;
    constexpr int largeSaves = 4;
    std::atomic<int> failed{0};
    std::vector<std::thread> savers;
    for (int t = 0; t < smallSavers; ++t)
        savers.emplace_back([&, t] {
            for (int i = 1; i <= smallSaves; ++i)
                failed += !m_manager->SaveObjects(Save(17, static_cast<Comm::ObjectId>(t), i)).IsOk();
        });
    savers.emplace_back([&] {
        for (int i = 0; i < largeSaves; ++i) {
            auto* note = new Note;
            note->SetSequence(200);
            note->SetVersion(static_cast<std::uint32_t>(i + 1));
            // Two bytes a character.
            note->text = QString(static_cast<qsizetype>(DatastoreManager::GroupBytes / 2 + 1), QChar(u'n'));
            failed += !m_manager->SaveObjects({{17, {{large, Ref(note)}}}}).IsOk();
        }
    });
    for (std::thread& saver : savers)
        saver.join();
    EXPECT_EQ(failed.load(), 0);

    std::vector<Comm::PassJournal::Record> records;
    bool damaged = false;
    // Read takes the path, so the records can be examined while the manager still has the journal
    // open.
    ASSERT_TRUE(Comm::PassJournal::Read(m_dir / "show/.journal.z3", records, damaged));
    EXPECT_FALSE(damaged);
    int larges = 0;
    std::vector<int> last(smallSavers, 0);
    for (Comm::PassJournal::Record const& record : records) {
        Comm::CommitJournal::Changes changes;
        Comm::CommitJournal::Versions versions;
        Comm::SideRecords::Reference reference;
        // A record's body is either a reference to a file of its own or the changes themselves.
        // The reference is tried first, and the file it names must read whole.
        if (Comm::SideRecords::DecodeReference(record.body, reference)) {
            std::vector<unsigned char> body;
            ASSERT_EQ(Comm::SideRecords::Read(m_dir / "show/.journal.z3", reference, body),
                      Comm::SideRecords::Found::Whole);
            ASSERT_TRUE(Comm::CommitJournal::Decode(body, *m_server, changes, versions));
            // The large object stands alone: no small save waiting beside it was put in the same
            // record.
            EXPECT_EQ(changes[17].size(), 1u) << "record " << record.sequence;
            larges += changes[17].count(large) > 0;
            continue;
        }
        ASSERT_TRUE(Comm::CommitJournal::Decode(record.body, *m_server, changes, versions));
        auto const& objects = changes[17];
        EXPECT_EQ(objects.count(large), 0u) << "record " << record.sequence;
        EXPECT_LE(record.body.size(), DatastoreManager::GroupBytes);
        // Records are taken in journal order and a later level overwrites an earlier one, so 25 at
        // the end for each id shows that no last save was lost or overtaken.
        for (auto const& [id, ref] : objects)
            last.at(id) = LevelOf(ref);
    }
    EXPECT_EQ(larges, largeSaves);
    EXPECT_EQ(last, std::vector<int>(smallSavers, smallSaves));
}

// A second manager of the same schemas on a copy of the store, as the
// active server's restart after a crash finds it.
struct Reopened {
    // Repeats the setup of the fixture with objects of its own, since the manager under test may
    // still be open on the original store. The caller runs Initialize.
    explicit Reopened(std::string const& root)
    {
        // The application member exists before this body runs and makes this the active server. A
        // backup would move the journal aside instead of writing its records.
        EXPECT_TRUE(server->IsActiveServer());
        server->SetName(L"show");
        server->RegisterSchema(SchemaRef(new StoreSchema(17, L"Cues")));
        server->RegisterSchema(SchemaRef(new StoreSchema(2, L"Cue lists")));
        mappers->known = {2, 17, 30};
        manager = new DatastoreManager(DatastoreManager::ServiceId, *server, mappers);
        EXPECT_TRUE(server->RegisterService(Comm::ServiceRef(manager.get())));
        manager->SetRootDirectory(std::wstring(root.begin(), root.end()).c_str());
    }
    // Finalizes before the manager leaves the server, so the store is let go and its directory can
    // be examined after the scope.
    ~Reopened()
    {
        manager->Finalize(progress);
        EXPECT_TRUE(server->UnregisterService(Comm::ServiceRef(manager.get())));
    }
    // Reads array 17 from its object file, so what comes back is what the start wrote to disk.
    Ref Read(Comm::ObjectId id) const
    {
        auto const& store = static_cast<TestDatastore const&>(*manager->GetDatastore(17));
        bool badSkip = false;
        return Comm::ObjectFile::ReadObject(store.FileOf(id), nullptr, false, 0xFFFFFFFF, throw_off, badSkip);
    }

    // Members are made from here down: the prefix is set before the application starts, and the
    // application runs before the server is made.
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::TestApplication application{L"server"};
    testsupport::RecordingProgress progress;
    qor::counted_ref<testsupport::MemoryDatabase> server{new testsupport::MemoryDatabase(0, true)};
    qor::counted_ref<TestIdMappers> mappers{new TestIdMappers};
    Comm::DatastoreManagerRef manager;
};

// The size is that of the text: 8 MiB give 4,194,304 characters. Calls with the same size give the
// same text, which lets a test compare against a fresh note.
Ref LargeNote(std::size_t bytes, std::uint32_t version)
{
    auto* note = new Note;
    note->SetSequence(200);
    note->SetVersion(version);
    // Two bytes a character.
    note->text = QString(static_cast<qsizetype>(bytes / 2), QChar(u'n'));
    return Ref(note);
}

std::size_t SideFiles(std::string const& journal)
{
    return Comm::SideRecords::Numbers(journal).size();
}

// The files that a large save leaves behind once written, its record's
// file and the object file it replaced, give their blocks back; the object
// file it wrote reads whole.
TEST_F(DatastoreManagerTest, ALargeSavesOldFilesGiveTheirSpaceBackAndItsNewOneIsWhole)
{
    ASSERT_TRUE(Initialize());
    std::string const journal = m_dir / "show/.journal.z3";
    constexpr std::size_t bytes = std::size_t(8) << 20;
    // Written out first, so that the second save has an object file to replace.
    ASSERT_TRUE(m_manager->SaveObjects({{17, {{50, LargeNote(bytes, 1)}}}}));
    ASSERT_TRUE(m_manager->AwaitWritten(wait_ms));
    // The path is resolved to the file as it is on disk and then encoded to bytes, since open
    // takes no wide string.
    QString const object =
        QString::fromWCharArray(Comm::ObjectFile::ResolveFilePath(Store(17).FileOf(50), false).c_str());
    std::string const file = QFile::encodeName(object).toStdString();

    // Holds the second save in the journal, so that its side file is still there to be opened.
    m_manager->SetCommitEnabled(false);
    ASSERT_TRUE(m_manager->SaveObjects({{17, {{50, LargeNote(bytes, 2)}}}}));
    std::vector<std::uint32_t> const numbers = Comm::SideRecords::Numbers(journal);
    ASSERT_EQ(numbers.size(), 1u);
    // Both files are opened before the pass removes or replaces them. A file that has only lost
    // its name keeps its blocks while a descriptor is open, so a count of zero below shows that
    // its contents were cut away.
    int const side = open(Comm::SideRecords::PathOf(journal, numbers.front()).c_str(), O_RDONLY | O_CLOEXEC);
    int const old = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(side, 0);
    ASSERT_GE(old, 0);
    auto const blocks = [](int fd) {
        // A failed fstat gives -1, which cannot be taken for a file without blocks.
        struct stat st {};
        return fstat(fd, &st) == 0 ? st.st_blocks : -1;
    };
    EXPECT_GT(blocks(side), 0);
    EXPECT_GT(blocks(old), 0);
    m_manager->SetCommitEnabled(true);
    ASSERT_TRUE(m_manager->AwaitWritten(wait_ms));
    // Waited for, because the freeing may go on after the record itself counts as written.
    EXPECT_TRUE(Eventually([&] { return blocks(side) == 0 && blocks(old) == 0; }, wait_ms));
    close(side);
    close(old);
    EXPECT_EQ(SideFiles(journal), 0u);
    // Starts as true, so the read has to clear it.
    bool badSkip = true;
    Ref const read = Comm::ObjectFile::ReadObject(Store(17).FileOf(50), nullptr, false, 0xFFFFFFFF, throw_off, badSkip);
    auto const* note = dynamic_cast<Note const*>(read.get());
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(badSkip);
    EXPECT_EQ(note->GetVersion(), 2u);
    EXPECT_TRUE(note->text == static_cast<Note const&>(*LargeNote(bytes, 2)).text);
}

// Small saves made while a large one is written are answered before it, and
// what a kill leaves at that moment (the journal copied first, then the
// large record's file, as far as it got) opens with every answered save.
TEST_F(DatastoreManagerTest, SmallSavesAreAnsweredWhileALargeOneIsWrittenAndOutliveAKillThere)
{
    ASSERT_TRUE(Initialize());
    m_manager->SetCommitEnabled(false);
    std::atomic<bool> largeDone{false};
    std::atomic<bool> largeFailed{false};
    std::thread large([&] {
        // A text of 48 MiB, so that the write lasts long enough for small saves to come in beside
        // it.
        largeFailed = !m_manager->SaveObjects({{17, {{50, LargeNote(std::size_t(48) << 20, 1)}}}}).IsOk();
        largeDone = true;
    });
    // Under way once its file is there.
    ASSERT_TRUE(Eventually([&] { return SideFiles(m_dir / "show/.journal.z3") > 0 || largeDone; }, wait_ms));
    int answered = 0;
    for (int i = 1; i <= 500 && !largeDone && answered < 3; ++i) {
        ASSERT_TRUE(m_manager->SaveObjects(Save(17, static_cast<Comm::ObjectId>(answered), 10 + answered)));
        // An answer counts only if the large save is still running after it. The count also picks
        // the next object and level: object 0 at level 10, then 1 at 11, then 2 at 12.
        answered += !largeDone;
    }
    std::string const snapshot = m_dir / "snapshot";
    std::filesystem::create_directories(snapshot + "/show");
    // The order matters. A journal copied after the large file could already name a record whose
    // file the copy holds only in part; skip_existing keeps the second copy from replacing this
    // first one.
    std::filesystem::copy_file(m_dir / "show/.journal.z3", snapshot + "/show/.journal.z3");
    std::filesystem::copy(m_dir / "show", snapshot + "/show",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    large.join();
    EXPECT_FALSE(largeFailed);
    // A large save held every small one behind it before.
    EXPECT_EQ(answered, 3);

    Reopened reopened(snapshot);
    ASSERT_TRUE(reopened.manager->Initialize(reopened.progress));
    for (int i = 0; i < answered; ++i)
        EXPECT_EQ(LevelOf(reopened.Read(static_cast<Comm::ObjectId>(i))), 10 + i) << i;
    // The copied journal does not name the half-written file, so the start removes it without
    // reporting a lost record.
    EXPECT_EQ(SideFiles(snapshot + "/show/.journal.z3"), 0u);
    EXPECT_EQ(Count(Os::Log::Critical, "The commit record"), 0u);
}

// What a crash or a power cut can leave of a large save beside two small
// ones, and damage to the file its record names: every answered save comes
// back, in order, and a lost large record is reported with its copy aside.
TEST_F(DatastoreManagerTest, ARecordInAFileOfItsOwnComesBackWhenNamedAndWholeAndIsReportedWhenLost)
{
    ASSERT_TRUE(Initialize());
    m_manager->SetCommitEnabled(false);
    // The saves make four records: object 1 at level 11, the large one, object 1 at level 12 and
    // object 2 at level 21. The large one is record 2, with index 1.
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 1, 11)));
    ASSERT_TRUE(m_manager->SaveObjects({{17, {{50, LargeNote(DatastoreManager::GroupBytes * 2, 1)}}}}));
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 1, 12)));
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 2, 21)));
    std::vector<Comm::PassJournal::Record> records;
    bool damaged = false;
    ASSERT_TRUE(Comm::PassJournal::Read(m_dir / "show/.journal.z3", records, damaged));
    ASSERT_EQ(records.size(), 4u);
    std::vector<std::uint32_t> const numbers = Comm::SideRecords::Numbers(m_dir / "show/.journal.z3");
    ASSERT_EQ(numbers.size(), 1u);
    // Given the bare journal name, PathOf yields a name that can be joined to the directory of
    // each case.
    std::string const side = Comm::SideRecords::PathOf(".journal.z3", numbers.front());
    // Its records stay for the next open.
    EXPECT_FALSE(m_manager->Finalize(m_progress));

    enum class Left {
        Cut,
        Unnamed,
        Named,
        Missing,
        Flipped
    };
    struct Case {
        char const* name;
        Left left;
        bool large;
        char const* critical;
    };
    Case const cases[] = {
        {"its file cut short, not named yet", Left::Cut, false, nullptr},
        {"its file synced, not named yet", Left::Unnamed, false, nullptr},
        {"its file named", Left::Named, true, nullptr},
        {"its file named, then deleted", Left::Missing, false, "which is missing"},
        {"its file named, then a byte flipped", Left::Flipped, false, "which does not read; copied to"},
    };
    int n = 0;
    for (Case const& one : cases) {
        SCOPED_TRACE(one.name);
        std::string const root = m_dir / ("case" + std::to_string(n++));
        std::filesystem::create_directories(root);
        std::filesystem::copy(m_dir / "show", root + "/show", std::filesystem::copy_options::recursive);
        std::string const journal = root + "/show/.journal.z3";
        // For a file that is not named yet, the journal is written again from the bodies at the
        // indexes 0, 2 and 3, which leaves out the reference to the large record.
        if (one.left == Left::Cut || one.left == Left::Unnamed) {
            // Its record would have come after the small ones answered meanwhile.
            std::filesystem::remove(journal);
            Comm::PassJournal rewritten;
            std::vector<Comm::PassJournal::Record> none;
            ASSERT_TRUE(rewritten.Open(journal, none));
            for (std::size_t i : {0u, 2u, 3u})
                ASSERT_TRUE(rewritten.Append(records[i].body));
        }
        std::string const file = root + "/show/" + side;
        if (one.left == Left::Cut)
            std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
        if (one.left == Left::Missing)
            std::filesystem::remove(file);
        if (one.left == Left::Flipped) {
            std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
            // A UTF-16 'n' consists of the bytes 0x6E and 0x00, so 0x5A is a change wherever it
            // falls in the text.
            bytes.seekp(100000);
            bytes.put('\x5a');
        }
        // The log runs on over all the cases, so each is judged by what it adds.
        std::size_t const criticalBefore = Count(Os::Log::Critical, "The commit record 2 of the pass journal");
        {
            Reopened reopened(root);
            ASSERT_TRUE(reopened.manager->Initialize(reopened.progress));
            // Level 12 and not 11: the small records around the large one are written in order,
            // whether or not the large one can be read.
            EXPECT_EQ(LevelOf(reopened.Read(1)), 12);
            EXPECT_EQ(LevelOf(reopened.Read(2)), 21);
            EXPECT_EQ(dynamic_cast<Note const*>(reopened.Read(50).get()) != nullptr, one.large);
            // In every case the start ends with no numbered side file and an empty journal, so
            // nothing is left to be written a second time.
            EXPECT_EQ(SideFiles(journal), 0u);
            EXPECT_EQ(std::filesystem::file_size(journal), 0u);
        }
        EXPECT_EQ(Count(Os::Log::Critical, "The commit record 2 of the pass journal") - criticalBefore,
                  one.critical ? 1u : 0u);
        if (one.critical) {
            bool found = false;
            // One single message must hold both the path of the file and the cause.
            for (testsupport::LogRecord const& record : m_log->Records())
                found = found || (record.severity == Os::Log::Critical && record.text.find(file) != std::string::npos &&
                                  record.text.find(one.critical) != std::string::npos);
            EXPECT_TRUE(found);
        }
        // Only a named file that does not read is kept aside. The file cut short was named by no
        // record, so no copy of it is made.
        EXPECT_EQ(std::filesystem::exists(file + ".damaged"), one.left == Left::Flipped);
    }
}

// A save with an object that no archive id names fails alone: the store
// goes on writing, and takes the next save at once.
TEST_F(DatastoreManagerTest, AnUnmappableSaveFailsAloneAndRefusesNoOther)
{
    ASSERT_TRUE(Initialize());
    m_manager->SetCommitEnabled(false);
    Comm::StoreResult const unmapped = m_manager->SaveObjects(Save(17, Comm::IdMapper::InvalidId, 1));
    EXPECT_EQ(unmapped.GetKind(), Comm::StoreResult::Kind::Unmappable);
    EXPECT_FALSE(m_manager->IsRefusing());
    EXPECT_TRUE(m_manager->SaveObjects(Save(17, 1, 1)));
    // The pending record is that of the second save; the unmappable one left none.
    EXPECT_EQ(m_manager->GetPendingRecords(), 1u);
}

TEST_F(DatastoreManagerTest, ADatastoreMadeAfterTheThreadStartedIsCommittedToo)
{
    ASSERT_TRUE(Initialize());
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 1, 1)));
    ASSERT_TRUE(Eventually([&] { return m_persisted == 1; }, wait_ms));
    // The schema is handed straight to CreateDatastore and not registered with the server; its
    // mapper is among those known from the start.
    SchemaRef const pages(new StoreSchema(30, L"Pages"));
    ASSERT_TRUE(m_manager->CreateDatastore(pages, m_progress));
    ASSERT_TRUE(m_manager->SaveObjects(Save(30, 3, 33)));
    ASSERT_TRUE(Eventually([&] { return Stored(30, 3, 33); }, wait_ms));
}

TEST_F(DatastoreManagerTest, AThrowingListenerIsLoggedAndTheThreadGoesOn)
{
    ASSERT_TRUE(Initialize());
    // Runs on the commit thread beside the listener of the fixture and throws at every pass.
    QObject::connect(
        m_manager.get(), &DatastoreManager::objectsPersisted, m_manager.get(),
        [] { throw std::runtime_error("listener"); }, Qt::DirectConnection);
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 1, 1)));
    // Waited for before the next save, whose pass throws again and would bring the count to two.
    ASSERT_TRUE(Eventually([&] { return Count(Os::Log::Critical, "Signal error: listener") == 1; }, wait_ms));
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 2, 2)));
    ASSERT_TRUE(Eventually([&] { return Stored(17, 2, 2); }, wait_ms));
}

TEST_F(DatastoreManagerTest, AListenerOnTheThreadMaySaveAndStopIt)
{
    ASSERT_TRUE(Initialize());
    std::atomic<int> calls{0};
    QObject::connect(
        m_manager.get(), &DatastoreManager::objectsPersisted, m_manager.get(),
        [&] {
            // The first call saves from inside the signal, which must not block on the thread it
            // runs on. The pass for that save brings the second call, which turns committing off.
            if (++calls == 1)
                EXPECT_TRUE(m_manager->SaveObjects(Save(17, 8, 8)));
            else
                m_manager->SetCommitEnabled(false);
        },
        Qt::DirectConnection);
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 1, 1)));
    // The listener turns committing off on the very thread that has to end, and a thread cannot
    // wait for its own end, so the test polls until it has stopped.
    ASSERT_TRUE(Eventually([&] { return calls >= 2 && !m_manager->IsCommitThreadRunning(); }, wait_ms));
    EXPECT_TRUE(Stored(17, 8, 8));
    // The listener is still connected and turns committing off again after the pass that writes
    // object 9.
    m_manager->SetCommitEnabled(true);
    ASSERT_TRUE(m_manager->SaveObjects(Save(17, 9, 9)));
    ASSERT_TRUE(Eventually([&] { return Stored(17, 9, 9); }, wait_ms));
    // The listener may still run after the object is stored, and reads the
    // test's members: the thread is joined before they go.
    m_manager->StopCommitThread();
}

// A schema kept in a file datastore.
// A server's close finalizes its store, and the store's destructor does so
// again; the id mapper manager lets go of its mappers at the first. A file
// datastore whose write failed retries it at each, through the mapper it
// was made with.
TEST(DatastoreManagerStoreTest, ADatastoreWhoseWriteFailedKeepsItsMapperOverEveryFinalize)
{
    testsupport::TempDir dir;
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::TestApplication application{L"server"};
    testsupport::ScopedLogRecorder log{"DatastoreManagerStoreTest"};
    qor::counted_ref<testsupport::MemoryDatabase> const server(new testsupport::MemoryDatabase(0, true));
    server->SetName(L"show");
    SchemaRef const cues(new FileSchema(17, L"Cues"));
    // Ids from 100 on are dynamic here, and with room for one of them object 100 takes the place
    // while 101 gets none.
    cues->SetSimpleIdMapper(100);
    // One dynamic object fills the archive: the next cannot be stored.
    cues->SetArchiveSize(1);
    server->RegisterSchema(cues);
    Comm::DatastoreManagerRef const manager(
        new DatastoreManager(DatastoreManager::ServiceId, *server,
                             qor::counted_ref<Comm::IdMapperSource>(
                                 new Comm::IdMapperManager(DatastoreManager::IdMapperManagerId, *server))));
    ASSERT_TRUE(server->RegisterService(Comm::ServiceRef(manager.get())));
    manager->SetRootDirectory(Wide(dir.Path()).c_str());
    ASSERT_TRUE(manager->Initialize(Task::NullProgress));

    // The test's own reference keeps the datastore alive through both finalizes, so it can still
    // be asked afterwards.
    Comm::DatastoreRef const store = manager->GetDatastore(17);
    ASSERT_TRUE(store);
    store->SaveObjects({{100, Ref(Stamped(1, 3, 1))}, {101, Ref(Stamped(2, 3, 1))}});
    EXPECT_FALSE(store->Commit());
    for (int finalize = 0; finalize < 2; ++finalize) {
        SCOPED_TRACE(finalize);
        // Each finalize tries the write again, fails for the same lack of an id and leaves the
        // objects pending.
        EXPECT_FALSE(manager->Finalize(Task::NullProgress));
        EXPECT_TRUE(store->HasPending());
    }
    // Object 100 still maps to the first dynamic id, so the mapper works after the id mapper
    // manager has let go of it.
    EXPECT_EQ(store->ToArchiveId(100), Comm::IdMapper::DynamicStartId);
    EXPECT_TRUE(server->UnregisterService(Comm::ServiceRef(manager.get())));
}

// The pass journal that a crash left: one record of a commit across
// arrays 2 and 17, each at the version 4 (the test datastores count none).
class DatastoreManagerRecoveryTest : public DatastoreFixture {
protected:
    DatastoreManagerRecoveryTest() : DatastoreFixture(Comm::DatastoreManagerLogContext(), "Comm.DatastoreManager")
    {
        m_server->RegisterSchema(SchemaRef(new StoreSchema(2, L"Cue lists")));
        m_mappers->known = {2, CuesId};
        // No manager has started yet, so the directory of the store has to be made by hand for the
        // journal.
        EXPECT_EQ(mkdir(ShowPath().c_str(), 0700), 0);
        // Local to the constructor, so it is closed before a test lets the manager open the same
        // file.
        Comm::PassJournal journal;
        std::vector<Comm::PassJournal::Record> records;
        EXPECT_TRUE(journal.Open(ShowPath(".journal.z3"), records));
        EXPECT_TRUE(journal.Append(Comm::CommitJournal::Encode(
            *m_server, {{2, {{7, Ref(Stamped(27, 107, 1))}}}, {CuesId, {{7, Ref(Stamped(177, 107, 1))}}}},
            {{2, 4}, {CuesId, 4}})));
    }
    // Gives -1 where no object was written, which the backup test relies on.
    int StoredLevel(unsigned int array, Comm::ObjectId id)
    {
        auto const& store = static_cast<TestDatastore const&>(*m_manager->GetDatastore(array));
        bool badSkip = false;
        return LevelOf(Comm::ObjectFile::ReadObject(store.FileOf(id), nullptr, false, 0xFFFFFFFF, throw_off, badSkip));
    }
    std::uintmax_t Size(std::string const& path) const
    {
        std::error_code error;
        return std::filesystem::file_size(path, error);
    }
};

TEST_F(DatastoreManagerRecoveryTest, TheActiveServerMakesTheChangesOfAJournalLeftByACrashAgain)
{
    ASSERT_TRUE(m_server->IsActiveServer());
    ASSERT_TRUE(m_manager->Initialize(Task::NullProgress));
    EXPECT_EQ(StoredLevel(2, 7), 27);
    EXPECT_EQ(StoredLevel(CuesId, 7), 177);
    // Emptied once both datastores hold the changes, so a further start would not write them
    // again.
    EXPECT_EQ(Size(ShowPath(".journal.z3")), 0u);
    EXPECT_EQ(Count(Os::Log::Warning, "Writing 1 commit records of the pass journal that a crash left"), 1u);
}

TEST_F(DatastoreManagerRecoveryTest, ABackupMovesAJournalLeftByACrashAside)
{
    // Without the application the server is no longer the active one and starts as a backup.
    m_application.reset();
    ASSERT_FALSE(m_server->IsActiveServer());
    ASSERT_TRUE(m_manager->Initialize(Task::NullProgress));
    // Nothing of the record reaches the datastores. Its bytes are in the file moved aside, and the
    // journal itself starts empty.
    EXPECT_EQ(StoredLevel(2, 7), -1);
    EXPECT_EQ(Size(ShowPath(".journal.z3")), 0u);
    EXPECT_GT(Size(ShowPath(".journal.z3.unapplied")), 0u);
    EXPECT_EQ(Count(Os::Log::Error, "The pass journal of 1 commit records is not replayed on a backup: moved to " +
                                        ShowPath(".journal.z3.unapplied")),
              1u);
}

} // namespace
} // namespace storetest
