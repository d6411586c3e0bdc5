// Play messages on a real LAN framework in a network namespace of the test's
// own: by multicast to the play group, where another node's socket and this
// node's own pipe hear them, and reliably over TCP to fake nodes of the
// listed types, all listening on one port at addresses of their own, so
// that the order of their connections is the order of the send.

#include "playback/ferrel/playmessage_pipe.h"

#include "system/net/address.h"
#include "system/net/socket.h"
#include "system/xtti/archive.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RawTcpPeer.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t Port = 6684;
constexpr std::uint16_t NodeTcpPort = 6694;
constexpr std::uint16_t DeadTcpPort = 6695;
constexpr Net::HostIp Group = ZubNet::Framework::MulticastBase(Port) + PlayMessage::GroupOffset;

pb::ObjectId const PlayPipePlayback(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{1, 2, 3, 4, 5, 6}), 7);

// One fake node: its type, its address, and how it answers.
struct Node {
    char const* name;
    unsigned int type;
    unsigned int index;
    Net::HostIp ip; // 0: this node's own address
    bool dead = false;
    bool otherVersion = false;
};

// The bytes as this node sends them: the LAN header, then the message.
Bytes LanMessage(PlayMessage const& message)
{
    testsupport::ByteStream out;
    out << ZubNet::Message::Header(PlayMessage::MessageType);
    xtti::save_object(out, &message, message.GetTypeCode_private(), PlayMessage::TypeCode);
    return out.Bytes();
}

class PlayPipeLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        ASSERT_TRUE(ZubNet::Get()->Initialize(Port));
        m_ownIp = ZubNet::Get()->GetAdapter().GetCurrentAdapter().GetAddress();
        ASSERT_NE(m_ownIp, 0u);
    }
    void TearDown() override { ZubNet::Get()->Shutdown(); }

    Gut::Guid GuidOf(Node const& node) const
    {
        return Gut::Guid(node.type, node.index,
                         Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, std::uint8_t(node.type),
                                                                           std::uint8_t(node.index), 1}));
    }
    Net::HostIp IpOf(Node const& node) const { return node.ip ? node.ip : m_ownIp; }

    // Every node announced and known, all but the dead ones listening on
    // one port.
    void StartNodes(std::vector<Node> const& nodes)
    {
        m_nodes = nodes;
        m_listening.emplace(64, Net::Address(Net::HostIp(0), Net::HostPort(NodeTcpPort)));
        for (Node const& node : nodes) {
            auto peer = std::make_unique<testsupport::FakePeer>(GuidOf(node), IpOf(node), Port,
                                                                node.dead ? DeadTcpPort : NodeTcpPort);
            if (node.otherVersion) {
                software_id other = ZubNet::GetVersion();
                other.build = static_cast<std::uint16_t>(other.build + 1);
                ASSERT_TRUE(testsupport::Eventually(
                    [&] {
                        peer->Announce(other);
                        return ZubNet::Get()
                            ->GetAttributesManager()
                            .GetAttributes(GuidOf(node), false)
                            .GetGuid()
                            .IsValid();
                    },
                    3000, 20));
            } else {
                ASSERT_TRUE(testsupport::MakeKnown(*ZubNet::Get(), *peer)) << node.name;
            }
            m_peers.push_back(std::move(peer));
        }
    }

    // The nodes that took a message, in the order of their connections, and
    // each one's frame.
    struct Arrival {
        std::string node;
        Bytes frame;
    };
    std::vector<Arrival> Arrivals(std::size_t most, unsigned int ms = 500)
    {
        std::vector<Arrival> got;
        while (got.size() < most) {
            Net::Socket connection = m_listening->Accept(ms);
            if (!connection.IsValid())
                break;
            Net::HostIp const at = connection.GetAddress().GetHostIp();
            std::optional<Bytes> const frame = testsupport::RawTcpPeer::ReadFrame(connection);
            EXPECT_TRUE(frame.has_value());
            std::string name = "?";
            for (Node const& node : m_nodes)
                if (IpOf(node) == at && !node.dead)
                    name = node.name;
            got.push_back({name, frame.value_or(Bytes())});
            m_connections.push_back(std::move(connection));
        }
        return got;
    }
    static std::vector<std::string> Names(std::vector<Arrival> const& arrivals)
    {
        std::vector<std::string> names;
        for (Arrival const& a : arrivals)
            names.push_back(a.node);
        return names;
    }
    // The names of the nodes of one type in the order the LAN framework
    // lists them, by guid.
    std::vector<std::string> InGuidOrder(std::vector<std::string> names) const
    {
        auto const guid = [&](std::string const& name) {
            for (Node const& node : m_nodes)
                if (name == node.name)
                    return GuidOf(node);
            return Gut::Guid();
        };
        std::sort(names.begin(), names.end(), [&](auto const& a, auto const& b) { return guid(a) < guid(b); });
        return names;
    }

    Net::HostIp m_ownIp = 0;
    std::vector<Node> m_nodes;
    std::vector<std::unique_ptr<testsupport::FakePeer>> m_peers;
    std::optional<testsupport::RawTcpPeer> m_listening;
    std::vector<Net::Socket> m_connections;
};

std::vector<Node> LanNodes()
{
    return {
        {"critical", 1, 1, 0x7F000002},
        {"ob-1", 19, 1, 0x7F000003},
        {"ob-2", 19, 2, 0x7F000004},
        {"ob-other-version", 19, 3, 0x7F000008, false, true},
        {"iop-dead", 20, 1, 0x7F00000A, true},
        {"iop", 20, 2, 0x7F000005},
        {"local-visualizer", 30, 1, 0x7F000006},
        {"visualizer", 26, 1, 0x7F000007},
        {"desktop", 3, 1, 0x7F000009},
        {"visualizer-here", 26, 2, 0},
    };
}

// Node types in list order, by guid within a type; only nodes of this
// software version; this node's own address left out; a dead node in the
// middle passed over.
TEST_F(PlayPipeLanTest, ReliableSendsServeTheListedTypesInOrder)
{
    StartNodes(LanNodes());
    PlayMessage resume(PlayPipePlayback);
    resume.command = 16;
    EXPECT_FALSE(resume.TxReliable(false)) << "one node was dead";
    std::vector<Arrival> const arrivals = Arrivals(10);
    std::vector<std::string> expected{"critical"};
    for (std::string const& ob : InGuidOrder({"ob-1", "ob-2"}))
        expected.push_back(ob);
    expected.insert(expected.end(), {"iop", "local-visualizer", "visualizer"});
    EXPECT_EQ(Names(arrivals), expected);
    Bytes const sent = LanMessage(resume);
    for (Arrival const& a : arrivals)
        EXPECT_EQ(a.frame, sent) << a.node;
}

TEST_F(PlayPipeLanTest, ReliableSendsToSelfReachThisNodesAddress)
{
    StartNodes(LanNodes());
    PlayMessage resume(PlayPipePlayback);
    resume.command = 16;
    resume.TxReliable(true);
    std::vector<std::string> const names = Names(Arrivals(10));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"critical", "ob-1", "ob-2", "iop", "local-visualizer", "visualizer",
                                     "visualizer-here"}));
}

// A look goes only reliably, and only to the engines: never by multicast,
// never to node types 1 and 20. Without a pack its frame holds 47 bytes.
TEST_F(PlayPipeLanTest, LooksGoOnlyToTheEnginesOverTcp)
{
    testsupport::GroupSocket group(Group, Port);
    StartNodes(LanNodes());
    AddLook_PlayMessage look(PlayPipePlayback);
    look.command = 13;
    EXPECT_TRUE(look.Tx(true));
    std::vector<Arrival> const arrivals = Arrivals(10);
    std::vector<std::string> const names = Names(arrivals);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"ob-1", "ob-2", "local-visualizer", "visualizer", "visualizer-here"}));
    for (Arrival const& a : arrivals)
        EXPECT_EQ(a.frame.size(), 47u) << a.node;
    EXPECT_TRUE(group.Take(PlayMessage::MessageType, 1, 200).empty());
}

// A Timed message whose sender asked for a reliable send goes over TCP,
// written as any Timed message, and reads back as one that may go by
// multicast.
TEST_F(PlayPipeLanTest, AReliableTimedMessageGoesByTcp)
{
    testsupport::GroupSocket group(Group, Port);
    StartNodes({{"ob", 19, 1, 0x7F000003}});
    Timed_PlayMessage pause(PlayPipePlayback);
    pause.command = 15;
    pause.protocolType = 0;
    EXPECT_TRUE(pause.Tx(true));
    std::vector<Arrival> const arrivals = Arrivals(1);
    ASSERT_EQ(arrivals.size(), 1u);
    Bytes const& frame = arrivals[0].frame;
    EXPECT_EQ(frame.size(), 2u + 14 + 4 + 34);
    EXPECT_EQ(frame, LanMessage(pause));
    testsupport::ByteStream in(Bytes(frame.begin() + 16, frame.end()));
    std::unique_ptr<PlayMessage> const back(static_cast<PlayMessage*>(xtti::load_object(in, PlayMessage::TypeCode)));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ProtocolType(), 1u);
    EXPECT_TRUE(group.Take(PlayMessage::MessageType, 1, 200).empty());
}

// One datagram to the play group, heard by another node's socket as the
// whole message and queued by this node's own pipe.
TEST_F(PlayPipeLanTest, MulticastDatagramsReachTheGroupAndThePipe)
{
    EXPECT_EQ(PlayPipe::GetMulticastGroup(), Net::Address(Group, Port));
    testsupport::GroupSocket group(Group, Port);
    PlayPipe pipe;
    ASSERT_TRUE(pipe.Register(PlayPipe::GetMulticastGroup()));
    Fader_PlayMessage move(PlayPipePlayback);
    move.command = 14;
    move.value = 0x8000;
    move.sequence_number = circ(1);
    GoCue_PlayMessage go(PlayPipePlayback);
    go.command = 2;
    go.cueId = 3;
    EXPECT_TRUE(move.Tx(true));
    EXPECT_TRUE(go.Tx(true));
    auto const datagrams = group.Take(PlayMessage::MessageType, 2, 2000);
    ASSERT_EQ(datagrams.size(), 2u);
    EXPECT_EQ(datagrams[0].size(), 50u);
    EXPECT_EQ(datagrams[0], LanMessage(move));
    EXPECT_EQ(datagrams[1].size(), 58u);
    EXPECT_EQ(datagrams[1], LanMessage(go));
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            Os::Key hold(pipe.GetLock());
            return pipe.GetQueue().size() == 2;
        },
        3000, 10));
    Os::Key hold(pipe.GetLock());
    EXPECT_EQ(pipe.GetQueue().front().sender, ZubNet::GetGuid());
    EXPECT_EQ(pipe.GetQueue().front().message->GetTypeCode_private(), Fader_PlayMessage::TypeCode);
    EXPECT_EQ(pipe.GetQueue().back().message->GetTypeCode_private(), GoCue_PlayMessage::TypeCode);
}

// A pipe destroyed while registered leaves the LAN server first: the
// message type is free again, and later datagrams reach nothing.
TEST_F(PlayPipeLanTest, ADestroyedPipeIsUnregistered)
{
    {
        PlayPipe pipe;
        ASSERT_TRUE(pipe.Register(PlayPipe::GetMulticastGroup()));
    }
    Fader_PlayMessage move(PlayPipePlayback);
    move.command = 14;
    EXPECT_TRUE(move.Tx(true));
    PlayPipe again;
    EXPECT_TRUE(again.Register(PlayPipe::GetMulticastGroup()));
    EXPECT_TRUE(move.Tx(true));
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            Os::Key hold(again.GetLock());
            return !again.GetQueue().empty();
        },
        3000, 10));
}

} // namespace
