// Who may change what this node holds, on the process's LAN framework in a
// network namespace of the test's own. Fake peers, each validated by its
// announcement and speaking from its own loopback address, send raw requests
// over TCP and UDP to a client and to a backup server of this node. Their
// table knows the active server, a backup and a server of another instance;
// the fourth peer is a client. A subscription Sync is answered only to
// usable servers of the instance, an Update or a push only to the active
// server; every other sender is answered 7 with a Warning, and nothing changes.

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/database/comm_subscription.h"
#include "system/comm/database/comm_subscription_manager.h"
#include "system/comm/object/tests/CommTestObjects.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace commtest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Ref = Comm::ObjectRef<Comm::Object>;
using testsupport::Concat;
using testsupport::RawTcpPeer;

constexpr std::uint16_t RolePort = 6690;
constexpr unsigned int RoleCues = 17;
constexpr std::uint32_t Instance = 9;

Gut::Guid Peer(Gut::NodeType type, std::uint8_t index)
{
    return Gut::Guid(type, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 9, index}));
}

// The active server, a backup, a server of another instance, a client; each
// at 127.0.0.<index>.
Gut::Guid const Active = Peer(2, 2);
Gut::Guid const Backup = Peer(2, 3);
Gut::Guid const Foreign = Peer(2, 4);
Gut::Guid const Client = Peer(3, 5);

Bytes RoleFrame(Gut::Guid const& sender, Bytes const& rest)
{
    testsupport::ByteStream out;
    ZubNet::Message::operator<<(out, ZubNet::Message::Header(Comm::DatabaseManager::MessageType, sender));
    return Concat({out.Bytes(), rest});
}

Bytes GuidBytes(Gut::Guid const& guid)
{
    testsupport::ByteStream out;
    out << guid;
    return out.Bytes();
}

// Database 7's subscription manager and array manager, then the command.
Bytes const Subscriptions = {0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 1};
Bytes const Arrays = {0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 10};

Bytes Sync()
{
    return Concat({Subscriptions, {0, 3}});
}

// The client's subscription is Cues.
Bytes Update()
{
    testsupport::ByteStream ids;
    Comm::operator<<(ids, Comm::Subscription{RoleCues});
    return Concat({Subscriptions, {0, 4}, GuidBytes(Client), ids.Bytes()});
}

// A new Cues object under the id, at its first version.
Bytes Push(Comm::ObjectId id)
{
    testsupport::ByteStream map;
    map << Comm::SchemaObjectMap{{RoleCues, {{id, Ref(Stamped(1, 10 + id, 1))}}}};
    return Concat({Arrays, {0, 3}, map.Bytes()});
}

// The state manager's Shutdown, as a server that leaves says it.
Bytes Shutdown()
{
    return {0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 3};
}

class RoleLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        m_application.SetNodeIndex(1);
        ASSERT_TRUE(ZubNet::Get()->Initialize(RolePort));
        for (Gut::Guid const& guid : {Active, Backup, Foreign, Client}) {
            testsupport::FakePeer& peer =
                m_peers.try_emplace(guid, guid, 0x7F000000u + guid.GetNodeIndex(), RolePort).first->second;
            ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), peer));
        }
        m_node = testsupport::OwnTcpAddress(*ZubNet::Get());
        ASSERT_NE(m_node.GetHostPort(), 0);
    }
    void TearDown() override
    {
        Drop();
        Comm::DatabaseManager::Get()->Shutdown();
        ZubNet::Get()->Shutdown();
    }

    // Database 7 of this node, a client or a backup, with the three servers in its table.
    void Make(bool server)
    {
        m_database = new testsupport::MemoryDatabase(7, server);
        Comm::SchemaRef const cues(new Comm::Schema(RoleCues, L"Cues"));
        m_database->RegisterSchema(cues);
        ASSERT_TRUE(m_database->GetArrayManager().CreateArray(cues, Task::NullProgress));
        struct Known {
            std::uint32_t cluster;
            Gut::Guid guid;
            std::uint32_t instance;
        };
        for (Known const& known : {Known{0, Active, Instance}, Known{1, Backup, Instance}, Known{2, Foreign, 5}}) {
            Comm::StateManager::ServerState state;
            state.guid = known.guid;
            state.instanceId = known.instance;
            m_database->GetStateManager().RecordServer(known.cluster, state);
        }
        ASSERT_TRUE(m_database->InitStateManager());
        ASSERT_EQ(m_database->GetServerId(), Active);
    }

    // Out of the manager's table at once: a request's thread may still hold
    // it, which would keep the next database 7 from taking its place.
    void Drop()
    {
        if (!m_database)
            return;
        m_database->Finalize(Task::NullProgress);
        Comm::DatabaseManager::Get()->UnregisterDatabase(m_database);
        m_database = nullptr;
    }

    // The request over TCP from the peer's own address, and the reply.
    Bytes OverTcp(Gut::Guid const& sender, Bytes const& rest)
    {
        KeepKnown();
        Net::Socket connection = m_peers.at(sender).Connect(m_node);
        if (!RawTcpPeer::SendFrame(connection, RoleFrame(sender, rest)))
            return {};
        return RawTcpPeer::ReadFrame(connection, 5000).value_or(Bytes{});
    }
    // The same by datagram to the database group; the reply comes by datagram.
    Bytes OverUdp(Gut::Guid const& sender, Bytes const& rest)
    {
        KeepKnown();
        testsupport::FakePeer& peer = m_peers.at(sender);
        peer.SendTo(RoleFrame(sender, rest), Comm::DatabaseManager::Get()->GetMulticastGroup());
        // Passing over the node's announcements and requests to the peer.
        for (int i = 0; i < 20; ++i) {
            std::optional<Bytes> const reply = peer.Receive();
            if (!reply)
                return {};
            if (reply->empty() || ((*reply)[0] != 0x95 && (*reply)[0] != 0x97))
                return *reply;
        }
        return {};
    }
    // Announced on, so that the LAN never expires a peer meanwhile.
    void KeepKnown()
    {
        for (auto& [guid, peer] : m_peers)
            peer.Announce();
    }

    std::size_t Refusals(Gut::Guid const& sender) const
    {
        std::string const name = sender.GetTextName(true).c_str();
        std::size_t count = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            if (record.severity == Os::Log::Warning && record.text.find("Refused ") == 0 &&
                record.text.find(name) != std::string::npos)
                ++count;
        return count;
    }
    bool Holds(Comm::ObjectId id) const
    {
        return static_cast<bool>(m_database->GetArray(RoleCues)->GetObject(id, throw_off));
    }
    Comm::Subscription Subscribed() const
    {
        return m_database->GetArrayManager().GetSubscriptionManager().GetSubscription(Client);
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"node"};
    std::map<Gut::Guid, testsupport::FakePeer> m_peers;
    Net::Address m_node;
    qor::counted_ref<testsupport::MemoryDatabase> m_database;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"RoleLanTest"};
};

TEST_F(RoleLanTest, EachCommandAnswersOnlyTheServersItIsKeptFor)
{
    Bytes const refused = {0, 7};
    Bytes const clientDatabase = {0, 1};
    Bytes const saved = {0, 0};
    // An empty table: the end guid after the code.
    Bytes const table = Concat({{0, 0}, GuidBytes(Gut::Guid())});
    enum Command {
        SyncTable,
        UpdateTable,
        PushObject
    };
    struct Case {
        char const* name;
        Command command;
        Gut::Guid sender;
        bool udp;
        Bytes onClient;
        Bytes onBackup;
    };
    Case const cases[] = {
        {"a sync from the active server", SyncTable, Active, false, clientDatabase, table},
        {"a sync from a backup", SyncTable, Backup, false, clientDatabase, table},
        {"a sync from another instance", SyncTable, Foreign, false, refused, refused},
        {"a sync from a client", SyncTable, Client, false, refused, refused},
        {"a sync by datagram from a client", SyncTable, Client, true, refused, refused},
        {"an update from a backup", UpdateTable, Backup, false, refused, refused},
        {"an update from another instance", UpdateTable, Foreign, false, refused, refused},
        {"an update from a client", UpdateTable, Client, false, refused, refused},
        {"an update by datagram from a backup", UpdateTable, Backup, true, refused, refused},
        {"an update from the active server", UpdateTable, Active, false, clientDatabase, saved},
        {"a push from a backup", PushObject, Backup, false, refused, refused},
        {"a push from another instance", PushObject, Foreign, false, refused, refused},
        {"a push from a client", PushObject, Client, false, refused, refused},
        {"a push by datagram from a client", PushObject, Client, true, refused, refused},
        {"a push from the active server", PushObject, Active, false, saved, saved},
    };
    for (bool const server : {false, true}) {
        SCOPED_TRACE(server ? "on a backup" : "on a client");
        Make(server);
        Comm::ObjectId pushed = 0;
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            m_log->Clear();
            Bytes const request = c.command == SyncTable     ? Sync()
                                  : c.command == UpdateTable ? Update()
                                                             : Push(++pushed);
            Bytes const want = server ? c.onBackup : c.onClient;
            EXPECT_EQ(c.udp ? OverUdp(c.sender, request) : OverTcp(c.sender, request), want);
            bool const refusal = want == refused;
            EXPECT_EQ(Refusals(c.sender), refusal ? 1u : 0u);
            if (c.command == PushObject) {
                EXPECT_EQ(Holds(pushed), !refusal);
            }
            if (c.command == UpdateTable) {
                EXPECT_EQ(Subscribed(), server && !refusal ? Comm::Subscription{RoleCues} : Comm::Subscription{});
            }
        }
        Drop();
    }
}

// The roles follow the table: once the active server says it shuts down,
// the backup is the active server, and its pushes are taken in place of the
// old one's.
TEST_F(RoleLanTest, TheRolesMoveWithTheActiveServer)
{
    Make(false);
    EXPECT_EQ(OverTcp(Backup, Push(1)), (Bytes{0, 7}));
    KeepKnown();
    m_peers.at(Active).SendTo(RoleFrame(Active, Shutdown()), Comm::DatabaseManager::Get()->GetMulticastGroup());
    ASSERT_TRUE(testsupport::Eventually([&] { return m_database->GetServerId() == Backup; }, 3000, 10));
    EXPECT_EQ(OverTcp(Backup, Push(1)), (Bytes{0, 0}));
    EXPECT_EQ(OverTcp(Active, Push(2)), (Bytes{0, 7}));
    EXPECT_TRUE(Holds(1));
    EXPECT_FALSE(Holds(2));
    EXPECT_EQ(Refusals(Active), 1u);
}

} // namespace
} // namespace commtest
