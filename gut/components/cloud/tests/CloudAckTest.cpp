#include "cloud/Cloud.h"
#include "cloud/cloud_log.h"
#include "cloud/protocol/cloud_packet.h"

#include "testsupport/AllocationCounter.h"
#include "testsupport/RecordingLogWriter.h"
#include "testsupport/ScopedLogMasks.h"

#include "FakeLan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>


using cloud::Guid;
using cloudtest::Bytes;
using cloudtest::Device;
using cloudtest::FakeLan;
using cloudtest::FakeNode;
using cloudtest::Node;
namespace packet = cloud::packet;

namespace {

std::uint32_t Word(Bytes const& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(qor::load_big_endian(bytes.data() + at, 4));
}

Guid PacketId(Bytes const& bytes, std::size_t at = 20)
{
    Guid id;
    for (unsigned int i = 0; i < 6; ++i)
        id.Node()[i] = bytes[at + i];
    id.SetSerial(Word(bytes, at + 6));
    return id;
}

// The bytes with the send time cut out.
Bytes Timeless(Bytes bytes)
{
    bytes.erase(bytes.begin() + 16, bytes.begin() + 20);
    return bytes;
}

class Lines {
public:
    Lines()
        : m_masks((cloud::ActivityLogContext(), std::vector<std::pair<std::string, Os::Log::Severity>>{
                                                   {"ZubCloud", Os::Log::All}, {"ZubCloud.Activity", Os::Log::All}}))
    {
    }

    std::size_t Count(std::string const& start) const
    {
        auto const texts = m_recorder->Texts();
        return static_cast<std::size_t>(std::count_if(
            texts.begin(), texts.end(), [&](std::string const& text) { return text.rfind(start, 0) == 0; }));
    }

private:
    testsupport::ScopedLogMasks m_masks;
    testsupport::ScopedLogRecorder m_recorder;
};

class CloudAckTest : public ::testing::Test {
protected:
    CloudAckTest()
    {
        lan.Set(0xFFFFF000); // the network time wraps during the tests
        for (std::uint8_t i = 1; i <= 4; ++i) {
            FakeNode& node = lan.Add(Node(i, i));
            node.cloud.Initialize(node, 0, {}, {});
            node.cloud.SetRecordHandler(packet::ObjData, [this, &node](Gut::Guid const&, cloud::Cloud::PacketHeader const&,
                                                                       std::uint8_t, Net::Stream& stream) {
                packet::ObjectHead head;
                if (packet::Read(stream, head)) {
                    stream.iforward(head.length);
                    ++records[node.Self().GetNodeIndex()];
                }
            });
        }
    }

    FakeNode& N(unsigned int i) { return *lan.Nodes()[i - 1]; }

    // One object record from node 1 by `protocol`; the packet's id.
    Guid Push(cloud::Protocol protocol = cloud::ReliableUDP)
    {
        std::size_t const before = N(1).datagrams.size();
        {
            cloud::Cloud::PacketBuilder builder(N(1).cloud);
            packet::ObjectHead head;
            head.id = Guid(Device(1), 77);
            head.length = 0;
            packet::Write(builder.Pkt(protocol, 0, nullptr, nullptr, 40), head);
        }
        return PacketId(N(1).datagrams.at(before));
    }

    // Datagrams node i sent with these packet flags.
    std::size_t Sent(unsigned int i, std::uint8_t flags) const
    {
        auto const& sent = lan.Nodes()[i - 1]->datagrams;
        return static_cast<std::size_t>(
            std::count_if(sent.begin(), sent.end(), [&](Bytes const& bytes) { return bytes[30] == flags; }));
    }

    void Pass(unsigned int i) { N(i).cloud.AckAndNack(); }

    FakeLan lan;
    std::map<unsigned int, int> records;
};

constexpr std::uint8_t AckFlags = packet::Ack | packet::Datagram;
constexpr std::uint8_t NackFlags = packet::Nack | packet::Datagram;
constexpr std::uint8_t DataFlags = packet::AckRequested | packet::Datagram;

TEST_F(CloudAckTest, OneQuickAcknowledgementSuppressesTheOthers)
{
    Guid const id = Push();
    lan.Deliver(1);
    EXPECT_EQ(records, (std::map<unsigned int, int>{{2, 1}, {3, 1}, {4, 1}}));
    EXPECT_EQ(N(2).cloud.DueAcks(), 1);
    lan.Advance(10);
    Pass(2);
    ASSERT_EQ(Sent(2, AckFlags), 1u);
    lan.Deliver(1);
    Pass(3);
    Pass(4);
    EXPECT_EQ(Sent(3, AckFlags), 0u);
    EXPECT_EQ(Sent(4, AckFlags), 0u);
    EXPECT_EQ(N(3).cloud.DueAcks(), 0);
    EXPECT_EQ(N(4).cloud.DueAcks(), 0);

    // The acknowledgement: 31 bytes of fixed part, the packet's id and its source.
    Bytes const& ack = N(2).datagrams.at(0);
    ASSERT_EQ(ack.size(), 55u);
    EXPECT_EQ(ack[30], 0x11);
    EXPECT_EQ(PacketId(ack, 31), id);
    EXPECT_EQ(Bytes(ack.begin() + 41, ack.end()),
              (Bytes{0, 0, 0, 3, 0, 0, 0, 1, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x01}));
    EXPECT_NE(PacketId(ack), id) << "an acknowledgement is a packet of its own";

    // The sender keeps the packet 5000 ms from that acknowledgement.
    ASSERT_NE(N(1).cloud.AckOut(id), nullptr);
    EXPECT_EQ(N(1).cloud.AckOut(id)->expiry, Os::TimeMs(lan.Now() + 5000));
}

TEST_F(CloudAckTest, AMissedPacketIsNackedUntilSentAgainByteForByte)
{
    Lines lines;
    unsigned int copiesToLose = 2;
    lan.SetFilter([&](Gut::Guid const& from, Gut::Guid const& to, Bytes const& bytes) {
        if (from == N(1).Self() && to == N(3).Self() && bytes[30] == DataFlags && copiesToLose) {
            --copiesToLose;
            return false;
        }
        return true;
    });
    Guid const id = Push();
    lan.Deliver(1);
    lan.Advance(10);
    Pass(2);
    Pass(4);
    lan.Deliver(1); // the acknowledgement shows node 3 what it missed
    EXPECT_EQ(lines.Count("Received ack for MISSING packet id = ("), 1u);
    EXPECT_EQ(N(3).cloud.DueAcks(), 1);

    // The first nack goes 10 ms later; the copy it brings is lost too.
    lan.Advance(9);
    Pass(3);
    EXPECT_EQ(Sent(3, NackFlags), 0u);
    lan.Advance(2);
    Pass(3);
    ASSERT_EQ(Sent(3, NackFlags), 1u);
    lan.Deliver(2);
    EXPECT_EQ(records[3], 0);
    lan.Advance(21);
    Pass(3);
    ASSERT_EQ(Sent(3, NackFlags), 2u);
    lan.Deliver(2);

    auto const& sent = N(1).datagrams;
    std::vector<Bytes> data;
    for (Bytes const& bytes : sent)
        if (bytes[30] == DataFlags)
            data.push_back(bytes);
    ASSERT_EQ(data.size(), 3u) << "once per nack";
    EXPECT_EQ(Timeless(data[1]), Timeless(data[0]));
    EXPECT_EQ(Timeless(data[2]), Timeless(data[0]));
    EXPECT_NE(Word(data[2], 16), Word(data[0], 16));
    EXPECT_EQ(Word(data[2], 16), static_cast<std::uint32_t>(lan.Now()));

    EXPECT_EQ(records[3], 1);
    EXPECT_EQ(lines.Count("Received missed packet (got ack first) from (Desktop-1-001a2b3c4d01) id ("), 1u);
    EXPECT_EQ(N(3).cloud.DueAcks(), 0);
    lan.Advance(20);
    Pass(3);
    EXPECT_EQ(Sent(3, AckFlags), 0u) << "processed, not acknowledged";
    EXPECT_EQ(Sent(3, NackFlags), 2u);
    // The other receivers drop the copies.
    EXPECT_EQ(records[2], 1);
    EXPECT_EQ(records[4], 1);
    EXPECT_EQ(lines.Count("Dropping duplicate packet"), 4u);
    ASSERT_NE(N(3).cloud.AckIn(id, false), nullptr);
    EXPECT_EQ(N(3).cloud.AckIn(id, false)->flags & cloud::Cloud::InAckPacket::Missing, 0u);
}

TEST_F(CloudAckTest, APacketThatNeverComesIsNackedTwoHundredFiftyTimes)
{
    lan.SetFilter([&](Gut::Guid const& from, Gut::Guid const& to, Bytes const&) {
        return !(to == N(3).Self() && from == N(1).Self());
    });
    Guid const id = Push();
    lan.Deliver(1);
    lan.Advance(10);
    Pass(2);
    lan.Deliver(1);
    ASSERT_NE(N(3).cloud.AckIn(id, false), nullptr);
    for (int pass = 0; pass < 10000 && N(3).cloud.AckIn(id, false); ++pass) {
        lan.Advance(1);
        Pass(3);
        lan.Drop();
    }
    EXPECT_EQ(Sent(3, NackFlags), 250u);
    EXPECT_EQ(N(3).cloud.AckIn(id, false), nullptr);
    EXPECT_EQ(N(3).cloud.DueAcks(), 0);
}

TEST_F(CloudAckTest, StaleAcknowledgementsAndExpiredPacketsOnlyLog)
{
    Lines lines;
    Guid const id = Push();
    Os::TimeMs const sent = lan.Now();
    lan.Drop();
    // Sent no later than the packet: stale.
    N(2).cloud.SendAckAck(id);
    lan.Deliver(1);
    EXPECT_EQ(lines.Count("Received stale ack for packet id ("), 1u);
    EXPECT_EQ(N(1).cloud.AckOut(id)->expiry, Os::TimeMs(sent + 5000));

    lan.Advance(5000);
    Pass(1);
    ASSERT_NE(N(1).cloud.AckOut(id), nullptr) << "kept while its expiry is now";
    lan.Advance(1);
    Pass(1);
    EXPECT_EQ(N(1).cloud.AckOut(id), nullptr);
    EXPECT_EQ(lines.Count("Expiring out packet id = "), 1u);

    // A nack for it finds nothing to send again.
    std::size_t const before = N(1).datagrams.size();
    cloud::Cloud::InAckPacket missing;
    missing.id = id;
    missing.source = N(1).Self();
    N(2).cloud.SendNack(missing);
    lan.Deliver(1);
    EXPECT_EQ(N(1).datagrams.size(), before);
    // Acknowledged after expiry: its sender only logs, and never takes its
    // own packet for one it missed, whoever the acknowledgement names.
    N(2).cloud.SendAck(missing);
    lan.Deliver(1);
    EXPECT_EQ(lines.Count("Received ack for self originated packet after data was expired! packet id = ("), 1u);
    N(4).cloud.SendAckAck(id);
    lan.Deliver(1);
    EXPECT_EQ(N(1).cloud.AckIn(id, false), nullptr);
    EXPECT_EQ(N(1).cloud.DueAcks(), 0);
}

TEST_F(CloudAckTest, UnreliablePacketsAreKeptForDuplicatesOnlyAndNeverAcknowledged)
{
    Guid const id = Push(cloud::Unreliable);
    lan.Deliver(1);
    EXPECT_EQ(records[2], 1);
    EXPECT_EQ(N(2).cloud.DueAcks(), 0);
    EXPECT_EQ(N(1).cloud.AckOut(id), nullptr);
    ASSERT_NE(N(2).cloud.AckIn(id, false), nullptr);
    lan.Advance(5000);
    Pass(2);
    EXPECT_NE(N(2).cloud.AckIn(id, false), nullptr);
    lan.Advance(1);
    Pass(2);
    EXPECT_EQ(N(2).cloud.AckIn(id, false), nullptr);
    EXPECT_EQ(Sent(2, AckFlags), 0u);
}

TEST_F(CloudAckTest, AnUnacknowledgedPacketIsSentAgainAFewTimesEarlyInItsLife)
{
    // Only two nodes, and the first copy is lost at the sender's own link.
    bool first = true;
    lan.SetFilter([&](Gut::Guid const& from, Gut::Guid const& to, Bytes const& bytes) {
        if (from == N(1).Self() && bytes[30] == DataFlags && first)
            return false;
        return to == N(1).Self() || to == N(2).Self();
    });
    Guid const id = Push();
    lan.Deliver(1);
    first = false;
    EXPECT_EQ(records[2], 0);
    std::vector<std::uint32_t> resent;
    for (std::uint32_t ms = 0; ms <= 6000; ms += 10) {
        std::size_t const before = N(1).datagrams.size();
        Pass(1);
        if (N(1).datagrams.size() > before)
            resent.push_back(ms);
        lan.Deliver(1);
        Pass(2);
        lan.Deliver(1);
        lan.Advance(10);
    }
    // Node 2's acknowledgement of the copy stops the resending.
    EXPECT_EQ(resent, (std::vector<std::uint32_t>{250}));
    EXPECT_EQ(records[2], 1);
    EXPECT_EQ(Sent(2, AckFlags), 1u);
    EXPECT_EQ(N(1).cloud.AckOut(id), nullptr);
}

TEST_F(CloudAckTest, WithNoReceiverAtAllFiveCopiesFollow)
{
    lan.SetFilter([](Gut::Guid const&, Gut::Guid const&, Bytes const&) { return false; });
    Guid const id = Push();
    std::vector<std::uint32_t> resent;
    for (std::uint32_t ms = 0; ms <= 5010; ms += 10) {
        std::size_t const before = N(1).datagrams.size();
        Pass(1);
        if (N(1).datagrams.size() > before)
            resent.push_back(ms);
        lan.Advance(10);
    }
    EXPECT_EQ(resent, (std::vector<std::uint32_t>{250, 750, 1750, 2750, 3750}));
    EXPECT_EQ(N(1).cloud.AckOut(id), nullptr) << "expired 5000 ms after the first copy";
}

// A seeded sequence, so that a run loses the same copies every time.
class Loss {
public:
    explicit Loss(std::uint32_t percent) : m_percent(percent) {}
    bool Lost()
    {
        m_state = m_state * 1103515245u + 12345u;
        return (m_state >> 16) % 100 < m_percent;
    }

private:
    std::uint32_t m_percent;
    std::uint32_t m_state = 31;
};

TEST_F(CloudAckTest, TwoNodesLoseNothingAtTenPercentLossBothWays)
{
    // Each datagram is lost on its way out of either node, or on its way into the other.
    Loss loss(10);
    lan.SetFilter([&](Gut::Guid const& from, Gut::Guid const& to, Bytes const&) {
        if (from == to)
            return true;
        if (to != N(1).Self() && to != N(2).Self())
            return false;
        return !loss.Lost() && !loss.Lost();
    });
    constexpr int Packets = 200;
    std::set<Guid> ids;
    for (int step = 0; step < Packets * 10 + 1000; ++step) {
        if (step % 10 == 0 && step / 10 < Packets)
            ids.insert(Push());
        lan.Deliver(1);
        Pass(1);
        Pass(2);
        lan.Deliver(1);
        lan.Advance(5);
    }
    EXPECT_EQ(ids.size(), std::size_t(Packets));
    EXPECT_EQ(records[2], Packets) << "each once";
}

TEST_F(CloudAckTest, SteadySendingAllocatesNothing)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    N(1).keep = false;
    auto pushQuietly = [&] {
        cloud::Cloud::PacketBuilder builder(N(1).cloud);
        packet::ObjectHead head;
        head.id = Guid(Device(1), 77);
        packet::Write(builder.Pkt(cloud::ReliableUDP, 0, nullptr, nullptr, 40), head);
    };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 200; ++i)
            pushQuietly();
        lan.Advance(6000);
        Pass(1);
    }
    testsupport::AllocationCounter counter;
    for (int i = 0; i < 200; ++i)
        pushQuietly();
    lan.Advance(6000);
    Pass(1);
    EXPECT_EQ(counter.Count(), 0u);
}

} // namespace
