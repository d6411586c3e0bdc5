// Acknowledgements between real nodes, each a node driver process in a
// namespace of its own on one bridge, some with datagrams lost on every link.

#include "cloud/protocol/cloud_packet.h"

#include "system/net/socket.h"
#include "zubnet/framework/zubnet.h"

#include "testsupport/lan/CloudNodes.h"
#include "testsupport/lan/LanTopology.h"
#include "testsupport/lan/NodeDrivers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::DriverLine;
using testsupport::LanTopology;
using testsupport::NodeDrivers;
using namespace std::chrono_literals;

constexpr char const* Port = "6612";
namespace packet = cloud::packet;
using Bytes = std::vector<std::uint8_t>;

// The offsets in a cloud datagram: send time, packet id, flags, and the id
// an acknowledgement concerns.
constexpr std::size_t TimeAt = 16;
constexpr std::size_t IdAt = 20;
constexpr std::size_t FlagsAt = 30;
constexpr std::size_t ConcernedAt = 31;
constexpr std::uint8_t DataFlags = packet::AckRequested | packet::Datagram;

std::string Id(Bytes const& bytes, std::size_t at)
{
    return std::string(bytes.begin() + long(at), bytes.begin() + long(at + 10));
}

// A datagram of the group and when the observer took it.
struct Heard {
    Bytes bytes;
    std::chrono::steady_clock::time_point at;
};

// What a node received, once it has all `packets` or the deadline passed;
// its answer names the records that never came.
DriverLine Received(NodeDrivers& drivers, unsigned int node, int packets,
                    std::chrono::steady_clock::time_point deadline)
{
    std::string const ask = "received " + std::to_string(packets);
    DriverLine received = drivers.Ask(node, ask);
    while (received.Field("distinct") != std::to_string(packets) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        received = drivers.Ask(node, ask);
    }
    return received;
}

// For a failure's message: the datagrams that carried or named the packets
// of the records a node missed (numbered from 1, as sent), with the
// milliseconds since `origin`, so that a run that fails under load shows
// whether the node never asked, asked in vain, or stopped asking.
std::string History(std::vector<Heard> const& heard, std::string const& missing,
                    std::chrono::steady_clock::time_point origin)
{
    std::vector<std::string> sent;
    for (Heard const& datagram : heard)
        if (datagram.bytes[FlagsAt] == DataFlags &&
            std::find(sent.begin(), sent.end(), Id(datagram.bytes, IdAt)) == sent.end())
            sent.push_back(Id(datagram.bytes, IdAt));
    std::string history;
    for (std::size_t at = 0; at < missing.size();) {
        std::size_t const comma = std::min(missing.find(',', at), missing.size());
        unsigned long const record = std::stoul(missing.substr(at, comma - at));
        at = comma + 1;
        history += "\nrecord " + std::to_string(record) + ":";
        if (record == 0 || record > sent.size())
            continue;
        std::string const& id = sent[record - 1];
        for (Heard const& datagram : heard) {
            std::uint8_t const flags = datagram.bytes[FlagsAt] & ~packet::Datagram;
            bool const data = datagram.bytes[FlagsAt] == DataFlags;
            if (data ? Id(datagram.bytes, IdAt) != id
                     : (datagram.bytes.size() < ConcernedAt + 10 || Id(datagram.bytes, ConcernedAt) != id))
                continue;
            char const* const kind = data                      ? "copy"
                                     : flags == packet::Ack    ? "ack"
                                     : flags == packet::Nack   ? "nack"
                                     : flags == packet::AckAck ? "ack-ack"
                                                               : "other";
            history +=
                std::string(" ") + kind + "@" +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(datagram.at - origin).count());
        }
    }
    return history;
}

// Three receivers and a sender, and a fifth node of the test's own that
// hears the cloud's group: every datagram as it left its node.
class CloudAckLan : public ::testing::Test {
protected:
    static constexpr unsigned int Nodes = 4;

    void SetUp() override
    {
        if (!lan.Error().empty())
            GTEST_SKIP() << "no test LAN: " << lan.Error();
        std::string const made = lan.Node(Nodes).Run([this] {
            Net::HostIp const group = ZubNet::Framework::MulticastBase(Net::HostPort(std::stoi(Port))) + 32;
            // A socket belongs to the namespace it is made in.
            observer = std::make_unique<Net::Socket>(Net::Socket::Udp);
            if (!observer->SetAddressReuse(true) || !observer->Bind(Net::HostPort(std::stoi(Port))) ||
                !observer->JoinMulticastGroup(group, ntohl(inet_addr(LanTopology::Address(Nodes).c_str()))))
                return std::string("the observer cannot hear the group");
            return std::string();
        });
        ASSERT_EQ(made, "");
        drivers = std::make_unique<NodeDrivers>(lan, GUT_NODE_DRIVER);
        ASSERT_EQ(testsupport::JoinCloudNodes(*drivers, Nodes, Port), "");
    }
    void TearDown() override { drivers.reset(); }

    // The cloud datagrams heard until the group has been quiet for `quiet`.
    std::vector<Heard> Hear(std::chrono::milliseconds quiet)
    {
        std::vector<Heard> heard;
        for (int n = 0; n < 100000; ++n) {
            Bytes bytes(2000);
            Net::Address from;
            int const size =
                observer->ReceiveFrom(bytes.data(), bytes.size(), from, static_cast<unsigned int>(quiet.count()));
            if (size <= 0)
                break;
            bytes.resize(std::size_t(size));
            if (bytes.size() > FlagsAt && bytes[0] == 0xA1)
                heard.push_back({std::move(bytes), std::chrono::steady_clock::now()});
        }
        return heard;
    }

    LanTopology lan{Nodes + 1};
    std::unique_ptr<Net::Socket> observer;
    std::unique_ptr<NodeDrivers> drivers;
};

TEST_F(CloudAckLan, OneQuickAcknowledgementSuppressesTheOthers)
{
    constexpr int Packets = 50;
    // Heard as they come: the socket's buffer holds only a few dozen.
    auto hearing = std::async(std::launch::async, [this] { return Hear(1500ms); });
    ASSERT_TRUE(drivers->Ask(0, "reliable " + std::to_string(Packets) + " 20").Ok());
    std::map<std::string, int> acks;
    int data = 0;
    for (Heard const& heard : hearing.get()) {
        Bytes const& bytes = heard.bytes;
        if (bytes[FlagsAt] == DataFlags)
            ++data;
        else if (bytes[FlagsAt] == (packet::Ack | packet::Datagram))
            ++acks[Id(bytes, ConcernedAt)];
    }
    EXPECT_EQ(data, Packets) << "nothing sent again";
    EXPECT_EQ(acks.size(), std::size_t(Packets)) << "each acknowledged";
    int total = 0;
    for (auto const& [id, count] : acks)
        total += count;
    // Each receiver waits 0 to 9 ms, and the first acknowledgement stops the
    // others unless their waits end within a pass of the first: one or two
    // a packet, never all three receivers' for most.
    EXPECT_LT(total, Packets * 2) << total << " acknowledgements of " << Packets << " packets by 3 receivers";
}

TEST_F(CloudAckLan, AMissedPacketIsNackedUntilSentAgainByteForByteButTheSendTime)
{
    constexpr int Packets = 100;
    ASSERT_EQ(lan.SetLoss(2, LanTopology::Direction::ToNode, 0.3), "");
    auto hearing = std::async(std::launch::async, [this] { return Hear(1500ms); });
    ASSERT_TRUE(drivers->Ask(0, "reliable " + std::to_string(Packets) + " 10").Ok());
    // The newest packet is known to a receiver that missed it only from the
    // sender's five announcements of it, all of which a 30 % loss takes in
    // one run of about 400: the loss ends with the sending, while the packets
    // missed before are still being asked for and sent again.
    ASSERT_EQ(lan.ClearLoss(2, LanTopology::Direction::ToNode), "");
    auto const lossEnded = std::chrono::steady_clock::now();
    std::vector<Heard> const heard = hearing.get();
    std::map<std::string, std::vector<Bytes>> copies;
    std::map<std::string, int> nacks;
    for (Heard const& datagram : heard) {
        Bytes const& bytes = datagram.bytes;
        if (bytes[FlagsAt] == DataFlags)
            copies[Id(bytes, IdAt)].push_back(bytes);
        else if (bytes[FlagsAt] == (packet::Nack | packet::Datagram))
            ++nacks[Id(bytes, ConcernedAt)];
    }
    ASSERT_EQ(copies.size(), std::size_t(Packets));
    ASSERT_FALSE(nacks.empty()) << "node 2 missed none";
    for (auto const& [id, count] : nacks) {
        auto const& sent = copies[id];
        ASSERT_GE(sent.size(), 2u) << "a nacked packet goes again";
        for (Bytes const& copy : sent) {
            Bytes a = copy;
            Bytes b = sent.front();
            ASSERT_EQ(a.size(), b.size());
            std::fill(a.begin() + long(TimeAt), a.begin() + long(TimeAt + 4), 0);
            std::fill(b.begin() + long(TimeAt), b.begin() + long(TimeAt + 4), 0);
            EXPECT_EQ(a, b) << "only the send time differs";
        }
    }
    // The group falls quiet before a loaded node has asked for the last
    // packets and taken their copies.
    DriverLine const received = Received(*drivers, 2, Packets, std::chrono::steady_clock::now() + 5s);
    EXPECT_EQ(received.Field("distinct"), std::to_string(Packets))
        << received.text
        << ", heard after the loss ended (ms):" << History(heard, received.Field("missing"), lossEnded);
    EXPECT_EQ(received.Field("records"), std::to_string(Packets)) << received.text;
}

TEST(CloudLossLan, TenPercentLossAtTheSenderAndOnEveryReceiverLosesNoReliablePacket)
{
    constexpr int Packets = 200;
    // Two nodes: nobody else acknowledges, so only the sender's resends
    // help; four: a receiver may miss a packet and the one acknowledgement.
    for (unsigned int nodes : {2u, 4u}) {
        SCOPED_TRACE(std::to_string(nodes) + " nodes");
        LanTopology lan{nodes};
        if (!lan.Error().empty())
            GTEST_SKIP() << "no test LAN: " << lan.Error();
        NodeDrivers drivers(lan, GUT_NODE_DRIVER);
        ASSERT_EQ(testsupport::JoinCloudNodes(drivers, nodes, Port), "");
        for (unsigned int i = 0; i < nodes; ++i) {
            ASSERT_EQ(lan.SetLoss(i, LanTopology::Direction::FromNode, 0.1), "");
            ASSERT_EQ(lan.SetLoss(i, LanTopology::Direction::ToNode, 0.1), "");
        }
        DriverLine const sent = drivers.Ask(0, "reliable " + std::to_string(Packets) + " 10");
        ASSERT_EQ(sent.Field("sent"), std::to_string(Packets)) << sent.text;
        // The last resends leave 3,750 ms after their packet.
        auto const deadline = std::chrono::steady_clock::now() + 8s;
        for (unsigned int i = 1; i < nodes; ++i) {
            DriverLine const received = Received(drivers, i, Packets, deadline);
            EXPECT_EQ(received.Field("distinct"), std::to_string(Packets)) << "node " << i << ": " << received.text;
            EXPECT_EQ(received.Field("records"), std::to_string(Packets))
                << "node " << i << ", each once: " << received.text;
        }
    }
}

} // namespace
