/*
 * Runs the visualiser server and node against plain sockets on a peer and checks the bytes that
 * arrive there. Peer binds one socket for each destination, so the socket a datagram turns up on
 * tells how it was addressed, and Next turns silence into an empty vector. Each test thus checks
 * both that a message came where it should and that nothing came elsewhere.
 */
#include "system/net/visualizer/visualizer_net.h"

#include "system/net/socket.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::FixtureNetwork;
using testsupport::PeerNamespace;

// A peer socket on the visualisers' port: one for datagrams to 10.60.0.2,
// one for the subnet's broadcasts, and one on the Art-Net port that must
// stay silent.
struct Peer {
    Net::Socket unicast, broadcast, artNet;

    explicit Peer(PeerNamespace& peer)
    {
        // The lambda reports by its text: empty means that all three binds worked.
        EXPECT_EQ(peer.Run([&] {
            bool ok = true;
            for (auto [socket, ip, port] : {std::tuple{&unicast, FixtureNetwork::TheirIp, VisualizerNet::Port},
                                            std::tuple{&broadcast, FixtureNetwork::Broadcast, VisualizerNet::Port},
                                            std::tuple{&artNet, FixtureNetwork::Broadcast, ArtNet::Port}}) {
                socket->Open(Net::Socket::Udp);
                // Has to come before Bind, which is when the option takes effect.
                socket->SetAddressReuse(true);
                ok = ok && socket->Bind(Net::Address(Net::HostIp(ip), port));
            }
            return ok ? std::string() : std::string("peer bind failed");
        }),
                  "");
    }
};

// A time-out and an error both give an empty vector, so the checks for silence pass a short ms to
// keep the wait down.
std::vector<std::uint8_t> Next(Net::Socket& socket, unsigned int ms = 2000)
{
    std::uint8_t buffer[1500];
    Net::Address from;
    int const n = socket.ReceiveFrom(buffer, sizeof buffer, from, ms);
    return n > 0 ? std::vector<std::uint8_t>(buffer, buffer + n) : std::vector<std::uint8_t>();
}

TEST(VisualizerNetTest, ServerPollsOnTheVisualiserPortBesideAnArtNetServer)
{
    FixtureNetwork network;
    network.Run([](PeerNamespace& peer) {
        Peer port(peer);
        ArtNet::Server artNet;
        VisualizerNet::Server visualiser;
        ASSERT_TRUE(artNet.Start());
        // Takes the Art-Net server's own start poll off the socket; left there, it would fail the
        // check for silence on that port below.
        EXPECT_EQ(Next(port.artNet).size(), ArtNet::ArtPoll::Size);
        ASSERT_TRUE(visualiser.Start());
        EXPECT_EQ(visualiser.GetPort(), 6447);
        std::vector<std::uint8_t> const poll = Next(port.broadcast);
        ASSERT_EQ(poll.size(), ArtNet::ArtPoll::Size);
        // The operation code follows the 8-byte ID, low byte first, so OpPoll, 0x2000, has 0x20 in
        // byte 9.
        EXPECT_EQ(poll[9], 0x20);
        EXPECT_TRUE(Next(port.artNet, 200).empty());

        // Its universes go to the visualiser unchanged, on 6447.
        ArtNet::ArtDmx dmx;
        dmx.SetUniverse(ArtNet::UniverseAddress(2, 3));
        dmx.SetDmxDataLength(512);
        dmx.SetDmxData(0x5A, 0);
        EXPECT_TRUE(visualiser.Transmit(dmx, FixtureNetwork::TheirIp));
        std::vector<std::uint8_t> const got = Next(port.unicast);
        // An 18-byte header and 512 channels.
        ASSERT_EQ(got.size(), 530u);
        // Sub-net 2 and universe 3 share one byte: 2 * 16 + 3 = 0x23.
        EXPECT_EQ(got[14], 0x23);
        EXPECT_EQ(got[18], 0x5A);
    });
}

TEST(VisualizerNetTest, NodeAnswersPollsWithItsMakerAsOemCode)
{
    FixtureNetwork network;
    network.Run([](PeerNamespace& peer) {
        Peer port(peer);
        VisualizerNet::Node node(nullptr, static_cast<VisualizerNet::MANUFACTURER>(3));
        // The node's context leaves Debug out by default, and the lines looked for at the end are
        // Debug lines.
        testsupport::ScopedLogMask debug("VisualizerNet.Node", Os::Log::All);
        testsupport::ScopedLogRecorder log;
        ASSERT_TRUE(node.Start());
        // A node does not poll.
        EXPECT_TRUE(Next(port.broadcast, 200).empty());

        // The flag in the poll picks the way back, so each pass expects the reply on one socket
        // and silence on the other.
        for (bool unicast : {true, false}) {
            ArtNet::ArtPoll poll;
            poll.SetReplyUnicast(unicast);
            ASSERT_EQ(port.unicast.SendTo(poll.GetBuffer(), poll.GetSize(),
                                          Net::Address(Net::HostIp(FixtureNetwork::OurIp), VisualizerNet::Port), 1000),
                      int(poll.GetSize()));
            std::vector<std::uint8_t> const got = Next(unicast ? port.unicast : port.broadcast);
            // Also guards the copy below, which fills the reply's buffer with as many bytes as
            // came.
            ASSERT_EQ(got.size(), ArtNet::ArtPollReply::Size) << unicast;
            ArtNet::ArtPollReply reply;
            std::memcpy(reply.GetBuffer(), got.data(), got.size());
            EXPECT_EQ(reply.GetStyleCode(), 0);
            EXPECT_EQ(reply.GetOemCode(), 3);
            EXPECT_TRUE(Next(unicast ? port.broadcast : port.unicast, 200).empty());
        }
        std::vector<std::string> const texts = log->Texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Message OpPoll from 10.60.0.2 type unicast."), texts.end());
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Message OpPoll from 10.60.0.2 type broadcast."), texts.end());
    });
}

} // namespace
