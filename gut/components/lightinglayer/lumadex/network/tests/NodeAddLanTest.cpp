// Node adding over the LAN of a network namespace of the test's own. As a
// client, this node's add manager asks a fake show server, validated by its
// announcement, which answers with the bytes each case gives. As the show
// server, this node hears raw requests from fake peers that announced
// themselves, and from one that never did.

#include "lightinglayer/lumadex/network/lumadex_node_add_manager.h"

#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_state_manager.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lan/FakePeerLanTest.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lumadex::NodeAddRequest;
using Lumadex::PhysicalNode;
using Lumadex::PhysicalNodeArray;
using testsupport::Concat;
using testsupport::RawTcpPeer;

constexpr std::uint16_t Port = 6791;

Gut::Guid Peer(Gut::NodeType type, std::uint8_t index)
{
    return Gut::Guid(type, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 9, index}));
}

// The show server, a console and another console, each at 127.0.0.<index>.
Gut::Guid const Active = Peer(2, 2);
Gut::Guid const Console = Peer(3, 5);
Gut::Guid const Other = Peer(3, 6);

Comm::ObjectRef<PhysicalNode> NodeOf(Gut::Guid const& guid)
{
    Comm::ObjectRef<PhysicalNode> node(new PhysicalNode);
    node->guid = guid;
    return node;
}

// The command and node after the route.
Bytes RequestOf(Comm::ObjectRef<PhysicalNode> const& node)
{
    testsupport::ByteStream out;
    NodeAddRequest::WriteRequest(out, node);
    return out.Bytes();
}

class NodeAddLanTest : public testsupport::FakePeerLanTest {
protected:
    NodeAddLanTest() : FakePeerLanTest(Port, L"node") {}

    void SetUp() override
    {
        FakePeerLanTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AddPeer(Active, 0x7F000002u, true);
        AddPeer(Console, 0x7F000005u);
        AddPeer(Other, 0x7F000006u);
    }
    void TearDown() override
    {
        if (m_database) {
            m_database->Finalize(Task::NullProgress);
            Comm::DatabaseManager::Get()->UnregisterDatabase(m_database);
            m_database = nullptr;
        }
        Comm::DatabaseManager::Get()->Shutdown();
        FakePeerLanTest::TearDown();
    }

    // Database 7 of this node with the physical-node array, whose server is
    // the fake one or this node itself.
    void Make(Gut::Guid const& server)
    {
        m_database = new testsupport::MemoryDatabase(7, server == ZubNet::GetGuid());
        Comm::StateManager::ServerState state;
        state.guid = server;
        state.instanceId = 1;
        m_database->GetStateManager().RecordServer(0, state);
        ASSERT_TRUE(m_database->InitStateManager());
        ASSERT_TRUE(m_database->GetArrayManager().CreateArray(PhysicalNodeArray::GetSchema(), Task::NullProgress));
        ASSERT_EQ(m_database->GetServerId(), server);
    }
    PhysicalNodeArray& Nodes() const
    {
        return static_cast<PhysicalNodeArray&>(*m_database->GetArray(PhysicalNodeArray::ArrayId));
    }
    // The add manager's route after the LAN header.
    Bytes Route() const
    {
        testsupport::ByteStream out;
        Nodes().GetAddManager().Header(out);
        return Bytes(out.Bytes().begin() + ZubNet::Message::HeaderSize, out.Bytes().end());
    }

    // The client's add with the fake server answering `reply` (nothing: it
    // takes no connection); the request it took.
    bool Add(std::optional<Bytes> const& reply, Comm::object_reference& added, Bytes& request)
    {
        for (testsupport::FakePeer& peer : m_peers)
            peer.Announce();
        std::future<Bytes> answered;
        if (reply)
            answered = AnswerOnce(reply);
        Comm::ObjectRef<PhysicalNode> const node = NodeOf(ZubNet::GetGuid());
        bool const ok = Nodes().GetAddManager().AddNode(added, reply ? node : Comm::ObjectRef<PhysicalNode>());
        request = answered.valid() ? answered.get() : Bytes{};
        return ok;
    }

    // A raw request from the peer's own address, and the reply.
    Bytes Request(testsupport::FakePeer& peer, Bytes const& rest)
    {
        Net::Socket connection = FromPeer(peer, Comm::DatabaseManager::MessageType, Concat({Route(), rest}));
        return RawTcpPeer::ReadFrame(connection, 5000).value_or(Bytes{});
    }
    std::vector<Gut::Guid> Guids() const
    {
        Comm::ObjectMap objects;
        Nodes().GetCache(objects);
        std::vector<Gut::Guid> guids;
        for (auto const& [id, object] : objects)
            if (auto const* node = dynamic_cast<PhysicalNode const*>(object.get()))
                guids.push_back(node->guid);
        return guids;
    }

    qor::counted_ref<testsupport::MemoryDatabase> m_database;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"NodeAddLanTest"};
};

TEST_F(NodeAddLanTest, TheClientSendsItsNodeAndWaitsForItsRecordWhichMayNeverCome)
{
    Make(Active);
    Comm::object_reference added;
    Bytes request;
    // The server says it added the record as object 7, which never reaches
    // this node: the add fails after its wait, slow, with the id taken.
    EXPECT_FALSE(Add(Bytes{0, 0, 0, 0, 0, 7, 0, 0, 0, 9}, added, request));
    EXPECT_EQ(added.id, 7u);
    EXPECT_EQ(added.sequence, 9u);
    bool slow = false;
    for (testsupport::LogRecord const& record : m_log->Records())
        slow |= record.severity == Os::Log::Warning && record.text.rfind("Adding the physical node took ", 0) == 0;
    EXPECT_TRUE(slow);

    // The database's message type, this node's guid, the route down from
    // database 7 to service 0 under array 30, command 1 and this node's
    // record.
    testsupport::ByteStream header;
    ZubNet::Message::operator<<(header, ZubNet::Message::Header(Comm::DatabaseManager::MessageType, ZubNet::GetGuid()));
    Bytes const route = Route();
    ASSERT_GE(route.size(), 18u);
    EXPECT_EQ(Bytes(route.begin(), route.begin() + 6), (Bytes{0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(Bytes(route.end() - 12, route.end()), (Bytes{0, 0, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0}));
    ASSERT_GT(request.size(), header.Bytes().size() + route.size());
    EXPECT_EQ(Bytes(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(header.Bytes().size())),
              header.Bytes());
    Bytes const rest(request.begin() + static_cast<std::ptrdiff_t>(header.Bytes().size() + route.size()),
                     request.end());
    ASSERT_GT(rest.size(), 6u);
    EXPECT_EQ(Bytes(rest.begin(), rest.begin() + 2), (Bytes{0, 1}));
    testsupport::ByteStream in(Bytes(rest.begin() + 2, rest.end()));
    Comm::ObjectRef<PhysicalNode> const sent = NodeAddRequest::ReadNode(in);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->guid, ZubNet::GetGuid());
}

TEST_F(NodeAddLanTest, EveryOtherReplyAndANullNodeFailTheAdd)
{
    Make(Active);
    struct Case {
        char const* name;
        std::optional<Bytes> reply;
    } const cases[] = {
        {"no valid node", Bytes{0, 1}},
        {"another guid", Bytes{0, 2}},
        {"the server failed", Bytes{0, 3}},
        {"an added reply cut short", Bytes{0, 0, 0, 0, 0, 7}},
        {"a null node, never sent", std::nullopt},
    };
    for (Case const& c : cases) {
        Comm::object_reference added;
        Bytes request;
        EXPECT_FALSE(Add(c.reply, added, request)) << c.name;
        EXPECT_EQ(added.id, Comm::invalid_object_id) << c.name;
    }
    // The null node reached nobody.
    EXPECT_FALSE(m_listener->Accept(100).IsValid());
}

TEST_F(NodeAddLanTest, TheServerAddsOnlyAValidatedSendersOwnRecord)
{
    Make(ZubNet::GetGuid());
    testsupport::FakePeer& console = m_peers[1];
    // Its own record: added, the reply carrying its id and second word.
    Bytes const reply = Request(console, RequestOf(NodeOf(Console)));
    ASSERT_EQ(reply.size(), 10u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 2), (Bytes{0, 0}));
    EXPECT_EQ(Guids(), std::vector<Gut::Guid>{Console});

    // Another program's record: 2 alone, nothing changed.
    EXPECT_EQ(Request(console, RequestOf(NodeOf(Other))), (Bytes{0, 2}));
    EXPECT_EQ(Guids(), std::vector<Gut::Guid>{Console});

    // A sender that never announced itself is never heard.
    testsupport::FakePeer stranger(Peer(3, 9), 0x7F000009u, Port);
    Net::Socket connection =
        stranger.SendMessage(testsupport::OwnTcpAddress(*ZubNet::Get()), Comm::DatabaseManager::MessageType,
                             Concat({Route(), RequestOf(NodeOf(Peer(3, 9)))}));
    EXPECT_FALSE(RawTcpPeer::ReadFrame(connection, 1000));
    EXPECT_EQ(Guids(), std::vector<Gut::Guid>{Console});
}

TEST_F(NodeAddLanTest, TheServersOwnNodeIsAddedHereAndASecondAddReplacesIt)
{
    Make(ZubNet::GetGuid());
    Comm::object_reference first;
    ASSERT_TRUE(Nodes().GetAddManager().AddNode(first, NodeOf(ZubNet::GetGuid())));
    Comm::object_reference second;
    ASSERT_TRUE(Nodes().GetAddManager().AddNode(second, NodeOf(ZubNet::GetGuid())));
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(Guids(), std::vector<Gut::Guid>{ZubNet::GetGuid()});
    EXPECT_TRUE(Nodes().GetObject(second.id, throw_off));
}

} // namespace
