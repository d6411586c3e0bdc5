/*
 * Checks how one database works out its servers, instance and cluster when no other node takes
 * part. The tests build in-memory databases and bring their state managers up, either directly
 * through Initialize or through a query on the database. They then compare the resulting table
 * with the program's own GUID and count the logged messages. The later tests cover the role
 * checks, the passing on of signals, and the active role, which a local database takes on only
 * once an application object exists.
 */
#include "system/comm/database/comm_state_manager.h"

#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/os/ostime.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "testsupport/task/RecordingProgress.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Comm::Database;
using Comm::StateManager;

// Members are built in the order they stand and torn down in reverse, so the recorder and the
// masks are in place before a test body creates its own databases and stay until those are gone.
class StateManagerTest : public ::testing::Test {
protected:
    // Counts entries equal to the whole text, not those that contain it, so an expected message
    // must be given complete.
    std::size_t Count(std::string const& text) const
    {
        std::vector<std::string> const texts = m_log->Texts();
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }

    // First, so that the contexts exist when their masks are set.
    qor::counted_ref<Database> m_contexts{new testsupport::MemoryDatabase(0, false)};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"StateManagerTest"};
    testsupport::ScopedLogMasks m_masks{
        {{"Comm", Os::Log::All}, {"Comm.StateManager", Os::Log::All}, {"Comm.StateManager.Initialize", Os::Log::All}}};
};

// Each kind of database alone, as it knows its servers without any other
// node: a local one and a server are their own server, a client has none.
TEST_F(StateManagerTest, ADatabaseAloneKnowsItselfAsItsOnlyServerUnlessItIsAClient)
{
    Gut::Guid const self = ZubNet::GetGuid();
    struct Case {
        char const* name;
        std::uint32_t id;
        bool server;
        bool initializes;
        std::uint32_t cluster;
        bool newInstance;
        Gut::GuidList servers;
    };
    // Id 0 makes a database local whatever the server flag says, so both local rows expect the
    // same: itself as server, but no cluster or instance. With id 7 the flag decides: the server
    // founds an instance as cluster 0, while the client's Initialize fails.
    Case const cases[] = {
        {"local", 0, false, true, StateManager::InvalidClusterId, false, {self}},
        {"local server", 0, true, true, StateManager::InvalidClusterId, false, {self}},
        {"server", 7, true, true, 0, true, {self}},
        {"client", 7, false, false, StateManager::InvalidClusterId, false, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        qor::counted_ref<Database> database(new testsupport::MemoryDatabase(c.id, c.server));
        StateManager& state = database->GetStateManager();
        EXPECT_EQ(state.GetId(), 0u);
        EXPECT_EQ(state.GetName(), std::wstring(L"Database State Manager"));
        // The state manager is service 0 of its database; comparing addresses shows that both ways
        // lead to the same object.
        EXPECT_EQ(database->GetService(0).get(), &state);
        EXPECT_FALSE(state.IsInitialized());
        EXPECT_FALSE(state.GetServerId().IsValid());

        // A new instance ID is the millisecond clock at start, cut to 32 bits, so the bounds are
        // cut the same way: a clock of 4294967301 would give 5.
        std::uint32_t const before = static_cast<std::uint32_t>(Os::GetMillisecs());
        testsupport::RecordingProgress progress;
        EXPECT_EQ(state.Initialize(progress), c.initializes);
        std::uint32_t const after = static_cast<std::uint32_t>(Os::GetMillisecs());
        EXPECT_EQ(state.IsInitialized(), c.initializes);
        EXPECT_EQ(state.GetClusterId(), c.cluster);
        if (c.newInstance) {
            EXPECT_GE(state.GetInstanceId(), before);
            EXPECT_LE(state.GetInstanceId(), after);
        } else {
            EXPECT_EQ(state.GetInstanceId(), StateManager::InvalidInstanceId);
        }
        EXPECT_EQ(state.GetServerIds(), c.servers);
        // The empty list is tested first because front() on it is undefined; the client row
        // expects an invalid GUID instead.
        EXPECT_EQ(state.GetServerId(), c.servers.empty() ? Gut::Guid() : c.servers.front());
        EXPECT_TRUE(progress.Calls().empty());

        // A second start while up changes nothing; Finalize forgets the servers.
        if (c.initializes) {
            EXPECT_TRUE(state.Initialize(progress));
            EXPECT_EQ(state.GetServerIds(), c.servers);
        }
        // Finalize also succeeds for the client, whose Initialize failed, and leaves the same
        // empty state.
        EXPECT_TRUE(state.Finalize(progress));
        EXPECT_FALSE(state.IsInitialized());
        EXPECT_TRUE(state.GetServerIds().empty());
        EXPECT_EQ(state.GetClusterId(), StateManager::InvalidClusterId);
        EXPECT_EQ(state.GetInstanceId(), StateManager::InvalidInstanceId);
    }
    // The recorder spans all four rows, so this one message is the client's; the other three start
    // without it.
    EXPECT_EQ(Count("No server discovered"), 1u);
}

TEST_F(StateManagerTest, AServerTellsItsInstanceAndCluster)
{
    // The name is set before Initialize because the completion message quotes it.
    qor::counted_ref<Database> database(new testsupport::MemoryDatabase(7, true));
    database->SetName(L"Show");
    StateManager& state = database->GetStateManager();
    ASSERT_TRUE(state.Initialize(Task::NullProgress));
    EXPECT_EQ(Count("Server state initialization complete - database name is 'Show', instance ID is " +
                    std::to_string(state.GetInstanceId()) + ", cluster ID is 0"),
              1u);
}

// The queries bring the state manager up on first use; a client that finds
// no server answers none, and tries again at the next query.
TEST_F(StateManagerTest, TheDatabasesQueriesStartItsStateManager)
{
    qor::counted_ref<Database> local(new testsupport::MemoryDatabase(0, false));
    // This query does the starting, so it has to come before the IsInitialized check.
    EXPECT_EQ(local->GetServerId(), ZubNet::GetGuid());
    EXPECT_TRUE(local->GetStateManager().IsInitialized());
    EXPECT_EQ(local->GetServerIds(), Gut::GuidList{ZubNet::GetGuid()});
    EXPECT_TRUE(local->IsInstanceServer(ZubNet::GetGuid()));
    EXPECT_FALSE(local->IsInstanceServer(Gut::Guid(2, 9, Gut::DeviceId())));
    // Without an application object no program is the active server.
    EXPECT_FALSE(local->IsActiveServer());

    qor::counted_ref<Database> client(new testsupport::MemoryDatabase(0x7ABC, false));
    EXPECT_FALSE(client->GetServerId().IsValid());
    EXPECT_TRUE(client->GetServerIds().empty());
    EXPECT_FALSE(client->GetStateManager().IsInitialized());
    // GetServerId and GetServerIds each made an attempt of their own, hence two messages; a
    // remembered failure would have left one.
    EXPECT_EQ(Count("No server discovered"), 2u);
    EXPECT_FALSE(client->IsActiveServer());
    // The manager is not owned by this test, so the client is taken out of it before the reference
    // goes.
    Comm::DatabaseManager::Get()->UnregisterDatabase(client);
}

// The role checks ask the table as it stands and start nothing.
TEST_F(StateManagerTest, TheRoleCheckStartsNoDiscovery)
{
    qor::counted_ref<Database> server(new testsupport::MemoryDatabase(7, true));
    // Asked before Initialize, the table is still empty, so even the program's own GUID is no
    // server; the same question succeeds once the database is up.
    EXPECT_FALSE(server->IsInstanceServer(ZubNet::GetGuid()));
    EXPECT_FALSE(server->GetStateManager().IsInitialized());
    ASSERT_TRUE(server->Initialize(Task::NullProgress));
    EXPECT_TRUE(server->IsInstanceServer(ZubNet::GetGuid()));
    EXPECT_FALSE(server->IsInstanceServer(Gut::Guid(2, 9, Gut::DeviceId())));
}

// The signals are emitted by hand on a state manager that was never started, so nothing else can
// add entries. Connected without a context object, the lambdas run inside the emitting call, and
// the vectors are filled when it returns. Three different GUIDs would reveal swapped arguments.
TEST_F(StateManagerTest, TheDatabaseRepeatsItsStateManagersSignals)
{
    qor::counted_ref<Database> database(new testsupport::MemoryDatabase(0, false));
    std::vector<std::tuple<Gut::Guid, Gut::Guid, Gut::Guid, bool>> changes;
    std::vector<Gut::Guid> instances;
    QObject::connect(database.get(), &Database::serverChanged,
                     [&](Gut::Guid const& node, Gut::Guid const& from, Gut::Guid const& to, bool orderly) {
                         changes.emplace_back(node, from, to, orderly);
                     });
    QObject::connect(database.get(), &Database::instanceChanged,
                     [&](Gut::Guid const& node) { instances.push_back(node); });
    Gut::Guid const node(3, 1, Gut::DeviceId());
    Gut::Guid const from(2, 1, Gut::DeviceId());
    Gut::Guid const to(2, 2, Gut::DeviceId());
    StateManager& state = database->GetStateManager();
    state.serverChanged(node, from, to, false);
    state.instanceChanged(to);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], std::make_tuple(node, from, to, false));
    EXPECT_EQ(instances, std::vector<Gut::Guid>{to});
}

// Stands outside the fixture because it needs an application object, without which IsActiveServer
// is false even for a local database. The prefix is declared first so that it is in force before
// the application starts and until after it ends.
TEST(StateManagerApplicationTest, TheApplicationIsTheActiveServerOfItsLocalDatabase)
{
    testsupport::ScopedSharedMemoryPrefix const prefix;
    testsupport::TestApplication application(L"commtest");
    qor::counted_ref<Database> local(new testsupport::MemoryDatabase(0, false));
    EXPECT_EQ(local->GetServerId(), application.GetGuid());
    EXPECT_TRUE(local->IsActiveServer());
}

} // namespace
