#include "cloud/cloud.h"
#include "cloud/cloud_log.h"
#include "cloud/protocol/cloud_packet.h"

#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"

#include "cloud/tests/FakeLan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using cloud::Guid;
using cloudtest::Bytes;
using cloudtest::Device;
using cloudtest::FakeLan;
using cloudtest::FakeNode;
using cloudtest::Node;
using cloudtest::Word;
namespace packet = cloud::packet;

namespace {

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
    {}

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
            node.cloud.Initialize(node, 0, {}, {}, cloud::Cloud::NoThreadStyle, cloudtest::NodeTypes);
            node.cloud.Records().SetRecordHandler(
                packet::ObjData,
                [this, &node](Gut::Guid const&, cloud::Cloud::PacketHeader const&, std::uint8_t, Net::Stream& stream) {
                    packet::ObjectHead head;
                    if (packet::Read(stream, head)) {
                        stream.iforward(head.length);
                        ++records[node.Self().GetNodeIndex()];
                    }
                });
        }
    }

    FakeNode& N(unsigned int i) { return *lan.Nodes()[i - 1]; }

    // One object record from node `from` by `protocol`; the packet's id.
    Guid Push(cloud::Protocol protocol = cloud::ReliableUDP, unsigned int from = 1)
    {
        std::size_t const before = N(from).datagrams.size();
        {
            cloud::Cloud::PacketBuilder builder(N(from).cloud);
            packet::ObjectHead head;
            head.id = Guid(Device(1), 77);
            head.length = 0;
            packet::Write(builder.Pkt(protocol, 0, nullptr, nullptr, 40), head);
        }
        return PacketId(N(from).datagrams.at(before));
    }

    // Datagrams node i sent with these packet flags.
    std::size_t Sent(unsigned int i, std::uint8_t flags) const
    {
        auto const& sent = lan.Nodes()[i - 1]->datagrams;
        return static_cast<std::size_t>(
            std::count_if(sent.begin(), sent.end(), [&](Bytes const& bytes) { return bytes[30] == flags; }));
    }

    void Pass(unsigned int i) { N(i).cloud.Packets().AckAndNack(); }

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
    EXPECT_EQ(N(2).cloud.Packets().DueAcks(), 1);
    lan.Advance(10);
    Pass(2);
    ASSERT_EQ(Sent(2, AckFlags), 1u);
    lan.Deliver(1);
    Pass(3);
    Pass(4);
    EXPECT_EQ(Sent(3, AckFlags), 0u);
    EXPECT_EQ(Sent(4, AckFlags), 0u);
    EXPECT_EQ(N(3).cloud.Packets().DueAcks(), 0);
    EXPECT_EQ(N(4).cloud.Packets().DueAcks(), 0);

    // The acknowledgement: 31 bytes of fixed part, the packet's id and its source.
    Bytes const& ack = N(2).datagrams.at(0);
    ASSERT_EQ(ack.size(), 55u);
    EXPECT_EQ(ack[30], 0x11);
    EXPECT_EQ(PacketId(ack, 31), id);
    EXPECT_EQ(Bytes(ack.begin() + 41, ack.end()), (Bytes{0, 0, 0, 3, 0, 0, 0, 1, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x01}));
    EXPECT_NE(PacketId(ack), id) << "an acknowledgement is a packet of its own";

    // The sender keeps the packet 5000 ms from that acknowledgement.
    ASSERT_TRUE(N(1).cloud.Packets().Out(id));
    EXPECT_EQ(N(1).cloud.Packets().Out(id)->expiry, Os::TimeMs(lan.Now() + 5000));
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
    EXPECT_EQ(N(3).cloud.Packets().DueAcks(), 1);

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
    EXPECT_EQ(N(3).cloud.Packets().DueAcks(), 0);
    lan.Advance(20);
    Pass(3);
    EXPECT_EQ(Sent(3, AckFlags), 0u) << "processed, not acknowledged";
    EXPECT_EQ(Sent(3, NackFlags), 2u);
    // The other receivers drop the copies.
    EXPECT_EQ(records[2], 1);
    EXPECT_EQ(records[4], 1);
    EXPECT_EQ(lines.Count("Dropping duplicate packet"), 4u);
    ASSERT_TRUE(N(3).cloud.Packets().In(id));
    EXPECT_EQ(N(3).cloud.Packets().In(id)->flags & cloud::ReliableMulticast::InAckPacket::Missing, 0u);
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
    ASSERT_TRUE(N(3).cloud.Packets().In(id));
    for (int pass = 0; pass < 10000 && N(3).cloud.Packets().In(id); ++pass) {
        lan.Advance(1);
        Pass(3);
        lan.Drop();
    }
    EXPECT_EQ(Sent(3, NackFlags), 250u);
    EXPECT_FALSE(N(3).cloud.Packets().In(id));
    EXPECT_EQ(N(3).cloud.Packets().DueAcks(), 0);
}

TEST_F(CloudAckTest, StaleAcknowledgementsAndExpiredPacketsOnlyLog)
{
    Lines lines;
    Guid const id = Push();
    Os::TimeMs const sent = lan.Now();
    lan.Drop();
    // Sent no later than the packet: stale.
    N(2).cloud.Packets().SendAckAck(id);
    lan.Deliver(1);
    EXPECT_EQ(lines.Count("Received stale ack for packet id ("), 1u);
    EXPECT_EQ(N(1).cloud.Packets().Out(id)->expiry, Os::TimeMs(sent + 5000));

    lan.Advance(5000);
    Pass(1);
    ASSERT_TRUE(N(1).cloud.Packets().Out(id)) << "kept while its expiry is now";
    lan.Advance(1);
    Pass(1);
    EXPECT_FALSE(N(1).cloud.Packets().Out(id));
    EXPECT_EQ(lines.Count("Expiring out packet id = "), 1u);

    // A nack for it finds nothing to send again.
    std::size_t const before = N(1).datagrams.size();
    cloud::ReliableMulticast::InAckPacket missing;
    missing.id = id;
    missing.source = N(1).Self();
    N(2).cloud.Packets().SendNack(missing);
    lan.Deliver(1);
    EXPECT_EQ(N(1).datagrams.size(), before);
    // Acknowledged after expiry: its sender only logs, and never takes its
    // own packet for one it missed, whoever the acknowledgement names.
    N(2).cloud.Packets().SendAck(missing);
    lan.Deliver(1);
    EXPECT_EQ(lines.Count("Received ack for self originated packet after data was expired! packet id = ("), 1u);
    N(4).cloud.Packets().SendAckAck(id);
    lan.Deliver(1);
    EXPECT_FALSE(N(1).cloud.Packets().In(id));
    EXPECT_EQ(N(1).cloud.Packets().DueAcks(), 0);
}

TEST_F(CloudAckTest, UnreliablePacketsAreKeptForDuplicatesOnlyAndNeverAcknowledged)
{
    Guid const id = Push(cloud::Unreliable);
    lan.Deliver(1);
    EXPECT_EQ(records[2], 1);
    EXPECT_EQ(N(2).cloud.Packets().DueAcks(), 0);
    EXPECT_FALSE(N(1).cloud.Packets().Out(id));
    ASSERT_TRUE(N(2).cloud.Packets().In(id));
    lan.Advance(5000);
    Pass(2);
    EXPECT_TRUE(N(2).cloud.Packets().In(id));
    lan.Advance(1);
    Pass(2);
    EXPECT_FALSE(N(2).cloud.Packets().In(id));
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
        std::size_t const before = Sent(1, DataFlags);
        Pass(1);
        if (Sent(1, DataFlags) > before)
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
    EXPECT_FALSE(N(1).cloud.Packets().Out(id));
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
    EXPECT_FALSE(N(1).cloud.Packets().Out(id)) << "expired 5000 ms after the first copy";
}

// A seeded sequence, so that a run loses the same copies every time.
class SeededLoss {
public:
    explicit SeededLoss(std::uint32_t percent) : m_percent(percent) {}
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
    SeededLoss loss(10);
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

TEST_F(CloudAckTest, NothingIsLostAtTenPercentLossOnEveryPath)
{
    struct Case {
        char const* name;
        std::vector<unsigned int> senders;
    };
    for (Case const& c : {Case{"one sender, three receivers", {1}}, Case{"every node sends", {1, 2, 3, 4}}}) {
        SCOPED_TRACE(c.name);
        FakeLan lan;
        lan.Set(0xFFFFF000);
        std::map<std::pair<unsigned int, unsigned int>, int> got; // (receiver, sender) -> records
        for (std::uint8_t i = 1; i <= 4; ++i) {
            FakeNode& node = lan.Add(Node(i, i));
            unsigned int const self = i;
            node.cloud.Records().SetRecordHandler(packet::ObjData, [&got, self](Gut::Guid const& sender,
                                                                                cloud::Cloud::PacketHeader const&,
                                                                                std::uint8_t, Net::Stream& stream) {
                packet::ObjectHead head;
                if (packet::Read(stream, head)) {
                    stream.iforward(head.length);
                    ++got[{self, sender.GetNodeIndex()}];
                }
            });
        }
        // A datagram is lost at its sender's link for every node, or on the
        // receiving link of each node on its own.
        SeededLoss loss(10);
        std::size_t calls = 0;
        bool lostAtSender = false;
        lan.SetFilter([&](Gut::Guid const& from, Gut::Guid const& to, Bytes const&) {
            // The filter sees each datagram once per node, in turn.
            if (calls++ % lan.Nodes().size() == 0)
                lostAtSender = loss.Lost();
            return from == to || (!lostAtSender && !loss.Lost());
        });
        constexpr int Packets = 300;
        for (int step = 0; step < Packets * 4 + 1200; ++step) {
            if (step % 4 == 0 && step / 4 < Packets)
                for (unsigned int sender : c.senders) {
                    cloud::Cloud::PacketBuilder builder(lan.Nodes()[sender - 1]->cloud);
                    packet::ObjectHead head;
                    head.id = Guid(Device(std::uint8_t(sender)), 77);
                    packet::Write(builder.Pkt(cloud::ReliableUDP, 0, nullptr, nullptr, 40), head);
                }
            for (auto const& node : lan.Nodes()) {
                lan.Deliver(1);
                node->cloud.Packets().AckAndNack();
            }
            lan.Deliver(1);
            lan.Advance(5);
        }
        std::size_t datagrams = 0;
        for (auto const& node : lan.Nodes()) {
            datagrams += node->datagrams.size();
            EXPECT_EQ(node->cloud.Packets().DueAcks(), 0);
        }
        for (unsigned int sender : c.senders)
            for (unsigned int receiver = 1; receiver <= 4; ++receiver) {
                if (receiver != sender) {
                    EXPECT_EQ((got[{receiver, sender}]), Packets)
                        << "node " << receiver << " from node " << sender << ", each once";
                }
            }
        // Lost acknowledgements are never asked for: the traffic stays a few
        // datagrams a packet instead of growing on itself. With the random
        // acknowledgement delays one sender's packets take 3.7-4.0 datagrams
        // each, four senders' 3.7-3.9.
        EXPECT_LT(datagrams, 5 * Packets * c.senders.size()) << datagrams;
    }
}

namespace {

// A receiver that misses packets and every other receiver's acknowledgement
// of them: only the break in the sender's ids, or the sender's own
// acknowledgement of its last packet, tells it.
struct GapCase {
    char const* name;
    int packets;
    std::vector<int> missed; // first copies node 2 misses, counted from 0
    // Where node 1 starts its ids: it is started at this network time, and
    // started again before packet `restartAt` at `restartTime`, which its
    // announcements tell the others.
    std::uint32_t startTime;
    int restartAt = -1;
    std::uint32_t restartTime = 0;
    // Node 1 falls silent for `pauseMs` before packet `pauseAt`.
    int pauseAt = -1;
    std::uint32_t pauseMs = 0;
    // Every copy of a missed packet, its sender's own resends too, is lost to
    // node 2 for this long after the first, as to a receiver whose buffer
    // stays full while its sender lags behind its nacks.
    std::uint32_t lostForMs = 0;
};

void PrintTo(GapCase const& c, std::ostream* out)
{
    *out << c.name;
}

class CloudGapTest : public CloudAckTest, public ::testing::WithParamInterface<GapCase> {};

std::vector<int> Range(int from, int to)
{
    std::vector<int> values;
    for (int i = from; i < to; ++i)
        values.push_back(i);
    return values;
}

} // namespace

TEST_P(CloudGapTest, AReceiverThatMissedThePacketAndItsAcknowledgementAsksForIt)
{
    GapCase const& c = GetParam();
    lan.Set(c.startTime);
    N(1).cloud.Initialize(N(1), 0, {}, {});
    for (unsigned int i = 2; i <= 4; ++i)
        N(i).Hear(N(1).Self(), 2);
    std::vector<Guid> ids;
    std::set<Guid> lostOnce;
    std::map<Guid, Os::TimeMs> lostAt;
    lan.SetFilter([&](Gut::Guid const& from, Gut::Guid const& to, Bytes const& bytes) {
        if (to == N(4).Self())
            return from == to;
        if (to == N(2).Self() && from == N(3).Self())
            return false;
        if (to == N(2).Self() && from == N(1).Self() && bytes[30] == DataFlags) {
            Guid const id = PacketId(bytes);
            for (int i : c.missed) {
                if (i >= int(ids.size()) || ids[std::size_t(i)] != id)
                    continue;
                if (lostOnce.insert(id).second) {
                    lostAt[id] = lan.Now();
                    return false;
                }
                if (lan.Now() - lostAt[id] < c.lostForMs)
                    return false;
            }
        }
        return true;
    });
    for (int step = 0; step < c.packets * 4 + 1200; ++step) {
        if (step % 4 == 0 && step / 4 < c.packets) {
            if (step / 4 == c.restartAt) {
                std::uint32_t const now = static_cast<std::uint32_t>(lan.Now());
                lan.Set(c.restartTime);
                N(1).cloud.Initialize(N(1), 0, {}, {});
                lan.Set(now);
                for (unsigned int i = 2; i <= 4; ++i) {
                    N(i).Hear(N(1).Self(), 1);
                    N(i).Hear(N(1).Self(), 2);
                }
            }
            for (std::uint32_t ms = 0; step / 4 == c.pauseAt && ms < c.pauseMs; ms += 50) {
                for (unsigned int i = 1; i <= 4; ++i) {
                    lan.Deliver(1);
                    Pass(i);
                }
                lan.Advance(50);
            }
            ids.push_back(Push());
        }
        for (unsigned int i = 1; i <= 4; ++i) {
            lan.Deliver(1);
            Pass(i);
        }
        lan.Deliver(1);
        lan.Advance(5);
    }
    ASSERT_EQ(lostOnce.size(), c.missed.size());
    EXPECT_EQ(records[2], c.packets) << "each once";
    EXPECT_EQ(records[3], c.packets);
    EXPECT_EQ(N(2).cloud.Packets().DueAcks(), 0);
    // It asks only for packets that were sent.
    std::set<Guid> const sent(ids.begin(), ids.end());
    for (Bytes const& bytes : N(2).datagrams) {
        if (bytes[30] == NackFlags) {
            EXPECT_EQ(sent.count(PacketId(bytes, 31)), 1u) << PacketId(bytes, 31).Serial();
        }
    }
}

// Node 1's ids start at the network time times 16 plus one; they count in
// 19 bits.
INSTANTIATE_TEST_SUITE_P(
    Gaps, CloudGapTest,
    ::testing::Values(GapCase{"one", 10, {4}, 0x1000}, GapCase{"several", 12, {3, 4, 5, 8}, 0x1000},
                      GapCase{"across the wrap", 12, {5, 6, 7}, 0x7FFA}, // ids 0x7FFFE, 0x7FFFF, 0
                      GapCase{"the last", 6, {5}, 0x1000}, GapCase{"the first", 6, {0}, 0x1000},
                      // A burst that a full receive buffer dropped.
                      GapCase{"a hundred in a row", 120, Range(10, 110), 0x1000},
                      // Long enough for the receivers to forget node 1's ids.
                      GapCase{"the first after a silence", 10, {5}, 0x1000, -1, 0, 5, 6000},
                      GapCase{"the first two after a silence", 10, {5, 6}, 0x1000, -1, 0, 5, 6000},
                      GapCase{"after a restart with higher ids", 12, {7}, 0x1000, 5, 0x3000},
                      GapCase{"after a restart with lower ids", 12, {7}, 0x3000, 5, 0x1000},
                      // Past the quick nacks and the sender's own resends.
                      GapCase{"every copy lost for four seconds", 10, {4}, 0x1000, -1, 0, -1, 0, 4000}),
    [](::testing::TestParamInfo<GapCase> const& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A burst of 1,000 packets lost with every acknowledgement of them, as a
// full receive buffer drops them: the receiver asks for them all, the oldest
// first and 64 each 20 ms at most, so that the sender's copies come at a
// pace it can take.
TEST_F(CloudAckTest, ALongBreakIsAskedForWholeAtAPace)
{
    constexpr int Lost = 1000;
    bool cut = false;
    lan.SetFilter([&](Gut::Guid const& from, Gut::Guid const& to, Bytes const&) {
        return from == to || !(cut && to == N(2).Self());
    });
    Push();
    lan.Deliver(1);
    cut = true;
    std::vector<Guid> lost;
    // Within a second, while the sender keeps them all.
    for (int i = 0; i < Lost; ++i) {
        lost.push_back(Push());
        lan.Deliver(1);
        if (i % 10 == 9) {
            lan.Advance(10);
            for (unsigned int node = 3; node <= 4; ++node)
                Pass(node);
            lan.Deliver(1);
        }
    }
    cut = false;
    Push();
    lan.Deliver(1);
    ASSERT_EQ(records[2], 2);
    // Every 20 ms, the next 64 of the break, oldest first.
    std::vector<Guid> asked;
    for (int ms = 0; ms < 2000 && records[2] < Lost + 2; ++ms) {
        std::size_t const before = N(2).datagrams.size();
        lan.Advance(1);
        Pass(2);
        for (std::size_t i = before; i < N(2).datagrams.size(); ++i)
            if (N(2).datagrams[i][30] == NackFlags)
                asked.push_back(PacketId(N(2).datagrams[i], 31));
        if (ms % 20 == 19) {
            std::size_t const sent = asked.size();
            EXPECT_LE(sent, static_cast<std::size_t>(ms / 20 + 1) * 64) << ms << " ms";
        }
        lan.Deliver(1);
        for (unsigned int node = 1; node <= 4; ++node)
            if (node != 2)
                Pass(node);
        lan.Deliver(1);
    }
    EXPECT_EQ(records[2], Lost + 2) << "each once";
    // The last copies' acknowledgements go.
    lan.Advance(10);
    Pass(2);
    EXPECT_EQ(N(2).cloud.Packets().DueAcks(), 0);
    ASSERT_GE(asked.size(), lost.size());
    EXPECT_EQ(std::vector<Guid>(asked.begin(), asked.begin() + Lost), lost) << "each asked for once, oldest first";
}

TEST_F(CloudAckTest, AnIdNobodyAcknowledgesIsAskedForSixteenTimesQuicklyThenSeldomWhileItsSenderCouldKeepIt)
{
    // Node 2 misses the first packet of each pair, and its nacks never reach
    // the sender; node 3 hears nothing.
    Guid first;
    lan.SetFilter([&](Gut::Guid const& from, Gut::Guid const& to, Bytes const& bytes) {
        if (to == N(2).Self() && from == N(1).Self())
            return PacketId(bytes) != first;
        if (to == N(1).Self() && from == N(2).Self())
            return false;
        return to != N(3).Self();
    });
    // An unreliable packet is never acknowledged; a ReliableUDP one that node
    // 4 acknowledges is asked for as long as any packet.
    for (bool acknowledged : {false, true}) {
        SCOPED_TRACE(acknowledged ? "acknowledged by node 4" : "unreliable");
        // Node 2 knows where node 1's ids stand.
        Push();
        lan.Deliver(1);
        lan.Drop();
        std::size_t const nacksBefore = Sent(2, NackFlags);
        first = Push(acknowledged ? cloud::ReliableUDP : cloud::Unreliable);
        Push();
        lan.Deliver(1);
        ASSERT_TRUE(N(2).cloud.Packets().In(first)) << "the break shows it";
        if (acknowledged) {
            lan.Advance(10);
            Pass(4);
            lan.Deliver(1);
        }
        lan.Drop();
        for (int pass = 0; pass < 10000 && N(2).cloud.Packets().In(first); ++pass) {
            lan.Advance(1);
            Pass(2);
            lan.Drop();
        }
        // 16 nacks 20 ms apart, then 40, 80, 160, 320 and 640 ms apart, then
        // one a second until 5 s after it was missed: 24 in all.
        EXPECT_EQ(Sent(2, NackFlags) - nacksBefore, acknowledged ? 250u : 24u);
        EXPECT_EQ(N(2).cloud.Packets().DueAcks(), 0);
        lan.Advance(6000);
        for (unsigned int i = 1; i <= 4; ++i)
            Pass(i);
        lan.Drop();
    }
}

TEST_F(CloudAckTest, NeitherATcpPacketToAnotherNodeNorAnAcknowledgementLeavesABreak)
{
    Push();
    lan.Deliver(1);
    {
        cloud::Cloud::PacketBuilder builder(N(1).cloud);
        Gut::Guid const to = N(3).Self();
        builder.Pkt(cloud::ReliableTCP, 0, &to, nullptr, -1).write("x", 1);
    }
    // Node 3's packet reaches node 1 alone, and node 2 misses node 1's
    // acknowledgement of it.
    lan.SetFilter([&](Gut::Guid const& from, Gut::Guid const& to, Bytes const& bytes) {
        if (from == N(3).Self())
            return to == from || to == N(1).Self();
        return !(from == N(1).Self() && to == N(2).Self() && bytes[30] == AckFlags);
    });
    Push(cloud::ReliableUDP, 3);
    for (int ms = 0; ms < 50; ++ms) {
        lan.Deliver(1);
        for (unsigned int i = 1; i <= 4; ++i)
            Pass(i);
        lan.Advance(1);
    }
    EXPECT_EQ(Sent(1, AckFlags), 1u);
    Push();
    for (int ms = 0; ms < 500; ++ms) {
        lan.Deliver(1);
        for (unsigned int i = 1; i <= 4; ++i)
            Pass(i);
        lan.Advance(1);
    }
    EXPECT_EQ(records[2], 2);
    EXPECT_EQ(Sent(2, NackFlags), 0u);
}

TEST_F(CloudAckTest, ThePassesShareOfNacksGoesToTheOldestIdsWhateverTheirDueTimes)
{
    // Node 2 hears of node 1's packets only from node 3's acknowledgements:
    // of the newer half first, then of the older half, whose asking is due
    // later.
    lan.SetFilter([&](Gut::Guid const& from, Gut::Guid const& to, Bytes const&) {
        return from != to && from == N(3).Self() && to == N(2).Self();
    });
    constexpr unsigned int Half = 100;
    auto heardOf = [&](unsigned int first) {
        for (unsigned int counter = first; counter < first + Half; ++counter) {
            cloud::ReliableMulticast::InAckPacket record;
            cloud::ReliableMulticast::GenId(record.id, N(1).Self(), counter);
            record.source = N(1).Self();
            N(3).cloud.Packets().SendAck(record);
        }
        lan.Deliver(1);
    };
    heardOf(1 + Half);
    lan.Advance(5);
    heardOf(1);
    lan.Advance(20);
    std::size_t const before = N(2).datagrams.size();
    Pass(2);
    std::vector<unsigned int> asked;
    for (std::size_t i = before; i < N(2).datagrams.size(); ++i)
        if (N(2).datagrams[i][30] == NackFlags)
            asked.push_back(PacketId(N(2).datagrams[i], 31).Serial() & cloud::ReliableMulticast::SequenceMask);
    std::vector<unsigned int> oldest(cloud::ReliableMulticast::NacksPerInterval);
    std::iota(oldest.begin(), oldest.end(), 1u);
    EXPECT_EQ(asked, oldest);
    // The rest in the next interval, oldest first again.
    lan.Advance(cloud::ReliableMulticast::NackIntervalMs);
    std::size_t const next = N(2).datagrams.size();
    Pass(2);
    asked.clear();
    for (std::size_t i = next; i < N(2).datagrams.size(); ++i)
        if (N(2).datagrams[i][30] == NackFlags)
            asked.push_back(PacketId(N(2).datagrams[i], 31).Serial() & cloud::ReliableMulticast::SequenceMask);
    ASSERT_EQ(asked.size(), cloud::ReliableMulticast::NacksPerInterval);
    EXPECT_EQ(asked.front(), cloud::ReliableMulticast::NacksPerInterval + 1);
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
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
