// What this node's database sends its servers, on the process's LAN
// framework in a network namespace of the test's own: the subscription
// requests of a client and its commits to the active server, a backup's copy
// of the table and the active server's updates of its backups. The other
// server is a node of the test that serves each request by hand from its own
// loopback address.

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/database/comm_subscription.h"
#include "system/comm/database/comm_subscription_manager.h"
#include "system/comm/object/tests/CommTestObjects.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace commtest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Comm::Subscription;
using Ref = Comm::ObjectRef<Comm::Object>;
using testsupport::Concat;
using testsupport::RawTcpPeer;

constexpr std::uint16_t SubscriptionPort = 6680;
constexpr Net::HostIp ServerIp = 0x7F000002;
constexpr unsigned int SubscriptionCues = 17;
Gut::Guid const Other(3, 1, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 3, 1}));
Gut::Guid const SubscriptionClient(3, 10,
                                   Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 3, 10}));

Bytes SubscribedIds(Subscription const& ids)
{
    testsupport::ByteStream out;
    Comm::operator<<(out, ids);
    return out.Bytes();
}

Bytes SubscriptionGuidBytes(Gut::Guid const& guid)
{
    testsupport::ByteStream out;
    out << guid;
    return out.Bytes();
}

// The frame of a request from this node to database 7's subscription manager.
Bytes ToSubscriptions(std::uint8_t command, Bytes const& body = {})
{
    testsupport::ByteStream out;
    ZubNet::Message::operator<<(out, ZubNet::Message::Header(Comm::DatabaseManager::MessageType, ZubNet::GetGuid()));
    return Concat({out.Bytes(), {0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 1, 0, command}, body});
}

// The other server: it takes one connection per request, reads the request
// and answers with the frame it was given.
class HandServer {
public:
    HandServer() : m_listening(8, Net::Address(ServerIp, 0))
    {
        m_peer.emplace(Other, ServerIp, SubscriptionPort, m_listening.Address().GetHostPort());
        EXPECT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), *m_peer));
    }

    // Once more, so that the node keeps it while a test runs longer than its expiry.
    void Announce() { m_peer->Announce(); }

    std::future<std::optional<Bytes>> Serve(Bytes answer)
    {
        return std::async(std::launch::async, [this, answer]() -> std::optional<Bytes> {
            // On the connection of the last request, or on a new one.
            for (int tries = 0; tries < 25; ++tries) {
                if (Net::Socket fresh = m_listening.Accept(100); fresh.IsValid())
                    m_connection = std::move(fresh);
                if (!m_connection.IsValid())
                    continue;
                if (std::optional<Bytes> request = RawTcpPeer::ReadFrame(m_connection, 100)) {
                    RawTcpPeer::SendFrame(m_connection, answer);
                    return request;
                }
            }
            return std::nullopt;
        });
    }

private:
    RawTcpPeer m_listening;
    std::optional<testsupport::FakePeer> m_peer;
    Net::Socket m_connection;
};

class SubscriptionLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_application.SetNodeIndex(1);
        ASSERT_TRUE(ZubNet::Get()->Initialize(SubscriptionPort));
        m_server.emplace();
    }
    void TearDown() override
    {
        // Gone first, so that a client's last Unsubscribe is refused at once.
        m_server.reset();
        Comm::DatabaseManager::Get()->Shutdown();
        ZubNet::Get()->Shutdown();
    }

    // Database 7 of this node, with the other server under the cluster id, if any.
    qor::counted_ref<testsupport::MemoryDatabase> Make(bool server, std::optional<std::uint32_t> otherCluster)
    {
        qor::counted_ref<testsupport::MemoryDatabase> database(new testsupport::MemoryDatabase(7, server));
        database->RegisterSchema(Comm::SchemaRef(new Comm::Schema(SubscriptionCues, L"Cues")));
        database->stored[SubscriptionCues] = {{1, Ref(Stamped(1, 10, 1))}};
        if (!otherCluster)
            return database;
        Comm::StateManager::ServerState other;
        other.guid = Other;
        other.instanceId = 9;
        database->GetStateManager().RecordServer(*otherCluster, other);
        return database;
    }
    Comm::SubscriptionManager& Subscriptions(Comm::Database const& database) const
    {
        return database.GetArrayManager().GetSubscriptionManager();
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"node"};
    std::optional<HandServer> m_server;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"SubscriptionLanTest"};
};

TEST_F(SubscriptionLanTest, AClientSubscribesAndUnsubscribesAtTheActiveServer)
{
    auto const client = Make(false, 0);
    ASSERT_TRUE(client->InitStateManager());
    struct Case {
        char const* name;
        bool subscribe;
        Subscription ids;
        Bytes answer;
        bool result;
    };
    Case const cases[] = {
        {"subscribe", true, {17, 2}, {0, 0}, true},
        {"a subscription the server could not read", true, {4}, {0, 4}, false},
        {"unsubscribe", false, {2}, {0, 0}, true},
        {"unsubscribe nothing", false, {}, {0, 0}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto served = m_server->Serve(c.answer);
        Comm::SubscriptionManager& subscriptions = Subscriptions(*client);
        EXPECT_EQ(c.subscribe ? subscriptions.SendSubscribe(c.ids) : subscriptions.SendUnsubscribe(c.ids), c.result);
        EXPECT_EQ(served.get(), ToSubscriptions(c.subscribe ? 1 : 2, SubscribedIds(c.ids)));
    }
}

// Closed or destroyed, a client unsubscribes from every array of its database.
TEST_F(SubscriptionLanTest, AClientThatGoesUnsubscribesFromEveryArray)
{
    for (bool const destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "closed");
        auto client = Make(false, 0);
        client->RegisterSchema(Comm::SchemaRef(new Comm::Schema(3, L"Pages")));
        ASSERT_TRUE(client->InitStateManager());
        ASSERT_TRUE(client->Initialize(Task::NullProgress));
        auto served = m_server->Serve({0, 0});
        if (!destroyed) {
            client->Close(Task::NullProgress);
            EXPECT_EQ(served.get(), ToSubscriptions(2, SubscribedIds({3, SubscriptionCues})));
            Comm::DatabaseManager::Get()->UnregisterDatabase(client);
            continue;
        }
        // Out of the manager's table its requests start at the database itself.
        Comm::DatabaseManager::Get()->UnregisterDatabase(client);
        client = nullptr;
        std::optional<Bytes> const request = served.get();
        Bytes const tail = Concat({{0, 2}, SubscribedIds({3, SubscriptionCues})});
        ASSERT_TRUE(request && request->size() >= tail.size());
        EXPECT_EQ(Bytes(request->end() - static_cast<std::ptrdiff_t>(tail.size()), request->end()), tail);
    }
}

// The committing client's arrays change only once the active server took the change set.
TEST_F(SubscriptionLanTest, ACommittingClientAppliesItsChangeOnlyWhenTheServerTookIt)
{
    auto const client = Make(false, 0);
    ASSERT_TRUE(client->InitStateManager());
    ASSERT_TRUE(client->Initialize(Task::NullProgress));
    Comm::ArrayRef const cues = client->GetArray(SubscriptionCues);
    struct Case {
        char const* name;
        Bytes answer;
        bool committed;
        std::uint32_t version;
    };
    Case const cases[] = {
        {"refused", {0, 7}, false, 1},
        {"taken", {0, 0}, true, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto served = m_server->Serve(c.answer);
        Comm::EditSession session(*client);
        Ref changed = cues->GetObject(1, throw_on);
        changed.clone();
        ASSERT_TRUE(session.UpdateObject(SubscriptionCues, 1, changed, throw_on));
        EXPECT_EQ(session.Commit(throw_off, Task::NullProgress), c.committed);
        std::optional<Bytes> const request = served.get();
        ASSERT_TRUE(request);
        // The change set goes one version on.
        testsupport::ByteStream in(Bytes(request->begin() + 30, request->end()));
        Comm::SchemaObjectMap sent;
        in >> sent;
        EXPECT_EQ(MapText(sent), "Array 17, Objects: 1:10:2");
        EXPECT_EQ(static_cast<std::uint32_t>(cues->GetObject(1, throw_on)->GetVersion()), c.version);
    }
}

TEST_F(SubscriptionLanTest, ABackupCopiesTheActiveServersTableWhenItStarts)
{
    Bytes const table = Concat({{0, 0},
                                SubscriptionGuidBytes(SubscriptionClient),
                                SubscribedIds({3, 17}),
                                SubscriptionGuidBytes(Gut::Guid())});
    struct Case {
        char const* name;
        Bytes answer;
        bool started;
        Subscription copied;
    };
    Case const cases[] = {
        {"a table", table, true, {3, 17}},
        {"an empty table", Concat({{0, 0}, SubscriptionGuidBytes(Gut::Guid())}), true, {}},
        {"a table cut short keeps what came whole", Bytes(table.begin(), table.end() - 3), false, {3, 17}},
        {"refused", {0, 7}, false, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_server->Announce();
        auto const backup = Make(true, 0);
        ASSERT_TRUE(backup->InitStateManager());
        ASSERT_FALSE(backup->IsActiveServer());
        auto served = m_server->Serve(c.answer);
        EXPECT_EQ(backup->Initialize(Task::NullProgress), c.started);
        EXPECT_EQ(served.get(), ToSubscriptions(3));
        EXPECT_EQ(Subscriptions(*backup).GetSubscription(SubscriptionClient), c.copied);
        Comm::DatabaseManager::Get()->UnregisterDatabase(backup);
    }
}

TEST_F(SubscriptionLanTest, TheActiveServerMirrorsEachChangeOfASetToItsBackups)
{
    auto const active = Make(true, std::nullopt);
    ASSERT_TRUE(active->InitStateManager());
    ASSERT_TRUE(active->Initialize(Task::NullProgress));
    // The backup of its instance, known once it advertised.
    Comm::StateManager::ServerState backup;
    backup.guid = Other;
    backup.instanceId = active->GetStateManager().GetInstanceId();
    active->GetStateManager().RecordServer(1, backup);
    ASSERT_TRUE(active->IsActiveServer());

    auto served = m_server->Serve({0, 0});
    EXPECT_TRUE(Subscriptions(*active).AddSubscription(SubscriptionClient, {17, 3}));
    EXPECT_EQ(served.get(),
              ToSubscriptions(4, Concat({SubscriptionGuidBytes(SubscriptionClient), SubscribedIds({3, 17})})));
    // An answer the backup could not read changes nothing here.
    served = m_server->Serve({0, 6});
    EXPECT_TRUE(Subscriptions(*active).AddSubscription(SubscriptionClient, {4}));
    EXPECT_EQ(served.get(),
              ToSubscriptions(4, Concat({SubscriptionGuidBytes(SubscriptionClient), SubscribedIds({3, 4, 17})})));
    EXPECT_EQ(Subscriptions(*active).GetSubscription(SubscriptionClient), (Subscription{3, 4, 17}));
}

} // namespace
} // namespace commtest
