#include "cloud/cloud.h"
#include "cloud/lan/cloud_lantransport.h"
#include "cloud/protocol/cloud_packet.h"

#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrs.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/udpstream/zubnet_udplistener.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace packet = cloud::packet;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t TransportPort = 6660;
constexpr Net::HostIp Loopback = 0x7F000001;
constexpr Net::HostIp PeerIp = 0x7F000002;
constexpr Net::HostIp CloudGroup = ZubNet::Framework::MulticastBase(TransportPort) + 32;
Gut::Guid const PeerGuid(3, 7, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 1, 2, 3}));

#define RUN_IN_NAMESPACE(...)                                                                                          \
    do {                                                                                                               \
        if (::geteuid() != 0)                                                                                          \
            GTEST_SKIP() << "needs root to create network namespaces";                                                 \
        std::string const error = testsupport::RunInNetNamespace(__VA_ARGS__);                                         \
        if (!error.empty())                                                                                            \
            GTEST_SKIP() << "no network namespace: " << error;                                                         \
    } while (false)

void Put(Bytes& bytes, std::uint32_t value, unsigned int width)
{
    for (unsigned int i = width; i-- > 0;)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Put(Bytes& bytes, Gut::Guid const& guid)
{
    Put(bytes, guid.GetNodeType(), 4);
    Put(bytes, guid.GetNodeIndex(), 4);
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        bytes.push_back(guid.GetDeviceId()[i]);
}

Os::TimeMs SendTime(Bytes const& bytes, std::size_t at = 16)
{
    return Os::TimeMs(static_cast<std::uint32_t>(qor::load_big_endian(bytes.data() + at, 4)));
}

// A node of the test's own on raw sockets at 127.0.0.2: it announces itself
// as a member of cloud 0, hears the cloud's group, takes TCP connections and
// speaks the wire form by hand.
class FakePeer {
public:
    explicit FakePeer(ZubNet::Framework& framework) : m_framework(framework)
    {
        EXPECT_TRUE(m_group.SetAddressReuse(true));
        EXPECT_TRUE(m_group.Bind(Net::Address(Net::HostIp(0), TransportPort)));
        EXPECT_TRUE(m_group.JoinMulticastGroup(CloudGroup, Loopback));
        EXPECT_TRUE(m_unicast.Bind(Net::Address(PeerIp, Net::HostPort(0))));
        EXPECT_TRUE(m_listener.Bind(Net::Address(PeerIp, Net::HostPort(0))));
        EXPECT_TRUE(m_listener.Listen(4));
    }

    // An announcement that makes the node know, and validate, the peer.
    void Announce(std::uint32_t state = 2, software_id const& version = ZubNet::GetVersion())
    {
        ZubNet::Node::Attributes a;
        a.m_version = version;
        a.m_guid = PeerGuid;
        a.m_runState = Gut::Running;
        a.m_udpPort = m_unicast.GetAddress().GetHostPort();
        a.m_tcpPort = m_listener.GetAddress().GetHostPort();
        a.m_userProperties[0] = state;
        testsupport::ByteStream out;
        out << ZubNet::Message::Header(ZubNet::Node::AttributesMessageType, PeerGuid) << a << std::uint8_t(0);
        Send(out.Bytes());
    }

    void Send(Bytes const& bytes)
    {
        Net::Address const node = m_framework.GetUdpListener().GetUnicastAddress();
        ASSERT_EQ(m_unicast.SendTo(bytes.data(), bytes.size(), node, 1000), static_cast<int>(bytes.size()));
    }

    // To the cloud's group, as a member's packets go.
    void ToGroup(Bytes const& bytes)
    {
        ASSERT_EQ(m_unicast.SendTo(bytes.data(), bytes.size(), Net::Address(CloudGroup, TransportPort), 1000),
                  static_cast<int>(bytes.size()));
    }

    // The next cloud datagram on the group; empty after a second.
    Bytes Next()
    {
        for (int tries = 0; tries < 10; ++tries) {
            Bytes bytes(2000);
            Net::Address from;
            int const n = m_group.ReceiveFrom(bytes.data(), bytes.size(), from, 1000);
            if (n <= 0)
                return {};
            bytes.resize(static_cast<std::size_t>(n));
            if (bytes.size() >= packet::FixedPartSize && bytes[0] == 0xA1 && bytes[1] == 0x00)
                return bytes;
        }
        return {};
    }

    // One framed message from a connection the node makes; empty after a second.
    Bytes Accept()
    {
        Net::Address from;
        m_connection = m_listener.Accept(from, 1000);
        Bytes length(4);
        if (m_connection.Receive(length.data(), 4, 1000) != 4)
            return {};
        Bytes message(static_cast<std::size_t>(qor::load_big_endian(length.data(), 4)));
        std::size_t got = 0;
        for (int tries = 0; tries < 20 && got < message.size(); ++tries) {
            int const n = m_connection.Receive(message.data() + got, message.size() - got, 1000);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        message.resize(got);
        return message;
    }

    // The next datagram to the peer's own address but the node's
    // announcements; empty once none came for `ms`.
    Bytes Heard(int ms)
    {
        for (int tries = 0; tries < 10; ++tries) {
            Bytes bytes(2000);
            Net::Address from;
            int const n = m_unicast.ReceiveFrom(bytes.data(), bytes.size(), from, ms);
            if (n <= 0)
                return {};
            bytes.resize(static_cast<std::size_t>(n));
            if (bytes.size() < 2 || qor::load_big_endian(bytes.data(), 2) != ZubNet::Node::AttributesMessageType)
                return bytes;
        }
        return {};
    }

    // The one-byte answer a direct reply or a lock request waits for.
    void Reply(std::uint8_t answer = 0)
    {
        Bytes const reply = {0, 0, 0, 1, answer};
        EXPECT_EQ(m_connection.Send(reply.data(), reply.size(), 1000), 5);
    }

private:
    ZubNet::Framework& m_framework;
    Net::Socket m_group{Net::Socket::Udp};
    Net::Socket m_unicast{Net::Socket::Udp};
    Net::Socket m_listener{Net::Socket::Tcp};
    Net::Socket m_connection;
};

// The cloud's members, in guid order.
std::vector<Gut::Guid> Members(cloud::Cloud const& node)
{
    std::vector<Gut::Guid> guids;
    for (auto const& [guid, attrs] : node.Nodes())
        guids.push_back(guid);
    return guids;
}

// A member's state in the cloud; 0 for a node that is none.
unsigned int State(cloud::Cloud const& node, Gut::Guid const& guid)
{
    cloud::Cloud::NodeTable const nodes = node.Nodes();
    auto const found = nodes.find(guid);
    return found == nodes.end() ? 0 : node.NodeState(found->second);
}

// A framework and a cloud on it, of the program kinds given, that hears its group.
struct Rig {
    explicit Rig(std::vector<Gut::NodeType> kinds = {3, 33}, cloud::ObjectFactoryBindingVec const& objects = {})
        : nodeTypes(std::move(kinds)), started(framework.Initialize(TransportPort))
    {
        node.Initialize(framework, 0, nodeTypes.data(), objects, {}, cloud::Cloud::NoThreadStyle);
        EXPECT_TRUE(started);
        EXPECT_TRUE(node.GetLanTransport() && node.GetLanTransport()->Attach(node));
    }
    ~Rig()
    {
        node.Finalize();
        framework.Shutdown();
    }

    ZubNet::Framework framework;
    std::vector<Gut::NodeType> nodeTypes;
    bool started;
    cloud::Cloud node;

    cloud::LanTransport& Lan() { return *node.GetLanTransport(); }
};

TEST(LanTransportTest, AFakePeersNackMakesTheNodeSendTheKeptPacketAgain)
{
    RUN_IN_NAMESPACE([] {
        Rig rig;
        EXPECT_EQ(rig.Lan().Group(), CloudGroup);
        FakePeer peer(rig.framework);
        peer.Announce();
        ASSERT_TRUE(
            testsupport::Eventually([&] { return Members(rig.node) == std::vector<Gut::Guid>{PeerGuid}; }, 2000));

        {
            cloud::Cloud::PacketBuilder builder(rig.node);
            packet::ObjectHead head;
            head.id = cloud::Guid(Gut::DeviceId(), 5);
            packet::Write(builder.Pkt(cloud::ReliableUDP, 0, nullptr, nullptr, 40), head);
        }
        Bytes const first = peer.Next();
        ASSERT_EQ(first.size(), packet::FixedPartSize + packet::ObjectRecordHeadSize);
        EXPECT_EQ(first[30], packet::AckRequested | packet::Datagram);

        Bytes nack;
        Put(nack, 0xA100, 2);
        Put(nack, PeerGuid);
        Put(nack, static_cast<std::uint32_t>(Os::GetMillisecs()) + 1, 4);
        nack.insert(nack.end(), {0x00, 0x1b, 0x21, 1, 2, 3});
        Put(nack, 0x0EE00001, 4);
        nack.push_back(packet::Nack | packet::Datagram);
        nack.insert(nack.end(), first.begin() + 20, first.begin() + 30);
        Put(nack, rig.Lan().Self());
        ASSERT_EQ(nack.size(), 55u);
        peer.Send(nack);

        Bytes const again = peer.Next();
        ASSERT_EQ(again.size(), first.size());
        auto timeless = [](Bytes bytes) {
            bytes.erase(bytes.begin() + 16, bytes.begin() + 20);
            return bytes;
        };
        EXPECT_EQ(timeless(again), timeless(first));
        EXPECT_FALSE(SendTime(again) < SendTime(first));
    });
}

TEST(LanTransportTest, ReliableTcpReachesEachMemberAndWaitsForItsDirectReply)
{
    RUN_IN_NAMESPACE([] {
        Rig rig;
        FakePeer peer(rig.framework);
        peer.Announce();
        ASSERT_TRUE(
            testsupport::Eventually([&] { return Members(rig.node) == std::vector<Gut::Guid>{PeerGuid}; }, 2000));

        testsupport::ScopedLogRecorder log;
        Bytes heard;
        std::thread answering([&] {
            heard = peer.Accept();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            peer.Reply();
        });
        auto const start = std::chrono::steady_clock::now();
        {
            cloud::Cloud::PacketBuilder builder(rig.node);
            qor::ostream& stream = builder.Pkt(cloud::ReliableTCP, packet::ReplyDirect, nullptr, nullptr, 3);
            stream << std::uint8_t(1) << std::uint8_t(2) << std::uint8_t(3);
        }
        auto const waited = std::chrono::steady_clock::now() - start;
        answering.join();
        EXPECT_GE(waited, std::chrono::milliseconds(300)) << "the sender waits for the reply";
        EXPECT_LT(waited, std::chrono::seconds(4)) << "the reply ended the wait";
        auto const texts = log->Texts();
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [](std::string const& t) { return t.find("timed out") != std::string::npos; }),
                  0);
        ASSERT_EQ(heard.size(), packet::FixedPartSize + 3);
        EXPECT_EQ(Bytes(heard.begin(), heard.begin() + 2), (Bytes{0xA1, 0x00}));
        EXPECT_EQ(heard[30], packet::ReplyDirect);
        EXPECT_EQ(Bytes(heard.end() - 3, heard.end()), (Bytes{1, 2, 3}));
    });
}

TEST(LanTransportTest, MembersAreTheAnnouncedNodesOfTheCloudsProgramKinds)
{
    RUN_IN_NAMESPACE([] {
        testsupport::ScopedLogRecorder log;
        Rig rig({19, 20, 33});
        auto const texts = log->Texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "No additional cloud nodes found"), texts.end());
        FakePeer peer(rig.framework);
        peer.Announce();
        // Heard, validated, yet of another program kind: no member.
        ASSERT_TRUE(testsupport::Eventually(
            [&] { return rig.framework.GetAttributesManager().GetAttributes(PeerGuid, true).GetGuid() == PeerGuid; },
            2000));
        EXPECT_TRUE(rig.node.Nodes().empty());
    });
}

TEST(LanTransportTest, ANodeOfAnotherSoftwareVersionIsNoMember)
{
    RUN_IN_NAMESPACE([] {
        Rig rig;
        FakePeer peer(rig.framework);
        software_id const version = ZubNet::GetVersion();
        peer.Announce(2, software_id(version.major, version.minor, version.patch, version.build + 1));
        // Heard, but unversioned only.
        ASSERT_TRUE(testsupport::Eventually(
            [&] { return rig.framework.GetAttributesManager().GetAttributes(PeerGuid, false).GetGuid() == PeerGuid; },
            2000));
        EXPECT_TRUE(rig.node.Nodes().empty());
        // Restarted on this version, it joins.
        peer.Announce(0);
        peer.Announce(2);
        EXPECT_TRUE(
            testsupport::Eventually([&] { return Members(rig.node) == std::vector<Gut::Guid>{PeerGuid}; }, 2000));
    });
}

constexpr std::uint16_t MarkType = 60130;

class Mark : public cloud::Object {
public:
    Mark(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, MarkType) {}
    void Read(qor::istream&) override {}
    void Write(qor::ostream&) const override {}
};

cloud::StdObjectFactory<Mark> markFactory;

TEST(LanTransportTest, TheObjectsOfAMemberThatLeavesTheCloudGoWithIt)
{
    RUN_IN_NAMESPACE([] {
        Rig rig({3, 33}, {{MarkType, &markFactory}});
        FakePeer peer(rig.framework);
        peer.Announce();
        ASSERT_TRUE(testsupport::Eventually([&] { return State(rig.node, PeerGuid) == 2; }, 2000));
        // An object the peer owns, and one it does not, as the peer sent them.
        cloud::Guid const owned(PeerGuid.GetDeviceId(), 1);
        cloud::Guid const shared(PeerGuid.GetDeviceId(), 2);
        for (cloud::Guid const& id : {owned, shared}) {
            testsupport::ByteStream record;
            packet::ObjectHead head;
            head.type = MarkType;
            head.id = id;
            head.group = 7;
            head.time = 100;
            head.owned = id == owned;
            head.owner = PeerGuid;
            packet::Write(record, head);
            Bytes bytes = record.Bytes();
            testsupport::ByteStream in(Bytes(bytes.begin() + 1, bytes.end()));
            rig.node.Store().ProcessObjData(PeerGuid, in, cloud::Object::Received);
        }
        rig.node.Store().DispatchObjects(true, -1);
        ASSERT_TRUE(rig.node.Object(owned).IsValid());
        // Stopping its cloud, the peer announces 0.
        peer.Announce(0);
        EXPECT_TRUE(testsupport::Eventually([&] { return !rig.node.Object(owned).IsValid(); }, 2000));
        EXPECT_TRUE(rig.node.Object(shared).IsValid());
    });
}

// What the peer sends the node's UDP socket: the LAN header, the packet
// header of a packet id of the peer's, and the records.
Bytes PeerDatagram(cloud::Cloud const& node, std::uint8_t flags, std::uint32_t serial, Bytes const& records)
{
    Bytes bytes;
    Put(bytes, 0xA100, 2);
    Put(bytes, PeerGuid);
    Put(bytes, static_cast<std::uint32_t>(node.Now()), 4);
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        bytes.push_back(PeerGuid.GetDeviceId()[i]);
    Put(bytes, serial, 4);
    bytes.push_back(flags);
    bytes.insert(bytes.end(), records.begin(), records.end());
    return bytes;
}

// The record of a mark of the peer's own, as it pushes one.
Bytes MarkRecord(cloud::Guid const& id, std::uint32_t group, Os::TimeMs time)
{
    testsupport::ByteStream record;
    packet::ObjectHead head;
    head.type = MarkType;
    head.id = id;
    head.group = group;
    head.time = time;
    packet::Write(record, head);
    return record.Bytes();
}

// A ready node that one datagram asks for a whole synchronisation by direct
// reply answers nothing on the UDP socket that every LAN service reads, and
// takes none of the datagrams that follow for acknowledgements: the
// peer's next one, an object, reaches the cloud.
TEST(LanTransportTest, ASyncRequestByDatagramIsDroppedAndTheNextDatagramStillArrives)
{
    RUN_IN_NAMESPACE([] {
        Rig rig({3, 33}, {{MarkType, &markFactory}});
        rig.node.Sync(true);
        rig.node.Go();
        ASSERT_TRUE(rig.node.Push(new Mark(&rig.node, 7)).IsValid());
        FakePeer peer(rig.framework);
        peer.Announce();
        ASSERT_TRUE(testsupport::Eventually([&] { return State(rig.node, PeerGuid) == 2; }, 2000));

        Bytes const request = PeerDatagram(rig.node, packet::ReplyDirect, 0xFFFFFFFF, {packet::SyncAll});
        ASSERT_EQ(request.size(), 32u);
        peer.Send(request);
        cloud::Guid const id(PeerGuid.GetDeviceId(), 1);
        peer.Send(PeerDatagram(rig.node, packet::Datagram, 0x0EE00001, MarkRecord(id, 7, rig.node.Now())));

        EXPECT_TRUE(testsupport::Eventually(
            [&] {
                rig.node.Process();
                return rig.node.Object(id).IsValid();
            },
            2000));
        Bytes const heard = peer.Heard(500);
        EXPECT_TRUE(heard.empty()) << heard.size() << " bytes answered on the UDP socket";
    });
}

// A receiver of the test's own: the sender of each packet that reached it.
class SenderRecorder : public cloud::Transport::Receiver, public ZubNet::Server::MessageHandler {
public:
    void Receive(Net::Stream&, Gut::Guid const& sender) override
    {
        qor::checked_lock hold(m_lock);
        m_senders.push_back(sender);
    }
    bool IsAuthNeeded() const override { return true; }
    bool IsAuthProvider() const override { return false; }
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override
    {
        Receive(stream, sender);
        return true;
    }

    std::vector<Gut::Guid> Senders() const
    {
        qor::checked_lock hold(m_lock);
        return m_senders;
    }

private:
    mutable qor::checked_mutex m_lock;
    std::vector<Gut::Guid> m_senders;
};

// The packet's type, the sender and a header of 15 bytes.
Bytes CloudPacket(Gut::Guid const& sender, std::uint8_t mark)
{
    Bytes bytes;
    Put(bytes, packet::BaseMessageType, 2);
    Put(bytes, sender);
    bytes.insert(bytes.end(), packet::HeaderSize, mark);
    return bytes;
}

// The node's own packets, which its receiver would pass over, are dropped in
// the system: those the node sends to its group reach a peer but never the
// node's receiver, while the peer's on the same group do; once the transport
// is detached, the node hears its own again.
TEST(LanTransportTest, TheNodesOwnPacketsReachThePeersButNeverItsReceiver)
{
    RUN_IN_NAMESPACE([] {
        ZubNet::Framework framework;
        ASSERT_TRUE(framework.Initialize(TransportPort));
        cloud::LanTransport lan(framework, 0);
        SenderRecorder receiver;
        ASSERT_TRUE(lan.Attach(packet::BaseMessageType, receiver));
        FakePeer peer(framework);
        peer.Announce();
        // Validated, the node's own packets would pass the server's check.
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                return framework.GetServer().IsValidated(PeerGuid) && framework.GetServer().IsValidated(lan.Self());
            },
            3000));

        Bytes const own = CloudPacket(lan.Self(), 1);
        ASSERT_TRUE(lan.SendToGroup(own));
        EXPECT_EQ(peer.Next(), own);
        peer.ToGroup(CloudPacket(PeerGuid, 2));
        ASSERT_TRUE(testsupport::Eventually([&] { return !receiver.Senders().empty(); }, 2000));
        ASSERT_TRUE(lan.SendToGroup(own));
        peer.ToGroup(CloudPacket(PeerGuid, 3));
        ASSERT_TRUE(testsupport::Eventually([&] { return receiver.Senders().size() >= 2; }, 2000));
        EXPECT_EQ(receiver.Senders(), (std::vector<Gut::Guid>{PeerGuid, PeerGuid}));

        lan.Detach();
        SenderRecorder after;
        ASSERT_TRUE(framework.GetServer().Register(packet::BaseMessageType, after));
        ASSERT_TRUE(framework.GetUdpListener().JoinGroup(CloudGroup));
        ASSERT_TRUE(lan.SendToGroup(own));
        EXPECT_TRUE(
            testsupport::Eventually([&] { return after.Senders() == std::vector<Gut::Guid>{lan.Self()}; }, 2000));
        framework.GetServer().Unregister(packet::BaseMessageType);
        framework.GetUdpListener().LeaveGroup(CloudGroup);
    });
}

// A transport whose node takes another guid when the test says, as a new
// node index gives it one.
class RenamedTransport : public cloud::LanTransport {
public:
    RenamedTransport(ZubNet::Framework& framework, Gut::Guid const& first) : LanTransport(framework, 0), m_self(&first)
    {}
    Gut::Guid const& Self() const override { return *m_self.load(); }
    void Rename(Gut::Guid const& guid) { m_self.store(&guid); }

private:
    std::atomic<Gut::Guid const*> m_self;
};

// The filter follows the node's guid: once the node that held the peer's
// guid sends as another, the peer's packets come in again.
TEST(LanTransportTest, ANodeThatTakesAnotherGuidHearsTheNodeThatHasItsOldOne)
{
    RUN_IN_NAMESPACE([] {
        ZubNet::Framework framework;
        ASSERT_TRUE(framework.Initialize(TransportPort));
        RenamedTransport lan(framework, PeerGuid);
        SenderRecorder receiver;
        ASSERT_TRUE(lan.Attach(packet::BaseMessageType, receiver));
        FakePeer peer(framework);
        peer.Announce();
        Gut::Guid const& process = ZubNet::GetGuid();
        ASSERT_TRUE(testsupport::Eventually(
            [&] { return framework.GetServer().IsValidated(PeerGuid) && framework.GetServer().IsValidated(process); },
            3000));

        // The node's own guid in the packets marks the order: what was not
        // heard before a later mark never will be.
        peer.ToGroup(CloudPacket(PeerGuid, 1));
        ASSERT_TRUE(lan.SendToGroup(CloudPacket(process, 2)));
        ASSERT_TRUE(testsupport::Eventually([&] { return receiver.Senders().size() >= 1; }, 2000));
        Gut::Guid const renamed(PeerGuid.GetNodeType(), PeerGuid.GetNodeIndex() + 1, PeerGuid.GetDeviceId());
        lan.Rename(renamed);
        ASSERT_TRUE(lan.SendToGroup(CloudPacket(process, 3)));
        peer.ToGroup(CloudPacket(PeerGuid, 4));
        ASSERT_TRUE(testsupport::Eventually([&] { return receiver.Senders().size() >= 3; }, 2000));
        EXPECT_EQ(receiver.Senders(), (std::vector<Gut::Guid>{process, process, PeerGuid}));
    });
}

} // namespace

namespace {

// A request of one group record from the peer to the node's TCP listener,
// and the first `answer` bytes of the node's framed answer (none asked of
// records that answer nothing); fewer when they did not come within a second.
Bytes AskNode(cloud::Cloud& node, ZubNet::Framework& framework, std::uint8_t code, std::uint32_t group,
              std::uint8_t flags = 0, std::size_t answer = 5)
{
    Bytes request;
    Put(request, 0xA100, 2);
    Put(request, PeerGuid);
    Put(request, static_cast<std::uint32_t>(node.Now()), 4);
    request.insert(request.end(), {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, flags, code});
    Put(request, group, 4);
    Bytes framed;
    Put(framed, static_cast<std::uint32_t>(request.size()), 4);
    framed.insert(framed.end(), request.begin(), request.end());
    Net::Socket connection(Net::Socket::Tcp);
    EXPECT_TRUE(connection.Bind(Net::Address(PeerIp, Net::HostPort(0))));
    if (!connection.Connect(framework.GetTcpListener().GetAddress(), 1000))
        return {};
    EXPECT_EQ(connection.Send(framed.data(), framed.size(), 1000), static_cast<int>(framed.size()));
    if (code != packet::LockGroup && !(flags & packet::ReplyDirect))
        return {};
    Bytes received(answer);
    std::size_t got = 0;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got < answer && std::chrono::steady_clock::now() < deadline) {
        int const n = connection.Receive(received.data() + got, answer - got, 1000);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    received.resize(got);
    return received;
}

} // namespace

TEST(LanTransportTest, LocksAreAskedAndAnsweredOverTcpAndGoWithANodeThatGoesDown)
{
    RUN_IN_NAMESPACE([] {
        Rig rig;
        FakePeer peer(rig.framework);
        peer.Announce();
        ASSERT_TRUE(
            testsupport::Eventually([&] { return Members(rig.node) == std::vector<Gut::Guid>{PeerGuid}; }, 2000));

        // The node asks the peer, which grants on the same connection.
        Bytes heard;
        std::thread answering([&] {
            heard = peer.Accept();
            peer.Reply(1);
        });
        bool const locked = rig.node.Lock(cloud::GroupId(7), 0);
        answering.join();
        EXPECT_TRUE(locked);
        EXPECT_EQ(rig.node.LockHolder(cloud::GroupId(7)), rig.Lan().Self());
        ASSERT_EQ(heard.size(), packet::FixedPartSize + 5);
        EXPECT_EQ(Bytes(heard.begin() + 20, heard.end()),
                  (Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, packet::LockGroup, 0, 0, 0, 7}));

        // The peer asks the node: granted for a free group, refused for the
        // one the node holds.
        EXPECT_EQ(AskNode(rig.node, rig.framework, packet::LockGroup, 9), (Bytes{0, 0, 0, 1, 1}));
        EXPECT_EQ(AskNode(rig.node, rig.framework, packet::LockGroup, 7), (Bytes{0, 0, 0, 1, 0}));
        EXPECT_EQ(rig.node.LockHolder(cloud::GroupId(9)), PeerGuid);

        // The peer falls silent: once it expires (3 s), its lock goes.
        auto const silent = std::chrono::steady_clock::now();
        EXPECT_TRUE(
            testsupport::Eventually([&] { return !rig.node.LockHolder(cloud::GroupId(9)).IsValid(); }, 5000, 20));
        EXPECT_GE(std::chrono::steady_clock::now() - silent, std::chrono::milliseconds(2500));
        EXPECT_EQ(rig.node.LockHolder(cloud::GroupId(7)), rig.Lan().Self());
        // A lock now asks nobody but the node itself.
        EXPECT_TRUE(rig.node.Nodes().empty());
        auto const start = std::chrono::steady_clock::now();
        EXPECT_TRUE(rig.node.Lock(cloud::GroupId(11), 0));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    });
}

namespace {

// The group's time as the node answers a direct request for it over TCP:
// the length word 4, then the time.
std::optional<std::uint32_t> GroupTime(Rig& rig, std::uint32_t group)
{
    Bytes const answer = AskNode(rig.node, rig.framework, packet::SyncGroupMetrics, group, packet::ReplyDirect, 8);
    if (answer.size() != 8 || qor::load_big_endian(answer.data(), 4) != 4)
        return std::nullopt;
    return static_cast<std::uint32_t>(qor::load_big_endian(answer.data() + 4, 4));
}

} // namespace

// A group's time is the latest version time of an object that entered or
// left it, whether the node pushed and deleted the object or a peer did,
// and a deletion counts with its own stamp.
TEST(LanTransportTest, AGroupsTimeIsTheLatestOfAnObjectThatEnteredOrLeftIt)
{
    RUN_IN_NAMESPACE([] {
        Rig rig({3, 33}, {{MarkType, &markFactory}});
        rig.node.Sync(true);
        rig.node.Go();
        FakePeer peer(rig.framework);
        peer.Announce();
        ASSERT_TRUE(testsupport::Eventually([&] { return State(rig.node, PeerGuid) == 2; }, 2000));
        EXPECT_EQ(GroupTime(rig, 9), std::optional<std::uint32_t>(0)) << "a group nobody holds";

        auto const pushed = rig.node.Push(new Mark(&rig.node, 7));
        ASSERT_TRUE(pushed.IsValid());
        auto const pushedAt = static_cast<std::uint32_t>(pushed->time);
        EXPECT_NE(pushedAt, 0u);
        EXPECT_EQ(GroupTime(rig, 7), std::optional<std::uint32_t>(pushedAt));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rig.node.Delete(pushed.Get());
        auto const deletedAt = static_cast<std::uint32_t>(pushed->time);
        EXPECT_GT(deletedAt, pushedAt);
        EXPECT_EQ(GroupTime(rig, 7), std::optional<std::uint32_t>(deletedAt));

        // The peer's own object in group 8, then its deletion, later.
        cloud::Guid const id(PeerGuid.GetDeviceId(), 1);
        Os::TimeMs const sent = rig.node.Now();
        peer.Send(PeerDatagram(rig.node, packet::Datagram, 0x0EE00001, MarkRecord(id, 8, sent)));
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                rig.node.Process();
                return rig.node.Object(id).IsValid();
            },
            2000));
        EXPECT_EQ(GroupTime(rig, 8), std::optional<std::uint32_t>(static_cast<std::uint32_t>(sent)));
        Os::TimeMs const gone = Os::TimeMs(static_cast<std::uint32_t>(sent) + 40);
        Bytes deletion(packet::DeleteRecordSize);
        packet::Encode(std::span<std::uint8_t, packet::DeleteRecordSize>(deletion.data(), deletion.size()),
                       packet::DeleteRecord{id, gone});
        peer.Send(PeerDatagram(rig.node, packet::Datagram, 0x0EE00002, deletion));
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                rig.node.Process();
                return !rig.node.Object(id).IsValid();
            },
            2000));
        EXPECT_EQ(GroupTime(rig, 8), std::optional<std::uint32_t>(static_cast<std::uint32_t>(gone)));
    });
}
