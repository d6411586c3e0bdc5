// Interoperability with Debian's peers: OLA's daemon runs in the fixture
// network's peer namespace as the rig; tshark's dissectors read what the
// peer received from us.

#include "system/net/acn/e131_stream.h"
#include "system/net/artnet/artnet_server.h"

#include "system/net/socket.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/OlaDaemon.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/UdpCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using testsupport::Eventually;
using testsupport::FixtureNetwork;
using testsupport::PeerNamespace;
using testsupport::TempDir;
using Child = testsupport::PeerChild;

std::string Output(std::vector<std::string> const& arguments, TempDir const& dir)
{
    return testsupport::PeerOutput(arguments, dir);
}

constexpr char const* olad_path = testsupport::OladPath;
constexpr char const* tshark_path = "/usr/bin/tshark";

// Art-Net universe 0:3 and sACN universe 7 go to OLA, OLA sends 0:4 to us.
constexpr std::uint8_t to_ola = 3;
constexpr std::uint16_t sacn_universe = 7;
constexpr std::uint8_t from_ola = 4;

TEST(OlaInteropTest, OlaTakesOurUniversesAndWeTakeOlas)
{
    passwd const* olad = ::getpwnam("olad");
    if (::access(olad_path, X_OK) != 0 || !olad)
        GTEST_SKIP() << "needs Debian's ola (scripts/install-deps installs it)";
    // getpwnam returns a record that a later call may overwrite, so both ids are copied at once.
    uid_t const uid = olad->pw_uid;
    gid_t const gid = olad->pw_gid;

    FixtureNetwork network;
    network.Run([&](PeerNamespace& peer) {
        TempDir config;
        // olad runs as its own user. Mode 0755 lets that user enter and read this directory, while
        // writing stays with the owner.
        TempDir work;
        ::chmod(work.Path().c_str(), 0755);
        testsupport::WriteOlaConfig(config, uid, gid,
                                    "2-1-I-0 = " + std::to_string(to_ola) + "\n2-1-O-0 = " + std::to_string(from_ola) +
                                        "\n11-1-I-0 = " + std::to_string(sacn_universe) + "\n");
        // olad refuses to run as root; it runs in the peer namespace and is
        // ended by its pid at the end of the scope.
        std::unique_ptr<Child> ola;
        // A process inherits the network namespace of the one that starts it, so the child has to
        // be created inside peer.Run. The pointer lives outside, to keep olad running for the rest
        // of the test.
        ASSERT_EQ(peer.Run([&] {
            ola = std::make_unique<Child>(
                std::vector<std::string>{olad_path, "-c", config.Path(), "-l", "3", "--no-register-with-dns-sd"},
                work / "olad.log", uid, gid);
            return ola->IsStarted() ? "" : "cannot start olad";
        }),
                  "");
        // olad counts as ready once its web interface answers a query. If it never does, its own
        // log is printed with the failure.
        ASSERT_TRUE(Eventually([] { return !testsupport::OlaGet("/get_dmx?u=3").empty(); }, 15000, 100))
            << TempDir::ReadFile(work / "olad.log");

        ArtNet::Server server;
        qor::checked_mutex lock;
        std::condition_variable changed;
        std::vector<std::uint8_t> fromOla;
        QObject::connect(
            &server, &ArtNet::Server::dmxReceived, &server,
            [&](ArtNet::ArtDmx const& dmx, ArtNet::NodeAddress const&) {
                // Other universes are ignored, so they cannot overwrite the levels the test waits
                // for.
                if (dmx.GetUniverse() != ArtNet::UniverseAddress(0, from_ola))
                    return;
                qor::checked_lock hold(lock);
                // Copied under the lock, since this runs on the listener thread and the test
                // thread reads the levels.
                fromOla.assign(dmx.GetDmxData(), dmx.GetDmxData() + dmx.GetDmxDataLength());
                changed.notify_all();
            },
            Qt::DirectConnection);
        ASSERT_TRUE(server.Start());

        ArtNet::ArtDmx dmx;
        dmx.SetUniverse(ArtNet::UniverseAddress(0, to_ola));
        dmx.SetDmxDataLength(512);
        // The pattern repeats after 251 slots, not 256, so data shifted by 256 would show: slot 0
        // holds 0 but slot 256 holds 5.
        for (std::uint32_t i = 0; i < 512; ++i)
            dmx.SetDmxData(static_cast<std::uint8_t>(i % 251), i);
        Acn::E131::Stream stream;
        stream.BeginMessage();
        stream.SetUniverse(sacn_universe);
        stream.SetSourceName(L"gut interop");
        stream.SetDmxDataLength(512);
        stream.EndMessage();
        // The levels are written after EndMessage, once the length is fixed. They fall from 255 at
        // slot 0, while the Art-Net levels rise from 0, so a mix-up of the two universes would be
        // noticed.
        for (std::uint32_t i = 0; i < 512; ++i)
            stream.SetDmxData(static_cast<std::uint8_t>(255 - i % 256), i);
        // The multicast group of an sACN universe carries the number in its low 16 bits: universe
        // 7 gives 239.255.0.7.
        Acn::Address const group(Acn::MulticastBase | sacn_universe, Acn::UniverseAddress(sacn_universe));

        std::vector<int> artNetLevels, sacnLevels;
        // Each pass sends both universes again and then asks OLA what it holds, because a single
        // datagram may be lost or come too early. Only the sizes end the loop; the levels are
        // compared afterwards, so that a wrong one is reported with its slot.
        EXPECT_TRUE(Eventually(
            [&] {
                server.Transmit(dmx, FixtureNetwork::TheirIp);
                // Every repeat gets a new sequence number, so that a receiver does not take it for
                // an old packet.
                dmx.IncrementSequence();
                stream.Send(group);
                artNetLevels = testsupport::OlaLevels(testsupport::OlaGet("/get_dmx?u=" + std::to_string(to_ola)));
                sacnLevels = testsupport::OlaLevels(testsupport::OlaGet("/get_dmx?u=" + std::to_string(sacn_universe)));
                return artNetLevels.size() == 512 && sacnLevels.size() == 512;
            },
            15000, 100));
        // These two must stop the test on failure, as the loop below indexes 512 levels in both.
        ASSERT_EQ(artNetLevels.size(), 512u);
        ASSERT_EQ(sacnLevels.size(), 512u);
        for (int i = 0; i < 512; ++i) {
            EXPECT_EQ(artNetLevels[i], i % 251) << i;
            EXPECT_EQ(sacnLevels[i], 255 - i % 256) << i;
        }

        testsupport::OlaPost("/set_dmx", "u=" + std::to_string(from_ola) + "&d=11,22,33");
        {
            // Held in a scope of its own: the handler needs this lock for each packet of 0:4 and
            // would block the listener thread during the sends that follow.
            qor::checked_lock hold(lock);
            EXPECT_TRUE(changed.wait_for(hold.native(), std::chrono::seconds(5),
                                         [&]() GUT_REQUIRES(lock) { return fromOla.size() >= 3; }));
            // A timeout above does not end the test, so the size is checked again before indexing.
            if (fromOla.size() >= 3) {
                EXPECT_EQ(fromOla[0], 11);
                EXPECT_EQ(fromOla[1], 22);
                EXPECT_EQ(fromOla[2], 33);
            }
        }

        // An odd count of levels leaves with one zero slot more: OLA drops an
        // ArtDmx of one slot, and the standard wants an even length.
        for (std::uint32_t const count : {1u, 3u}) {
            ArtNet::ArtDmx odd;
            odd.SetUniverse(ArtNet::UniverseAddress(0, to_ola));
            odd.SetDmxDataLength(count);
            std::vector<int> expected;
            for (std::uint32_t i = 0; i < count; ++i) {
                // One slot is sent as 10, three slots as 30, 31, 32. The first level differs from
                // the 0 of the full universe before and from one count to the next, so it tells a
                // new packet from the levels OLA still holds.
                odd.SetDmxData(static_cast<std::uint8_t>(10 * count + i), i);
                expected.push_back(static_cast<int>(10 * count + i));
            }
            expected.push_back(0);
            std::vector<int> levels;
            EXPECT_TRUE(Eventually(
                [&] {
                    server.Transmit(odd, FixtureNetwork::TheirIp);
                    odd.IncrementSequence();
                    levels = testsupport::OlaLevels(testsupport::OlaGet("/get_dmx?u=" + std::to_string(to_ola)));
                    // Waits only for the first level; the comparison after the loop then covers
                    // the length too: 10, 0 for one slot and 30, 31, 32, 0 for three.
                    return !levels.empty() && levels[0] == expected[0];
                },
                5000, 100))
                << count;
            EXPECT_EQ(levels, expected) << count;
        }
        server.Stop();

        // Ended here explicitly so that an exit status other than 0 fails the test.
        EXPECT_EQ(peer.Run([&] { return ola->Stop(SIGTERM) == 0 ? "" : "olad did not end cleanly"; }), "");
    });
}

// A datagram as the peer received it, with its two ends.
struct Captured {
    std::vector<std::uint8_t> bytes;
    Net::Address from;
    // A receive reports only the sender, so the test fills this in from the socket it read.
    Net::Address to;
};

// The datagrams as a capture file of raw IPv4 packets, for tshark to read.
std::string WritePcap(TempDir const& dir, std::vector<Captured> const& datagrams)
{
    // The sockets deliver payloads without IP and UDP headers, so the capture builds these from
    // the two ends. What tshark says about our output therefore concerns the payloads.
    std::vector<testsupport::CapturedDatagram> capture;
    for (Captured const& d : datagrams)
        capture.push_back({d.bytes, d.from.GetHostIp(), d.from.GetHostPort(), d.to.GetHostIp(), d.to.GetHostPort()});
    // The result is the path of the file, and its frames keep the order of datagrams.
    return dir.WriteFile("ours.pcap", testsupport::UdpCapture(capture));
}

TEST(TsharkDissectionTest, FindsNoneOfOurPacketsMalformed)
{
    if (::access(tshark_path, X_OK) != 0)
        GTEST_SKIP() << "needs Debian's tshark (scripts/install-deps installs it)";
    FixtureNetwork network;
    network.Run([&](PeerNamespace& peer) {
        Net::Socket unicast, broadcast, sacn;
        Net::HostIp const group = Acn::MulticastBase | 7;
        ASSERT_EQ(peer.Run([&] {
            unicast.Open(Net::Socket::Udp);
            broadcast.Open(Net::Socket::Udp);
            sacn.Open(Net::Socket::Udp);
            for (Net::Socket* s : {&unicast, &broadcast, &sacn})
                s->SetAddressReuse(true);
            // The sACN socket binds the port without an address. Joining the group on the peer's
            // own interface is what brings the multicast in.
            bool const ok = unicast.Bind(Net::Address(Net::HostIp(FixtureNetwork::TheirIp), ArtNet::Port)) &&
                            broadcast.Bind(Net::Address(Net::HostIp(FixtureNetwork::Broadcast), ArtNet::Port)) &&
                            sacn.Bind(Net::HostPort(Acn::E131::Port)) &&
                            sacn.JoinMulticastGroup(group, FixtureNetwork::TheirIp);
            return ok ? "" : "peer bind failed";
        }),
                  "");
        std::vector<Captured> captured;
        // Appends one datagram for each call, so the order of the calls fixes the indices: 0 is
        // the poll, 1 the poll reply, 2 and 3 the ArtDmx, 4 and 5 the sACN packets.
        auto take = [&](Net::Socket& socket, Net::Address const& to) {
            std::uint8_t buffer[1500];
            Captured d;
            int const n = socket.ReceiveFrom(buffer, sizeof buffer, d.from, 2000);
            if (n <= 0)
                return false;
            d.bytes.assign(buffer, buffer + n);
            d.to = to;
            captured.push_back(d);
            return true;
        };
        Net::Address const artNetUnicast(Net::HostIp(FixtureNetwork::TheirIp), ArtNet::Port);

        ArtNet::Server server;
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(take(broadcast, Net::Address(Net::HostIp(FixtureNetwork::Broadcast), ArtNet::Port)));
        ArtNet::ArtPoll poll;
        // Asks for a reply to the sender; a broadcast reply would land on the other socket and the
        // take below would time out.
        poll.SetReplyUnicast(true);
        ASSERT_EQ(unicast.SendTo(poll.GetBuffer(), poll.GetSize(),
                                 Net::Address(Net::HostIp(FixtureNetwork::OurIp), ArtNet::Port), 1000),
                  int(poll.GetSize()));
        ASSERT_TRUE(take(unicast, artNetUnicast));
        // One full and one short packet. Both counts are even, so no slot is added to them.
        for (std::uint32_t count : {512u, 24u}) {
            ArtNet::ArtDmx dmx;
            dmx.SetUniverse(ArtNet::UniverseAddress(1, 2));
            dmx.SetDmxDataLength(count);
            for (std::uint32_t i = 0; i < count; ++i)
                dmx.SetDmxData(std::uint8_t(i), i);
            ASSERT_TRUE(server.Transmit(dmx, FixtureNetwork::TheirIp));
            ASSERT_TRUE(take(unicast, artNetUnicast));
        }

        // Both streams send the same universe from one source, so they share one sequence count;
        // with separate counts a receiver could take the second packet for a repeat. The counter
        // is declared before the streams, which hold its address, and so outlives them.
        std::uint8_t counter = 0;
        Acn::E131::Stream levels, priorities;
        for (Acn::E131::Stream* s : {&levels, &priorities}) {
            s->OverrideSequence(&counter);
            s->BeginMessage();
            s->SetUniverse(7);
            s->SetSourceName(L"gut");
            s->SetDmxDataLength(512);
            s->EndMessage();
        }
        // The second stream differs from the first only in its start code, which marks the slots
        // as priorities instead of levels.
        priorities.SetStartCode(0xDD);
        Acn::Address const destination(group, Acn::UniverseAddress(7));
        ASSERT_TRUE(levels.Send(destination));
        ASSERT_TRUE(priorities.Send(destination));
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(take(sacn, Net::Address(group, Acn::E131::Port)));

        // A cut reply from another station shows that the check can fail.
        Captured cut = captured[1];
        cut.bytes.resize(60);
        cut.from = Net::Address(Net::HostIp(0x0A3C0009), ArtNet::Port);
        captured.push_back(cut);
        TempDir work;
        std::string const pcap = WritePcap(work, captured);
        auto frames = [&](std::string const& filter) {
            // Prints the number of each frame that matches the filter. sACN is recognised by its
            // content, a heuristic that tshark has to be told to use.
            std::string const text = Output({tshark_path, "-r", pcap, "--enable-heuristic", "acn", "-T", "fields", "-e",
                                             "frame.number", "-Y", filter},
                                            work);
            std::istringstream in(text);
            std::string line;
            int count = 0;
            // Only lines made up of digits count as frames, so a message among the output does not
            // raise the number.
            while (std::getline(in, line))
                count += !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
            return count;
        };
        std::string const ours = "ip.src == 10.60.0.1 && ";
        std::string const flawed = "(_ws.malformed || _ws.expert.severity >= \"warning\")";
        // These four counts add up to the six packets taken from us. Without them the zero below
        // would prove little, since a packet that tshark does not recognise shows no flaw either.
        EXPECT_EQ(frames(ours + "artnet.poll"), 1);
        EXPECT_EQ(frames(ours + "artnet.poll_reply"), 1);
        EXPECT_EQ(frames(ours + "artnet.output"), 2);
        EXPECT_EQ(frames(ours + "acn"), 2);
        // The filter must find the cut reply; only then does finding nothing among our own packets
        // mean something.
        EXPECT_EQ(frames("ip.src == 10.60.0.9 && " + flawed), 1);
        EXPECT_EQ(frames(ours + flawed), 0)
            << Output({tshark_path, "-r", pcap, "--enable-heuristic", "acn", "-V"}, work).substr(0, 6000);
    });
}

} // namespace
