/*
 * Drives the reliable multicast layer over a simulated wire and checks loss repair, duplicate and
 * age filtering, datagram packing, give-up reports and stopping. A send goes through a PacketBatch
 * to the station's layer, which calls back SendToGroup; the copy is recorded in sent and queued on
 * the Wire. Nothing arrives until Deliver or Run hands the queued bytes to the other stations,
 * whose layers pass accepted packets up into handed. The stations share one hand-moved clock, and
 * their periodic work is done only in Run, between deliveries.
 */
#include "cloud/cloud_packetbatch.h"
#include "cloud/cloud_reliable.h"
#include "cloud/protocol/cloud_packet.h"

#include "system/net/udpstream.h"
#include "system/qorlib/byte_order.h"

#include "testsupport/system/ManualClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <vector>

// The reliable multicast layer alone, on a LAN of bare layers: no cloud and
// no object, only records as bytes.

namespace {

using Bytes = std::vector<std::uint8_t>;
using cloud::Guid;
using cloud::ReliableMulticast;
namespace packet = cloud::packet;

constexpr std::uint16_t MessageType = packet::BaseMessageType;

class Wire;

// One node: its transport on the wire and the client its layer hands up to.
class Station : public cloud::Transport, public ReliableMulticast::Client {
public:
    Station(Wire& wire, Gut::Guid const& self) : m_wire(wire), m_self(self) {}

    Gut::Guid const& Self() const override { return m_self; }
    Os::MillisecondSource const& Time() const override;
    bool SendToGroup(std::span<std::uint8_t const> datagram) override;
    bool Attach(std::uint16_t type, Receiver& to) override
    {
        EXPECT_EQ(type, MessageType);
        receiver = &to;
        return true;
    }
    bool SendTo(Gut::Guid const&, ZubNet::TcpStream&, bool, unsigned int) override
    {
        ++tcp;
        return true;
    }
    Reply Request(Gut::Guid const&, ZubNet::TcpStream&, unsigned int, std::vector<std::uint8_t>&) override
    {
        return Reply::NotSent;
    }
    bool IsNodeAlive(Gut::Guid const&) const override { return true; }
    void Announce(unsigned int) override {}
    void Leave() override {}

    // The bytes after each header handed up.
    void HandlePacket(Gut::Guid const&, packet::Header const&, Net::Stream& stream) override
    {
        // The layer has already read past the header, so what is left unread is the record bytes
        // alone; an empty body still counts as a packet handed up.
        Bytes body(static_cast<std::size_t>(stream.isize()));
        if (!body.empty())
            stream.read(body.data(), static_cast<unsigned int>(body.size()));
        handed.push_back(body);
    }
    void Wake() override { ++wakes; }
    // The answer tells the layer whether anything was asked: after false it reports the same
    // source again at the next give-up, after true it stays quiet about it for KeepMs.
    bool Lost(Gut::Guid const& source) override
    {
        lost.push_back(source);
        return asksLost;
    }

    // One record of `size` bytes of `fill`, by `protocol`.
    void Send(cloud::Protocol protocol, std::uint8_t fill, int size = 3)
    {
        // The batch is flushed by the time it goes out of scope, so the datagram is in sent when
        // Send returns, and two calls give two datagrams with ids of their own.
        cloud::PacketBatch batch(packets, nullptr);
        Bytes const record(static_cast<std::size_t>(size), fill);
        batch.Pkt(protocol, 0, nullptr, nullptr, size).write(record.data(), static_cast<unsigned int>(size));
    }

    ReliableMulticast packets;
    Receiver* receiver = nullptr;
    std::vector<Bytes> sent;
    std::vector<Bytes> handed;
    int wakes = 0;
    int tcp = 0;
    // The sources reported lost, and whether the client asks them again.
    std::vector<Gut::Guid> lost;
    bool asksLost = true;

private:
    Wire& m_wire;
    Gut::Guid m_self;
};

// Every datagram goes to every other station, unless the filter drops the copy.
class Wire {
public:
    using Filter = std::function<bool(Station const& from, Station const& to, Bytes const& bytes)>;

    Station& Add(std::uint8_t last)
    {
        Gut::DeviceId device;
        device[5] = last;
        // The stations are held by pointer, so the references returned earlier stay valid when the
        // vector grows.
        m_stations.push_back(std::make_unique<Station>(*this, Gut::Guid(3, last, device)));
        Station& station = *m_stations.back();
        station.packets.Start(station, MessageType, station,
                              static_cast<std::int32_t>(static_cast<std::uint32_t>(Now()) << 4));
        station.Attach(MessageType, station.packets);
        return station;
    }
    Station& S(std::size_t i) { return *m_stations[i - 1]; }

    Os::MillisecondSource const& Time() const { return m_time; }
    Os::TimeMs Now() const { return m_time.Stamp(); }
    void Advance(std::uint32_t ms) { m_time.Advance(ms); }
    void SetFilter(Filter filter) { m_filter = std::move(filter); }

    void Queue(Station& from, Bytes bytes) { m_queue.push_back({&from, std::move(bytes)}); }
    // Hands one datagram straight to a receiver, past queue and filter, with the LAN header
    // skipped because Receive expects the stream to stand after it. Tests also call it directly to
    // replay a datagram.
    static void Hand(Station& to, Station const& from, Bytes const& bytes)
    {
        Net::UdpStream stream;
        stream.write(bytes.data(), static_cast<unsigned int>(bytes.size()));
        stream.iforward(packet::LanHeaderSize);
        to.receiver->Receive(stream, from.Self());
    }
    void Deliver()
    {
        std::deque<std::pair<Station*, Bytes>> batch;
        // Taking the queue out first means that answers sent during this delivery wait for the
        // next Deliver instead of growing the container being walked.
        batch.swap(m_queue);
        for (auto const& [from, bytes] : batch)
            for (auto const& to : m_stations)
                if (to.get() != from && (!m_filter || m_filter(*from, *to, bytes)))
                    Hand(*to, *from, bytes);
    }
    // Delivery and each layer's periodic step, `ms` times 1 ms apart.
    void Run(unsigned int ms)
    {
        // The second Deliver brings what AckAndNack sent to its receivers within the same
        // millisecond; whatever they send in answer waits for the first Deliver of the next pass.
        for (unsigned int i = 0; i < ms; ++i) {
            Deliver();
            for (auto const& station : m_stations)
                station->packets.AckAndNack();
            Deliver();
            Advance(1);
        }
    }

private:
    // The start is 0x1000 = 4096 ms short of the wrap, so a test must run for more than four
    // seconds to cross it. The give-up test does: its runs add up to 5000 ms plus three times
    // KeepMs.
    testsupport::ManualSource m_time{0xFFFFF000}; // its stamps wrap during the tests
    std::vector<std::unique_ptr<Station>> m_stations;
    std::deque<std::pair<Station*, Bytes>> m_queue;
    Filter m_filter;
};

Os::MillisecondSource const& Station::Time() const
{
    return m_wire.Time();
}

bool Station::SendToGroup(std::span<std::uint8_t const> datagram)
{
    sent.emplace_back(datagram.begin(), datagram.end());
    m_wire.Queue(*this, sent.back());
    return true;
}

std::uint8_t Flags(Bytes const& bytes)
{
    return bytes.at(packet::FixedPartSize - 1);
}

// The id starts after the LAN header and the four bytes of send time, so a resent copy still
// compares equal by id although its bytes differ.
Guid HeaderPacketId(Bytes const& bytes)
{
    return Guid::Decode(std::span(bytes).subspan(packet::LanHeaderSize + 4).first<Guid::BinarySize>());
}

constexpr std::uint8_t ReliableDataFlags = packet::AckRequested | packet::Datagram;
constexpr std::uint8_t ReliableNackFlags = packet::Nack | packet::Datagram;

TEST(CloudReliableTest, APacketLostToOneReceiverIsAskedForAndHandedUpOnce)
{
    Wire wire;
    Station& a = wire.Add(1);
    Station& b = wire.Add(2);
    Station& c = wire.Add(3);
    bool lost = false;
    wire.SetFilter([&](Station const&, Station const& to, Bytes const& bytes) {
        // The assignment yields true, so its negation drops exactly one copy; the resent one finds
        // lost set and passes.
        if (&to == &c && Flags(bytes) == ReliableDataFlags && !lost)
            return !(lost = true);
        // c hears no acknowledgement of b's: only its own asking repairs it.
        return !(&to == &c && Flags(bytes) == (packet::Ack | packet::Datagram));
    });
    a.Send(cloud::ReliableUDP, 0x11);
    a.Send(cloud::ReliableUDP, 0x22);
    wire.Run(400);
    EXPECT_TRUE(lost);
    EXPECT_EQ(b.handed, (std::vector<Bytes>{{0x11, 0x11, 0x11}, {0x22, 0x22, 0x22}}));
    ASSERT_EQ(c.handed.size(), 2u) << "each once";
    EXPECT_THAT(c.handed, ::testing::UnorderedElementsAre(Bytes{0x11, 0x11, 0x11}, Bytes{0x22, 0x22, 0x22}));
    std::size_t nacks = 0;
    for (Bytes const& bytes : c.sent)
        nacks += Flags(bytes) == ReliableNackFlags;
    EXPECT_GE(nacks, 1u);
    for (Station* station : {&a, &b, &c})
        EXPECT_EQ(station->packets.DueAcks(), 0);
    // The copy sent again is the first, but for its send time.
    Bytes first = a.sent.at(0);
    for (Bytes again : a.sent)
        if (HeaderPacketId(again) == HeaderPacketId(first) && again != first) {
            std::copy(first.begin() + packet::LanHeaderSize, first.begin() + packet::LanHeaderSize + 4,
                      again.begin() + packet::LanHeaderSize);
            EXPECT_EQ(again, first);
        }
}

TEST(CloudReliableTest, StaleDuplicateAndOwnPacketsAreNotHandedUp)
{
    Wire wire;
    Station& a = wire.Add(1);
    Station& b = wire.Add(2);
    a.Send(cloud::Unreliable, 0x33);
    Bytes const datagram = a.sent.at(0);
    wire.Deliver();
    ASSERT_EQ(b.handed.size(), 1u);
    Wire::Hand(b, a, datagram);
    EXPECT_EQ(b.handed.size(), 1u) << "a duplicate";
    Wire::Hand(b, b, datagram);
    EXPECT_EQ(b.handed.size(), 1u) << "its own";
    a.Send(cloud::Unreliable, 0x44);
    // The datagram sits in the queue while the clock passes its lifetime by 1 ms, so its send time
    // is genuine but it arrives too late.
    wire.Advance(packet::LifeMs + 1);
    wire.Deliver();
    EXPECT_EQ(b.handed.size(), 1u) << "stale";
    EXPECT_FALSE(a.packets.Out(HeaderPacketId(datagram))) << "sent once, kept for nobody";
    EXPECT_EQ(b.packets.DueAcks(), 0) << "and never acknowledged";
}

TEST(CloudReliableTest, RecordsShareADatagramUntilItIsFullAndALargeOneGoesByTcp)
{
    Wire wire;
    Station& a = wire.Add(1);
    wire.Add(2);
    {
        cloud::PacketBatch batch(a.packets, nullptr);
        Bytes const record(700, 0x55);
        // Two records of 700 bytes make 1400 and a third would make 2100, more than a datagram
        // takes, so the batch starts a second datagram with a new id. The last one is out by the
        // end of the block, which is why the counts are checked outside it.
        for (int i = 0; i < 3; ++i)
            batch.Pkt(cloud::ReliableUDP, 0, nullptr, nullptr, 700).write(record.data(), 700);
    }
    ASSERT_EQ(a.sent.size(), 2u);
    EXPECT_EQ(a.sent[0].size(), packet::FixedPartSize + 1400);
    EXPECT_EQ(a.sent[1].size(), packet::FixedPartSize + 700);
    EXPECT_NE(HeaderPacketId(a.sent[0]), HeaderPacketId(a.sent[1]));
    EXPECT_TRUE(a.packets.Out(HeaderPacketId(a.sent[0])));
    a.Send(cloud::ReliableUDP, 0x66, int(packet::MaxUdpRecordSize) + 1);
    EXPECT_EQ(a.sent.size(), 2u) << "too large for a datagram";
}

TEST(CloudReliableTest, AnUnacknowledgedPacketOfAnySizeGoesAgainByteForByteButTheSendTime)
{
    // Record sizes on both sides of the kept copies' block sizes, up to a
    // whole datagram.
    for (int const size : {3, 90, 97, 120, 470, 481, 600, 1400, int(packet::MaxUdpRecordSize)}) {
        SCOPED_TRACE(size);
        // A new wire with a single station for each size: with nobody to acknowledge or ask, the
        // layer's own timer has to send the copy again, and the five extra milliseconds reach the
        // first resend but not the next.
        Wire wire;
        Station& a = wire.Add(1);
        a.Send(cloud::ReliableUDP, static_cast<std::uint8_t>(size), size);
        wire.Run(ReliableMulticast::FirstResendMs + 5);
        ASSERT_EQ(a.sent.size(), 2u) << "nobody acknowledged it";
        Bytes const& first = a.sent[0];
        Bytes const& again = a.sent[1];
        ASSERT_EQ(again.size(), first.size());
        EXPECT_GE(first.size(), static_cast<std::size_t>(size));
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < first.size(); ++i)
            if (first[i] != again[i])
                changed.push_back(i);
        ASSERT_FALSE(changed.empty()) << "the send time moved on";
        EXPECT_LT(changed.back() - changed.front(), 4u) << "only the send time differs";
        // The fill is the size cut to one byte, for example 600 - 512 = 88, and the record has to
        // lie unchanged at the very end of the datagram.
        EXPECT_EQ(Bytes(first.end() - size, first.end()), Bytes(static_cast<std::size_t>(size), std::uint8_t(size)));
    }
}

TEST(CloudReliableTest, ABurstAReceiverMissedIsRepairedFromTheBreakInTheIds)
{
    Wire wire;
    Station& a = wire.Add(1);
    Station& b = wire.Add(2);
    Station& c = wire.Add(3);
    constexpr int Burst = 100;
    std::set<Guid> dropped;
    wire.SetFilter([&](Station const& from, Station const& to, Bytes const& bytes) {
        // c misses the burst's first copies and every acknowledgement of them.
        if (&to != &c)
            return true;
        // Insertion succeeds only for an id not seen before, so each of the first 100 ids loses
        // one copy and its resend passes. The 101st id finds the set full and gets through at
        // once, which shows c that earlier ids are missing.
        if (&from == &a && Flags(bytes) == ReliableDataFlags && dropped.size() < Burst &&
            dropped.insert(HeaderPacketId(bytes)).second)
            return false;
        return &from != &b;
    });
    for (int i = 0; i < Burst + 1; ++i)
        a.Send(cloud::ReliableUDP, std::uint8_t(i));
    wire.Run(2000);
    EXPECT_EQ(b.handed.size(), std::size_t(Burst + 1));
    EXPECT_EQ(c.handed.size(), std::size_t(Burst + 1)) << "each once";
    EXPECT_EQ(c.packets.DueAcks(), 0);
}

// c never gets a's packets, only b's acknowledgements of them: each is asked
// for until its sender would keep it no more, then given up. One report of
// a covers every packet given up within KeepMs of it, once a asked again;
// a report that asked nothing is made again.
TEST(CloudReliableTest, APacketGivenUpIsReportedOncePerSenderAndKeepTime)
{
    Wire wire;
    Station& a = wire.Add(1);
    Station& b = wire.Add(2);
    Station& c = wire.Add(3);
    wire.SetFilter([&](Station const& from, Station const& to, Bytes const& bytes) {
        // Resent copies carry the same flags, so c never gets any of them, while b's
        // acknowledgements pass and tell c which ids exist.
        return !(&from == &a && &to == &c && Flags(bytes) == ReliableDataFlags);
    });
    c.asksLost = false;
    a.Send(cloud::ReliableUDP, 0x01);
    wire.Run(1000);
    a.Send(cloud::ReliableUDP, 0x02);
    wire.Run(ReliableMulticast::KeepMs + 1000);
    std::vector<Gut::Guid> const twice{a.Self(), a.Self()};
    EXPECT_EQ(c.lost, twice) << "nothing was asked the first time";
    c.asksLost = true;
    a.Send(cloud::ReliableUDP, 0x03);
    wire.Run(1000);
    a.Send(cloud::ReliableUDP, 0x04);
    wire.Run(ReliableMulticast::KeepMs + 1000);
    std::vector<Gut::Guid> const thrice{a.Self(), a.Self(), a.Self()};
    EXPECT_EQ(c.lost, thrice) << "0x04 was given up within KeepMs of 0x03";
    // 0x05 is sent KeepMs + 2000 ms after 0x03: 1000 from the run after 0x03 and KeepMs + 1000
    // from the one after 0x04. Its give-up therefore lies outside the span that the third report
    // covers.
    a.Send(cloud::ReliableUDP, 0x05);
    wire.Run(ReliableMulticast::KeepMs + 1000);
    EXPECT_EQ(c.lost.size(), 4u) << "0x05 was given up more than KeepMs after 0x03";
    EXPECT_TRUE(c.handed.empty());
    EXPECT_TRUE(b.lost.empty());
    EXPECT_EQ(c.packets.DueAcks(), 0);
}

TEST(CloudReliableTest, AStoppedLayerHandsNothingUpAndKeepsNoRecord)
{
    Wire wire;
    Station& a = wire.Add(1);
    Station& b = wire.Add(2);
    a.Send(cloud::ReliableUDP, 0x77);
    Guid const id = HeaderPacketId(a.sent.at(0));
    ASSERT_TRUE(a.packets.Out(id));
    // The datagram is already on the wire, so stopping a removes its kept copy but not the
    // delivery; b refuses it because b is stopped as well.
    a.packets.Stop();
    EXPECT_FALSE(a.packets.Out(id));
    b.packets.Stop();
    wire.Deliver();
    EXPECT_TRUE(b.handed.empty());
    EXPECT_FALSE(b.packets.In(id));
}

} // namespace
