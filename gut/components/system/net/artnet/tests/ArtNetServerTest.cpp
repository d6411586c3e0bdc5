/*
 * Runs an Art-Net server against real UDP sockets in a second network namespace and checks what
 * crosses the link in both directions. Except in the last test, PeerPort binds the peer's two
 * sockets before the server starts, so the poll sent at start waits on the broadcast socket and
 * has to be read before later broadcasts. Signals are connected directly: their handlers run on
 * the listener thread and hand results to the test thread through ReceivedMessages and its lock.
 * NextDatagram serves both as the wait for an expected packet and, with a short time, as the check
 * that none came.
 */
#include "system/net/artnet/artnet_server.h"

#include "system/net/socket.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace ArtNet;
// Not the program number of the same name.
using ArtNet::Server;
using testsupport::Eventually;
using testsupport::FixtureNetwork;
using testsupport::PeerNamespace;
using Bytes = std::vector<std::uint8_t>;

// Sockets of the peer namespace on one port: one that sees only datagrams
// sent to 10.60.0.2, one that sees only the subnet's broadcasts.
struct PeerPort {
    Net::Socket unicast;
    Net::Socket broadcast;

    // Both sockets are opened inside peer.Run because a socket belongs to the namespace in which
    // it was created; after that the test can use them from outside. The check is an EXPECT, as
    // gtest's ASSERT macros cannot be used in a constructor.
    PeerPort(PeerNamespace& peer, Net::HostPort port)
    {
        EXPECT_EQ(peer.Run([&] {
            unicast.Open(Net::Socket::Udp);
            broadcast.Open(Net::Socket::Udp);
            // Address reuse only affects a later Bind, so it has to be set first.
            unicast.SetAddressReuse(true);
            broadcast.SetAddressReuse(true);
            bool const bound = unicast.Bind(Net::Address(Net::HostIp(FixtureNetwork::TheirIp), port)) &&
                               broadcast.Bind(Net::Address(Net::HostIp(FixtureNetwork::Broadcast), port));
            return bound ? std::string() : std::string("peer bind failed");
        }),
                  "");
    }
};

struct Datagram {
    Bytes bytes;
    Net::Address from;
};

// The next datagram within the time, or none.
bool NextDatagram(Net::Socket& socket, Datagram& out, unsigned int ms = 2000)
{
    std::uint8_t buffer[1500];
    // A timeout, an error and an empty datagram all count as none. In that case out.bytes still
    // holds the previous datagram, so a caller must test the result before it reads the bytes.
    int const n = socket.ReceiveFrom(buffer, sizeof buffer, out.from, ms);
    if (n <= 0)
        return false;
    out.bytes.assign(buffer, buffer + n);
    return true;
}

// The operation code follows the eight bytes of the packet id, low byte first: 0x00 at offset 8
// and 0x20 at offset 9 give 0x2000. The datagram must hold at least ten bytes.
std::uint16_t OpCode(Datagram const& d)
{
    return std::uint16_t(d.bytes[8] | (d.bytes[9] << 8));
}

// Sends straight from a peer socket, past any check a server makes on its own output, so a test
// can also send malformed packets. A short count is a failure just as an error is.
bool SendTo(Net::Socket& socket, Message const& message, Net::HostPort port)
{
    return socket.SendTo(message.GetBuffer(), message.GetSize(), Net::Address(Net::HostIp(FixtureNetwork::OurIp), port),
                         1000) == static_cast<int>(message.GetSize());
}

// Counts what a server emits, from its listener thread.
class ReceivedMessages {
public:
    // Runs record under the lock, so the test's own variables that it writes are guarded together
    // with the count and are complete before a waiter sees the count rise. record must not call
    // back into this object, which would take the same lock again.
    void Add(std::function<void()> const& record)
    {
        qor::checked_lock hold(m_lock);
        record();
        ++m_count;
        m_changed.notify_all();
    }
    // Waits for at least count messages and returns at once if they have already come; false means
    // the time ran out. The lock is free again on return, so more messages may arrive before the
    // caller looks at the results.
    bool AwaitCount(int count, unsigned int ms = 3000)
    {
        qor::checked_lock hold(m_lock);
        return m_changed.wait_for(hold.native(), std::chrono::milliseconds(ms),
                                  [&]() GUT_REQUIRES(m_lock) { return m_count >= count; });
    }
    int Count()
    {
        qor::checked_lock hold(m_lock);
        return m_count;
    }
    // For reading what the records wrote. Count and AwaitCount of the same object must not be
    // called while it is held.
    qor::checked_mutex& Lock() { return m_lock; }

private:
    qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    int m_count GUT_GUARDED_BY(m_lock) = 0;
};

// All 512 slots carry the same level, so any one of them, such as the last, identifies the packet.
ArtDmx Universe(UniverseAddress const& u, std::uint8_t level)
{
    ArtDmx dmx;
    dmx.SetUniverse(u);
    dmx.SetDmxDataLength(512);
    for (std::uint32_t i = 0; i < 512; ++i)
        dmx.SetDmxData(level, i);
    return dmx;
}

TEST(ArtNetServerTest, PollsAtStartAndAnswersPollsAsTalkToMeAsks)
{
    FixtureNetwork network;
    network.Run([](PeerNamespace& peer) {
        PeerPort port(peer, ArtNet::Port);
        Server server;
        ReceivedMessages polls;
        std::vector<NodeAddress> senders;
        QObject::connect(
            &server, &Server::pollReceived, &server,
            [&](ArtPoll const&, NodeAddress const& node) { polls.Add([&] { senders.push_back(node); }); },
            Qt::DirectConnection);
        ASSERT_TRUE(server.Start());
        EXPECT_EQ(server.GetBroadcastAddress(), FixtureNetwork::Broadcast);

        Datagram d;
        ASSERT_TRUE(NextDatagram(port.broadcast, d));
        ArtPoll const fresh;
        // Compared byte for byte with a default ArtPoll, so any option set in the poll at start
        // would fail here.
        EXPECT_EQ(d.bytes, Bytes(fresh.GetBuffer(), fresh.GetBuffer() + ArtPoll::Size));
        EXPECT_EQ(d.from, Net::Address(Net::HostIp(FixtureNetwork::OurIp), ArtNet::Port));
        // Its own poll came back to it and went unanswered.
        EXPECT_FALSE(NextDatagram(port.broadcast, d, 300));

        struct Case {
            std::uint8_t talkToMe;
            bool unicast;
        };
        int answered = 0;
        // Bit 0 alone decides where the reply goes: 0x01 and 0x03 are answered to the sender, 0x00
        // and 0x02 to the broadcast. Bit 1 makes no difference to that.
        for (Case c : {Case{0x01, true}, Case{0x00, false}, Case{0x02, false}, Case{0x03, true}}) {
            ArtPoll poll;
            // Written into the raw packet, so that each of the four values goes out exactly as
            // listed.
            poll.GetBuffer()[12] = c.talkToMe;
            ASSERT_TRUE(SendTo(port.unicast, poll, ArtNet::Port));
            Net::Socket& expected = c.unicast ? port.unicast : port.broadcast;
            Net::Socket& other = c.unicast ? port.broadcast : port.unicast;
            ASSERT_TRUE(NextDatagram(expected, d)) << int(c.talkToMe);
            // The exact size also keeps the copy below within the reply's buffer.
            ASSERT_EQ(d.bytes.size(), ArtPollReply::Size);
            ArtPollReply reply;
            std::memcpy(reply.GetBuffer(), d.bytes.data(), d.bytes.size());
            EXPECT_EQ(reply.GetOpCode(), Message::OpPollReply);
            EXPECT_EQ(reply.GetStyleCode(), 1);
            EXPECT_EQ(reply.GetAddress(), FixtureNetwork::OurIp);
            EXPECT_EQ(reply.GetPort(), ArtNet::Port);
            EXPECT_EQ(reply.GetMacAddress(), FixtureNetwork::HardwareAddress);
            EXPECT_FALSE(NextDatagram(other, d, 200)) << int(c.talkToMe);
            ++answered;
        }
        // A reply at the peer does not prove that the handler has run, hence the wait. The
        // comparison below wants exactly four entries of the peer's address, so the server's own
        // poll, had it been emitted, would show as a fifth.
        ASSERT_TRUE(polls.AwaitCount(answered));
        qor::checked_lock hold(polls.Lock());
        EXPECT_EQ(senders, std::vector<NodeAddress>(answered, FixtureNetwork::TheirIp));
    });
}

TEST(ArtNetServerTest, EmitsWhatOthersSendAndNotItsOwnOutput)
{
    FixtureNetwork network;
    network.Run([](PeerNamespace& peer) {
        PeerPort port(peer, ArtNet::Port);
        Server server;
        ReceivedMessages dmx;
        ReceivedMessages replies;
        std::vector<std::pair<UniverseAddress, std::uint8_t>> universes;
        QObject::connect(
            &server, &Server::dmxReceived, &server,
            [&](ArtDmx const& packet, NodeAddress const&) {
                // Slot 511 is the last one, so its level also shows that the data arrived in full
                // length.
                dmx.Add([&] { universes.emplace_back(packet.GetUniverse(), packet.GetDmxData(511u)); });
            },
            Qt::DirectConnection);
        QObject::connect(
            &server, &Server::pollReplyReceived, &server,
            [&](ArtPollReply const&, NodeAddress const&) { replies.Add([] {}); }, Qt::DirectConnection);
        ASSERT_TRUE(server.Start());

        // Its own broadcast output and its own reply never come back as input.
        EXPECT_TRUE(server.Broadcast(Universe(UniverseAddress(0, 5), 9)));
        // A packet for our own address leaves as a broadcast, as the next test shows, so this too
        // could come back to the listener.
        EXPECT_TRUE(server.Transmit(ArtPollReply(), FixtureNetwork::OurIp));

        ArtDmx onNetOne = Universe(UniverseAddress(0, 5), 1);
        // Byte 15 is the net, the high part of the port address. With net 1 this is another
        // universe than 0:5 on net 0 and must not be emitted as that one.
        onNetOne.GetBuffer()[15] = 1;
        ArtDmx wrongId = Universe(UniverseAddress(0, 6), 2);
        wrongId.GetBuffer()[0] = 'X';
        ArtDmx cut = Universe(UniverseAddress(0, 7), 3);
        // The header takes 18 bytes, so only 82 slots are left while the length field still says
        // 512.
        cut.SetSize(100); // claims 512 slots
        ASSERT_TRUE(peer.Run([&] {
                            // The three packets to be dropped go first and the good ones last, all
                            // from one socket. Once the good ones have been emitted, the listener
                            // has already dealt with the others.
                            return SendTo(port.unicast, onNetOne, ArtNet::Port) &&
                                           SendTo(port.unicast, wrongId, ArtNet::Port) &&
                                           SendTo(port.unicast, cut, ArtNet::Port) &&
                                           SendTo(port.unicast, Universe(UniverseAddress(2, 3), 200), ArtNet::Port) &&
                                           SendTo(port.unicast, ArtPollReply(), ArtNet::Port)
                                       ? ""
                                       : "send failed";
                        })
                        .empty());
        ASSERT_TRUE(dmx.AwaitCount(1));
        ASSERT_TRUE(replies.AwaitCount(1));
        // AwaitCount is content with one message; this leaves time for a wrong second one to show
        // up in the exact counts below.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        qor::checked_lock hold(dmx.Lock());
        ASSERT_EQ(universes.size(), 1u);
        EXPECT_EQ(universes[0].first, UniverseAddress(2, 3));
        EXPECT_EQ(universes[0].second, 200);
        // Count takes the lock of replies, not the lock of dmx that is held here.
        EXPECT_EQ(replies.Count(), 1);
    });
}

TEST(ArtNetServerTest, TransmitSendsWhileRunningAndToTheBroadcastForItsOwnAddress)
{
    FixtureNetwork network;
    network.Run([&](PeerNamespace& peer) {
        PeerPort port(peer, ArtNet::Port);
        Server server;
        testsupport::ScopedLogMask transceiver("ArtNet.Transceiver.Transmit", Os::Log::All);
        {
            testsupport::ScopedLogRecorder log;
            EXPECT_FALSE(server.Transmit(Universe(UniverseAddress(0, 1), 1), FixtureNetwork::TheirIp));
            // The result false alone would fit any failed send; the log text shows that it was
            // refused because the server was not started.
            bool notRunning = false;
            for (auto const& text : log->Texts())
                notRunning = notRunning || text == "ArtNet transceiver is not running";
            EXPECT_TRUE(notRunning);
        }
        // A second Start answers true and polls no second time.
        EXPECT_TRUE(server.Start());
        EXPECT_TRUE(server.Start());
        Datagram d;
        // Takes the one poll of the first Start off the socket, so that anything read next would
        // be a second poll.
        ASSERT_TRUE(NextDatagram(port.broadcast, d));
        EXPECT_EQ(OpCode(d), Message::OpPoll);
        EXPECT_FALSE(NextDatagram(port.broadcast, d, 200));

        EXPECT_TRUE(server.Transmit(Universe(UniverseAddress(0, 1), 1), FixtureNetwork::TheirIp));
        ASSERT_TRUE(NextDatagram(port.unicast, d));
        // 18 bytes of header and 512 slots.
        EXPECT_EQ(d.bytes.size(), 530u);
        EXPECT_TRUE(server.Transmit(Universe(UniverseAddress(0, 2), 2), FixtureNetwork::OurIp));
        ASSERT_TRUE(NextDatagram(port.broadcast, d));
        // Byte 14 holds the subnet in its high and the universe in its low four bits, so 0x02 is
        // 0:2: the packet just sent to our own address, now seen on the broadcast socket.
        EXPECT_EQ(d.bytes[14], 0x02);

        // A packet that would be malformed, or carry no universe, never leaves.
        ArtDmx unaddressed = Universe(UniverseAddress(), 3);
        EXPECT_FALSE(server.Transmit(unaddressed, FixtureNetwork::TheirIp));
        EXPECT_FALSE(NextDatagram(port.unicast, d, 200));

        // A send error closes the socket; the next Transmit opens it again.
        EXPECT_FALSE(server.Transmit(Universe(UniverseAddress(0, 3), 3), 0xC0000201)); // no route
        EXPECT_TRUE(server.Transmit(Universe(UniverseAddress(0, 4), 4), FixtureNetwork::TheirIp));
        ASSERT_TRUE(NextDatagram(port.unicast, d));
        // 0x04 is the packet sent after the error, not the failed one for universe 0:3.
        EXPECT_EQ(d.bytes[14], 0x04);

        server.Stop();
        EXPECT_FALSE(server.IsRunning());
        EXPECT_FALSE(server.Transmit(Universe(UniverseAddress(0, 1), 1), FixtureNetwork::TheirIp));
        // Recorded only after the first Stop, so the text must come from the second one.
        testsupport::ScopedLogRecorder log;
        server.Stop();
        bool stopped = false;
        for (auto const& text : log->Texts())
            stopped = stopped || text == "Transceiver has already stopped";
        EXPECT_TRUE(stopped);
    });
}

TEST(ArtNetServerTest, OutputResumesAfterTheLinkReturnsWithoutANewStart)
{
    FixtureNetwork network;
    network.Run([&](PeerNamespace& peer) {
        PeerPort port(peer, ArtNet::Port);
        Server server;
        ASSERT_TRUE(server.Start());
        ArtDmx const dmx = Universe(UniverseAddress(0, 1), 1);
        EXPECT_TRUE(server.Transmit(dmx, FixtureNetwork::TheirIp));

        // The peer's end goes down, so ours loses its carrier; the adapter
        // monitor reports it within a few of its passes.
        ASSERT_EQ(peer.Run([] { return testsupport::SetInterfaceUp(FixtureNetwork::Theirs, false); }), "");
        // Sends may still succeed until the loss is noticed, so Transmit is repeated until it
        // fails for the first time.
        EXPECT_TRUE(Eventually([&] { return !server.Transmit(dmx, FixtureNetwork::TheirIp); }, 8000));
        // A lost link stops the output, not the server; that is why no new Start is needed below.
        EXPECT_TRUE(server.IsRunning());

        ASSERT_EQ(peer.Run([] { return testsupport::SetInterfaceUp(FixtureNetwork::Theirs, true); }), "");
        EXPECT_TRUE(Eventually([&] { return server.Transmit(dmx, FixtureNetwork::TheirIp); }, 8000));
        Datagram d;
        bool arrived = false;
        while (!arrived && NextDatagram(port.unicast, d, 2000))
            arrived = d.bytes.size() == 530;
        EXPECT_TRUE(arrived);
    });
}

TEST(ArtNetServerTest, AFullSendBufferSkipsPacketsAndKeepsTheSocket)
{
    FixtureNetwork network;
    network.Run([&](PeerNamespace& peer) {
        PeerPort port(peer, ArtNet::Port);
        Server server;
        ASSERT_TRUE(server.Start());
        ArtDmx const dmx = Universe(UniverseAddress(0, 1), 1);

        // Our output waits in a slow queue, so the socket's send buffer fills.
        ASSERT_EQ(testsupport::ThrottleInterface(FixtureNetwork::Ours, 1000, 16 << 20), "");
        testsupport::ScopedLogMask transmit("ArtNet.Transceiver.Transmit", Os::Log::All);
        testsupport::ScopedLogRecorder log;
        int sent = 0;
        // The loop ends at the first refused packet. The limit of 10000 ends it as well if the
        // throttle has no effect, and the check below then reports that.
        while (sent < 10000 && server.Transmit(dmx, FixtureNetwork::TheirIp))
            ++sent;
        ASSERT_LT(sent, 10000) << "the send buffer never filled";
        EXPECT_FALSE(server.Transmit(dmx, FixtureNetwork::TheirIp));
        EXPECT_TRUE(server.IsRunning());

        ASSERT_EQ(testsupport::RemoveThrottle(FixtureNetwork::Ours), "");
        EXPECT_TRUE(Eventually([&] { return server.Transmit(dmx, FixtureNetwork::TheirIp); }, 2000));
        // Packets skipped, not a socket closed and opened again.
        bool skipped = false;
        // A socket opened again would log its bind, and a send error its own text; with neither
        // present, the refused packets were timeouts on the same socket.
        for (std::string const& text : log->Texts()) {
            skipped = skipped || text == "Transmit timeout";
            EXPECT_EQ(text.find("Transmit error"), std::string::npos) << text;
            EXPECT_EQ(text.find("Bind to address"), std::string::npos) << text;
        }
        EXPECT_TRUE(skipped);
    });
}

TEST(ArtNetServerTest, StartFailsWithoutAnAdapterAddress)
{
    ArtNet::Adapter::Set(L"");
    Server server;
    EXPECT_FALSE(server.Start());
    // A failed Start must leave the server stopped, not half started.
    EXPECT_FALSE(server.IsRunning());
}

} // namespace
