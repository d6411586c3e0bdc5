/*
 * Tests which databases a DatabaseManager accepts, when it starts and stops routing their
 * messages, and in what order it finalizes them. The fixture builds a manager on a framework of
 * its own and observes it from outside, through recorded log texts, a probe handler for the
 * message type and the listener's multicast groups. Most tests leave that framework uninitialised.
 * The LAN tests initialise it inside a network namespace, and the exit tests use the process-wide
 * manager in a child process.
 */
#include "system/comm/database/comm_database_manager.h"

#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::Database;
using Comm::DatabaseManager;
using Comm::DatabaseRef;

// The same value opens every expected header as the bytes 0x97 0x01, so the two have to change
// together.
constexpr unsigned short DatabaseType = 0x9701;

// A database that writes down its finalisation.
class Recorded : public testsupport::MemoryDatabase {
public:
    // The journal is borrowed and may be null; a caller that passes one must keep it alive until
    // the database has been finalized.
    Recorded(std::uint32_t id, std::vector<std::string>* journal = nullptr)
        : MemoryDatabase(id, false), m_journal(journal)
    {}
    bool Finalize(Task::Progress& progress) override
    {
        if (m_journal)
            m_journal->push_back("fin " + std::to_string(GetId()));
        // The entry is written before this call, so the journal shows the order in which
        // finalizations begin, whatever they return.
        return Database::Finalize(progress);
    }

private:
    std::vector<std::string>* m_journal;
};

// Takes the message type where the test wants it taken by another.
struct OtherHandler : ZubNet::Server::MessageHandler {
    bool IsAuthNeeded() const override { return false; }
    bool IsAuthProvider() const override { return false; }
    bool HandleMessage(Net::Stream&, Gut::Guid const&) override { return true; }
};

class DatabaseManagerTest : public ::testing::Test {
protected:
    // Whether the framework routes the object database's type to someone.
    bool TypeTaken()
    {
        // The probe tries to take the type itself: a refusal means somebody has it.
        OtherHandler probe;
        if (!m_lan.GetServer().Register(DatabaseType, probe))
            return true;
        // The probe is a local object, so it must leave the server before it goes out of scope.
        // Left in place it would also make the next call report the type as taken.
        m_lan.GetServer().Unregister(DatabaseType);
        return false;
    }
    unsigned int GroupCount()
    {
        // The groups are copied into a local so that find and end refer to the same map. A group
        // that is not listed counts as 0.
        ZubNet::UdpListener::Groups const groups = m_lan.GetUdpListener().GetGroups();
        auto const found = groups.find(m_manager->GetMulticastIp());
        return found == groups.end() ? 0 : found->second;
    }
    std::size_t Count(std::string const& text) const
    {
        // Counts log entries that contain the text anywhere, so a test can name just the stable
        // part of a message. An entry that contains it twice still counts once.
        std::vector<std::string> const texts = m_log->Texts();
        return static_cast<std::size_t>(std::count_if(
            texts.begin(), texts.end(), [&](std::string const& t) { return t.find(text) != std::string::npos; }));
    }

    // Members are destroyed in reverse order, so the framework outlives the manager that was built
    // on it. The log recorder comes after the manager and therefore misses anything written while
    // the manager is constructed or destroyed.
    ZubNet::Framework m_lan;
    qor::counted_ref<DatabaseManager> m_manager{new DatabaseManager(m_lan)};
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"DatabaseManagerTest"};
    testsupport::ScopedLogMasks m_masks{{{"Comm", Os::Log::All}, {"Comm.DatabaseManager", Os::Log::All}}};
};

TEST_F(DatabaseManagerTest, RoutingIsOnWhileADatabaseIsRegistered)
{
    // The baseline: the type is free before any registration, so a later true comes from the
    // manager.
    EXPECT_FALSE(TypeTaken());
    EXPECT_EQ(m_manager->GetId(), 0u);
    EXPECT_EQ(m_manager->GetName(), std::wstring(L"Comm Database Manager"));
    DatabaseRef first(new testsupport::MemoryDatabase(7, false));
    DatabaseRef second(new testsupport::MemoryDatabase(9, true));
    DatabaseRef local(new testsupport::MemoryDatabase(0, false));

    // Id 0 makes a database local. Its registration succeeds, yet it enters no service table and
    // turns no routing on.
    EXPECT_TRUE(m_manager->RegisterDatabase(local));
    EXPECT_FALSE(m_manager->IsRouting());
    EXPECT_EQ(m_manager->ServiceCount(), 0u);

    // The first database with an id other than 0 turns routing on, which shows in four places: the
    // flag, the message type, the multicast group and the log.
    EXPECT_TRUE(m_manager->RegisterDatabase(first));
    EXPECT_TRUE(m_manager->IsRouting());
    EXPECT_TRUE(TypeTaken());
    EXPECT_EQ(GroupCount(), 1u);
    EXPECT_EQ(Count("Initializing ZubNet message routing"), 1u);

    EXPECT_TRUE(m_manager->RegisterDatabase(second));
    // Registering the same database again succeeds and changes nothing; the initialisation text
    // and the group are still counted once.
    EXPECT_TRUE(m_manager->RegisterDatabase(second));
    EXPECT_EQ(Count("Initializing ZubNet message routing"), 1u);
    EXPECT_EQ(GroupCount(), 1u);
    EXPECT_EQ(m_manager->GetDatabase(9).get(), second.get());

    // Routing lasts until the last database in the table has gone. Removing 9 leaves 7 there, a
    // second removal of 9 is refused, and removing 7 ends routing. The local database unregisters
    // with success although it was never in the table.
    EXPECT_TRUE(m_manager->UnregisterDatabase(second));
    EXPECT_TRUE(m_manager->IsRouting());
    EXPECT_FALSE(m_manager->UnregisterDatabase(second));
    EXPECT_TRUE(m_manager->UnregisterDatabase(local));
    EXPECT_TRUE(m_manager->UnregisterDatabase(first));
    EXPECT_FALSE(m_manager->IsRouting());
    EXPECT_FALSE(TypeTaken());
    EXPECT_EQ(GroupCount(), 0u);
    EXPECT_EQ(Count("Terminating Comm message routing"), 1u);

    EXPECT_FALSE(m_manager->RegisterDatabase(DatabaseRef()));
    EXPECT_FALSE(m_manager->UnregisterDatabase(DatabaseRef()));
    EXPECT_EQ(Count("Null database register"), 1u);
    EXPECT_EQ(Count("Null database unregister"), 1u);
}

TEST_F(DatabaseManagerTest, ADatabaseNobodyElseHoldsIsReplacedAndAHeldOneIsNot)
{
    // The test's own reference is what protects this database: with the table's it makes two
    // holders, and a rival with the same id is refused.
    DatabaseRef held(new testsupport::MemoryDatabase(7, false));
    ASSERT_TRUE(m_manager->RegisterDatabase(held));
    DatabaseRef rival(new testsupport::MemoryDatabase(7, true));
    EXPECT_FALSE(m_manager->RegisterDatabase(rival));
    // The two spaces surround the place of the database's name, which is empty here.
    EXPECT_EQ(Count("Registration of  database failed"), 1u);
    EXPECT_EQ(m_manager->GetDatabase(7).get(), held.get());

    // Kept for its address only. Once held is cleared the table is the sole holder, so the
    // replacement may destroy the object and old must not be dereferenced afterwards.
    Database* old = held.get();
    held = nullptr;
    EXPECT_TRUE(m_manager->RegisterDatabase(rival));
    EXPECT_EQ(Count("Replacing old  database with new  database"), 1u);
    EXPECT_EQ(m_manager->GetDatabase(7).get(), rival.get());
    EXPECT_NE(m_manager->GetDatabase(7).get(), old);
    // A replacement leaves routing as it was.
    EXPECT_TRUE(m_manager->IsRouting());
    EXPECT_EQ(Count("Initializing ZubNet message routing"), 1u);
    EXPECT_EQ(GroupCount(), 1u);

    // A database with a parent of its own replaces nothing, even one that
    // only the table holds.
    DatabaseRef adopted(new testsupport::MemoryDatabase(7, false));
    qor::counted_ref<DatabaseManager> other(new DatabaseManager(m_lan));
    ASSERT_TRUE(other->RegisterService(adopted));
    // With rival cleared, only the table holds the registered database, so the refusal that
    // follows is due to the parent that adopted already has.
    Database* registered = rival.get();
    rival = nullptr;
    EXPECT_FALSE(m_manager->RegisterDatabase(adopted));
    EXPECT_EQ(m_manager->GetDatabase(7).get(), registered);
    other->UnregisterServices();
}

TEST_F(DatabaseManagerTest, OnlyDatabasesAreFoundAsDatabases)
{
    struct Plain : Comm::Service {
        Plain() : Service(4, L"Plain", nullptr) {}
        bool Initialize(Task::Progress&) override { return true; }
        bool Finalize(Task::Progress&) override { return true; }
    };
    // The general registration takes any service, so the table can hold entries that are not
    // databases. GetDatabase answers for such an entry as it does for the unused id 5, with an
    // empty reference.
    ASSERT_TRUE(m_manager->RegisterService(Comm::ServiceRef(new Plain)));
    EXPECT_TRUE(m_manager->GetService(4));
    EXPECT_FALSE(m_manager->GetDatabase(4));
    EXPECT_FALSE(m_manager->GetDatabase(5));
    m_manager->UnregisterServices();
}

TEST_F(DatabaseManagerTest, EveryRequestStartsWithTheManagersHeader)
{
    DatabaseRef database(new testsupport::MemoryDatabase(7, false));
    ASSERT_TRUE(m_manager->RegisterDatabase(database));
    testsupport::ByteStream sender;
    // The framework's GUID is serialised at run time, since its value cannot be written into the
    // expectation.
    Gut::operator<<(sender, ZubNet::GetGuid());
    Bytes const guid = sender.Bytes();

    testsupport::ByteStream out;
    // The array manager is service 10 of its database.
    database->GetArrayManager().Header(out);
    Bytes expected = {0x97, 0x01};
    expected.insert(expected.end(), guid.begin(), guid.end());
    // Six bytes for each service below the manager, ending in its id: 7 for the database, then 10
    // for the array manager.
    Bytes const path = {0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 10};
    expected.insert(expected.end(), path.begin(), path.end());
    EXPECT_EQ(out.Bytes(), expected);

    testsupport::ByteStream bare;
    m_manager->Header(bare);
    // The manager's own header stops before the path: 2 bytes of type and 14 of GUID make the 16.
    EXPECT_EQ(bare.Bytes(), Bytes(expected.begin(), expected.begin() + 16));
    m_manager->Shutdown();
}

TEST_F(DatabaseManagerTest, ShutdownFinalizesEveryDatabaseHighestFirstAndEndsRouting)
{
    // Declared before the databases that point to it, so that it outlives them.
    std::vector<std::string> journal;
    DatabaseRef low(new Recorded(3, &journal));
    DatabaseRef high(new Recorded(8, &journal));
    ASSERT_TRUE(m_manager->RegisterDatabase(low));
    ASSERT_TRUE(m_manager->RegisterDatabase(high));
    m_manager->Shutdown();
    EXPECT_EQ(journal, (std::vector<std::string>{"fin 8", "fin 3"}));
    EXPECT_EQ(m_manager->ServiceCount(), 0u);
    EXPECT_FALSE(m_manager->IsRouting());
    EXPECT_FALSE(TypeTaken());
    // The test still holds the database, but the shutdown has detached it from the manager.
    EXPECT_FALSE(low->GetParent());
}

TEST_F(DatabaseManagerTest, ATypeTakenByAnotherHandlerIsAnErrorAndStaysTheirs)
{
    OtherHandler other;
    ASSERT_TRUE(m_lan.GetServer().Register(DatabaseType, other));
    DatabaseRef database(new testsupport::MemoryDatabase(7, false));
    // Registration reports success even though the type is taken; the failure shows only in the
    // log.
    EXPECT_TRUE(m_manager->RegisterDatabase(database));
    EXPECT_EQ(Count("Message type 0x9701 could not be registered"), 1u);
    // Ending routing must not unregister a type that the manager never got, or the other handler
    // would lose its messages.
    EXPECT_TRUE(m_manager->UnregisterDatabase(database));
    // The other handler still has it.
    EXPECT_TRUE(TypeTaken());
    EXPECT_TRUE(m_lan.GetServer().Unregister(DatabaseType));
}

// On a running framework: the group the session port gives, and a group
// that cannot be joined because the socket holds all the memberships the
// system allows.
class DatabaseManagerLanTest : public DatabaseManagerTest {
protected:
    void SetUp() override
    {
        // An empty string means success. The skip leaves SetUp before the framework is
        // initialised, but TearDown still runs, so both shutdowns there have to cope with that
        // state.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        ASSERT_TRUE(m_lan.Initialize(6600));
    }
    void TearDown() override
    {
        // The manager goes first, while the framework whose server and listener it uses is still
        // up.
        m_manager->Shutdown();
        m_lan.Shutdown();
    }
};

TEST_F(DatabaseManagerLanTest, TheGroupLiesOneAboveTheSessionsBase)
{
    EXPECT_EQ(m_manager->GetMulticastIp(), 0xEF19C801u);
    EXPECT_EQ(m_manager->GetMulticastGroup(), Net::Address(0xEF19C801u, 6600));
    DatabaseRef database(new testsupport::MemoryDatabase(7, false));
    ASSERT_TRUE(m_manager->RegisterDatabase(database));
    EXPECT_EQ(GroupCount(), 1u);
    EXPECT_EQ(Count("could not be joined"), 0u);
}

TEST_F(DatabaseManagerLanTest, AGroupThatCannotBeJoinedIsAnError)
{
    ZubNet::UdpListener& listener = m_lan.GetUdpListener();
    std::size_t const before = listener.GetGroups().size();
    std::vector<Net::HostIp> joined;
    for (Net::HostIp group = 0xEF0A0001; group < 0xEF0A0200 && listener.JoinGroup(group); ++group)
        joined.push_back(group);
    // All 511 joined would mean that no limit was reached and the refusal below could not be
    // provoked.
    ASSERT_LT(joined.size(), 0x1FFu) << "the system took every membership";
    DatabaseRef database(new testsupport::MemoryDatabase(7, false));
    EXPECT_TRUE(m_manager->RegisterDatabase(database));
    EXPECT_EQ(Count("The database multicast group 239.25.200.1 could not be joined"), 1u);
    EXPECT_EQ(GroupCount(), 0u);
    EXPECT_TRUE(m_manager->UnregisterDatabase(database));
    // Unregistering leaves no group that was not joined: the listener has what it had before plus
    // the groups joined here.
    EXPECT_EQ(listener.GetGroups().size(), before + joined.size());
    for (Net::HostIp group : joined)
        listener.LeaveGroup(group);
}

// At exit the process's manager finalizes its databases before the LAN
// framework of the process shuts down, which was made before it.
TEST(DatabaseManagerExitTest, DatabasesAreFinalizedBeforeTheFrameworkGoes)
{
    // A fresh process: a forked one inherits the heap in the middle of other threads' work.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child runs this test from its beginning, so this line creates
    // the manager there too, before the statement below names the framework.
    EXPECT_EQ(DatabaseManager::Get(), DatabaseManager::Get());
    // The exit runs the process's static cleanup, from which both lines come. The pattern wants
    // them next to each other and in this order, and the code to be 0.
    EXPECT_EXIT(
        {
            struct Noisy : testsupport::MemoryDatabase {
                Noisy() : MemoryDatabase(5, false) {}
                bool Finalize(Task::Progress& progress) override
                {
                    std::fprintf(stderr, "database finalized\n");
                    return Database::Finalize(progress);
                }
            };
            ZubNet::Get()->GetServices().Add(
                {"Marker", [] { return true; }, [](bool) { std::fprintf(stderr, "lan down\n"); }});
            DatabaseManager::Get()->RegisterDatabase(DatabaseRef(new Noisy));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "database finalized\nlan down");
}

TEST(DatabaseManagerExitTest, TheFirstCallsFromManyThreadsMakeOneManager)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A new process is needed because an earlier Get in this one would leave no first call to race
    // for. Each thread writes only its own element, and all are joined before the comparison; exit
    // code 0 means eight equal pointers that are not null.
    EXPECT_EXIT(
        {
            std::vector<DatabaseManager*> seen(8);
            std::vector<std::thread> threads;
            for (std::size_t i = 0; i < seen.size(); ++i)
                threads.emplace_back([&seen, i] { seen[i] = DatabaseManager::Get(); });
            for (std::thread& t : threads)
                t.join();
            bool const one = std::all_of(seen.begin(), seen.end(), [&](DatabaseManager* m) { return m == seen[0]; });
            std::exit(one && seen[0] ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
