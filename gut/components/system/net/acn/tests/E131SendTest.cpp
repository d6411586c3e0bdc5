/*
 * Sends E1.31 packets over a fixture network and reads them back on a socket in the peer's
 * namespace, or fills the sender's own buffer. Streams write their packets and send them through
 * the one socket of AcnStreamManager, either directly with Send or with Queue followed by Flush.
 * The tests follow that socket through its life: shared between streams, opened again after a send
 * error or an adapter report, and kept when its buffer is full. The sequence byte serves as the
 * witness that packets arrive complete and in order.
 */
#include "system/net/acn/e131_stream.h"

#include "system/net/socket.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/NetInterfaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

using Acn::E131::Stream;
using testsupport::FixtureNetwork;
using testsupport::PeerNamespace;

// The low 16 bits of a group are its universe, here 7 and below 8.
constexpr Net::HostIp Group7 = 0xEFFF0007;
constexpr Net::HostIp Group8 = 0xEFFF0008;

// Gives an empty vector when nothing arrives in time or the receive fails, so callers compare the
// size first. The buffer is larger than the longest packet, 638 bytes, and cuts none of them.
std::vector<std::uint8_t> Next(Net::Socket& socket, unsigned int ms = 2000)
{
    std::uint8_t buffer[1500];
    Net::Address from;
    int const n = socket.ReceiveFrom(buffer, sizeof buffer, from, ms);
    return n > 0 ? std::vector<std::uint8_t>(buffer, buffer + n) : std::vector<std::uint8_t>();
}

// A receiver in the peer's namespace on the sACN port, in the groups.
std::string JoinReceiver(PeerNamespace& peer, Net::Socket& receiver, std::initializer_list<Net::HostIp> groups)
{
    // A socket belongs to the network namespace it was opened in, so it has to be opened inside
    // Run; afterwards the tests read it from outside.
    return peer.Run([&] {
        receiver.Open(Net::Socket::Udp);
        receiver.SetAddressReuse(true);
        // The adapter test sends 201 packets before it reads the first, and they must wait here in
        // the meantime.
        receiver.SetReceiveBufferCapacity(1 << 20);
        bool ok = receiver.Bind(Net::HostPort(5568));
        for (Net::HostIp const group : groups)
            ok = ok && receiver.JoinMulticastGroup(group, FixtureNetwork::TheirIp);
        // The result travels as text, where empty means success; the callers compare it with an
        // empty string.
        return ok ? std::string() : std::string("peer join failed");
    });
}

TEST(E131SendTest, StreamsShareASocketACounterAndJoinTheirGroups)
{
    FixtureNetwork network;
    network.Run([](PeerNamespace& peer) {
        Net::Socket receiver;
        ASSERT_EQ(JoinReceiver(peer, receiver, {Group7, Group8}), "");

        std::uint8_t counter = 0;
        Stream levels, priorities;
        for (Stream* s : {&levels, &priorities}) {
            // With a shared counter the two streams number their packets in one series, as a
            // receiver expects from one source and universe.
            s->OverrideSequence(&counter);
            s->BeginMessage();
            s->SetUniverse(7);
            s->SetDmxDataLength(512);
            s->EndMessage();
        }
        // The start code and the slot are set after EndMessage: neither changes the length of the
        // packet, so the length fields stay right.
        priorities.SetStartCode(0xDD);
        levels.SetDmxData(0x80, 0);
        Acn::Address const destination(Group7, Acn::UniverseAddress(7));
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE((i % 2 ? priorities : levels).Send(destination)) << i;
        EXPECT_TRUE(testsupport::HasJoinedGroup(FixtureNetwork::Ours, Group7));

        for (int i = 0; i < 4; ++i) {
            std::vector<std::uint8_t> const got = Next(receiver);
            ASSERT_EQ(got.size(), 638u);
            // Byte 111 is the sequence and byte 125 the start code. The sends alternate, so the
            // series 0, 1, 2, 3 carries the start codes 0x00, 0xDD, 0x00, 0xDD.
            EXPECT_EQ(got[111], i);
            EXPECT_EQ(got[125], i % 2 ? 0xDD : 0x00);
            // The CID ends in the adapter's hardware address.
            EXPECT_EQ(std::vector<std::uint8_t>(got.begin() + 32, got.begin() + 38),
                      std::vector<std::uint8_t>(FixtureNetwork::HardwareAddress.begin(),
                                                FixtureNetwork::HardwareAddress.end()));
        }
        EXPECT_EQ(levels.GetSocket(), priorities.GetSocket());

        // A new destination leaves the old group and joins the new one.
        EXPECT_TRUE(levels.Send(Acn::Address(Group8, Acn::UniverseAddress(8))));
        EXPECT_TRUE(testsupport::HasJoinedGroup(FixtureNetwork::Ours, Group8));
        EXPECT_EQ(Next(receiver).size(), 638u);

        // A send error closes the shared socket; the next send opens it again.
        EXPECT_FALSE(levels.Send(Acn::Address(0xC0000201, Acn::UniverseAddress(8)))); // no route
        // The error came from the other stream, yet this one sends at once: the socket is opened
        // again within this call.
        EXPECT_TRUE(priorities.Send(destination));
        EXPECT_EQ(Next(receiver).size(), 638u);
        EXPECT_TRUE(Acn::AcnStreamManager::Get().IsOpen());

        // No destination at all is refused.
        EXPECT_FALSE(levels.Send(Acn::Address(0, Acn::UniverseAddress(0))));
    });
}

// The monitor reports changes on its own thread while frames queue and
// flush: each report opens the socket again at the next frame's first
// packet, and no frame's packet is lost to it.
TEST(E131SendTest, AdapterChangesDuringFramesReopenTheSocketAndLoseNoPacket)
{
    FixtureNetwork network;
    network.Run([](PeerNamespace& peer) {
        Net::Socket receiver;
        ASSERT_EQ(JoinReceiver(peer, receiver, {Group7}), "");
        Acn::AcnStreamManager& manager = Acn::AcnStreamManager::Get();
        Stream stream;
        stream.BeginMessage();
        stream.SetUniverse(7);
        stream.SetDmxDataLength(24);
        stream.EndMessage();
        Acn::Address const destination(Group7, Acn::UniverseAddress(7));
        bool sent = false;
        // This packet opens the socket and takes sequence 0, which gives the test a socket to
        // compare with later.
        ASSERT_TRUE(stream.Queue(destination, &sent));
        ASSERT_TRUE(manager.Flush());
        Net::Socket const first = stream.GetSocket();

        constexpr int Frames = 200;
        std::atomic<int> reports{0};
        std::atomic<bool> framing{true};
        std::thread monitor([&] {
            for (int i = 0; i < 50 && framing.load(); ++i) {
                // The report carries an empty adapter and no change bits; the test counts on the
                // call itself to make the sender open the socket again.
                manager.Changed(Os::NetworkAdapter(), Os::NetworkAdapter::State(), 0);
                reports.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        int queued = 0;
        for (int frame = 0; frame < Frames; ++frame) {
            // The flag is declared outside the loop because the manager keeps its address until
            // the flush.
            queued += stream.Queue(destination, &sent);
            EXPECT_TRUE(manager.Flush()) << frame;
            // Twenty pauses of a millisecond stretch the frames out, so that they overlap with the
            // reports, which come at least 200 microseconds apart.
            if (frame % 10 == 9)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        framing.store(false);
        // The thread uses locals of this function by reference, so it must end before they go;
        // after the join the number of reports is final too.
        monitor.join();
        EXPECT_EQ(queued, Frames);
        ASSERT_GT(reports.load(), 0);
        EXPECT_TRUE(manager.IsOpen());
        // GetSocket also takes up a report that came in after the last frame.
        EXPECT_FALSE(manager.GetSocket() == first) << "the socket was not opened again";

        std::vector<std::uint8_t> got;
        // One packet from before the loop and 200 from the frames make 201. The sequence runs from
        // 0 to 200 and does not wrap, so it can be compared with i directly; 150 bytes are the
        // header of 126 and 24 slots.
        for (int i = 0; i <= Frames; ++i) {
            got = Next(receiver);
            ASSERT_EQ(got.size(), 150u) << "packet " << i;
            EXPECT_EQ(got[111], i) << "packet " << i;
        }
    });
}

TEST(E131SendTest, FreshCounterStartsAtZeroAndWraps)
{
    FixtureNetwork network;
    network.Run([](PeerNamespace&) {
        Stream stream;
        stream.BeginMessage();
        stream.SetUniverse(9);
        stream.SetDmxDataLength(1);
        stream.EndMessage();
        Acn::Address const destination(0xEFFF0009, Acn::UniverseAddress(9));
        EXPECT_EQ(stream.GetSequence(), 0);
        // The packets carry 0 to 255, and the 256th send brings the counter back to 0.
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(stream.Send(destination)) << i;
        EXPECT_EQ(stream.GetSequence(), 0);
    });
}

TEST(E131SendTest, AFullSendBufferSkipsPacketsAndKeepsTheSharedSocket)
{
    FixtureNetwork network;
    network.Run([](PeerNamespace&) {
        Stream stream;
        stream.BeginMessage();
        stream.SetUniverse(9);
        stream.SetDmxDataLength(512);
        stream.EndMessage();
        Acn::Address const destination(0xEFFF0009, Acn::UniverseAddress(9));
        ASSERT_TRUE(stream.Send(destination));
        Net::Socket const shared = stream.GetSocket();

        // Our output waits in a slow queue, so the socket's send buffer fills.
        ASSERT_EQ(testsupport::ThrottleInterface(FixtureNetwork::Ours, 1000, 16 << 20), "");
        int sent = 0;
        // The loop ends at the first refused send; the bound keeps the test from running on if the
        // buffer never fills.
        while (sent < 10000 && stream.Send(destination))
            ++sent;
        ASSERT_LT(sent, 10000) << "the send buffer never filled";
        // Unlike the send without a route, a full buffer must leave the socket open, or the other
        // streams would lose it as well.
        EXPECT_TRUE(stream.GetSocket() == shared);
        EXPECT_TRUE(Acn::AcnStreamManager::Get().IsOpen());

        ASSERT_EQ(testsupport::RemoveThrottle(FixtureNetwork::Ours), "");
        // The queue needs time to drain once the throttle is gone, so the send is tried
        // repeatedly; it must then succeed on the same socket.
        EXPECT_TRUE(testsupport::Eventually([&] { return stream.Send(destination); }, 2000));
        EXPECT_TRUE(stream.GetSocket() == shared);
    });
}

} // namespace
