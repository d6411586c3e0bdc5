// The sACN output on the wire: a receiver in the fixture network's peer
// namespace takes every packet of frames driven on the engine's clock, and
// tshark's dissector reads them back.

#include "playback/merrow/dmx/DmxOutputAcn.h"

#include "playback/merrow/dmx/DmxArtNetManager.h"

#include "playback/merrow/dmx/dmx_protocol.h"
#include "playback/merrow/dmx/tests/DmxNodeShow.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "system/net/socket.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/OlaDaemon.h"
#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/UdpCapture.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::FixtureNetwork;
using testsupport::PeerNamespace;

// The tests drive sACN outputs by hand: Refresh takes the levels from a buffer into the packets,
// Transmit sends what is due, and FlushOutputs ends the frame. Time is a clock that the tests set,
// so change packets, repeats and keep-alives fall on known milliseconds. The first test reads the
// streams directly, the second checks received packets byte by byte, and the third runs against an
// OLA daemon with the clock tied to real time. All share a processor with one universe sent on
// change with channel priorities and one sent every frame without them.
constexpr std::uint32_t AcnNode = 8;
constexpr std::uint16_t ChangeUniverse = 3;
constexpr std::uint16_t EveryFrameUniverse = 4;
constexpr std::uint32_t FramePeriod = 25;

// The processor's map and the outputs under test both take their ids from here, so that an output
// is given the same id as its entry in the map. The multicast group is the base with the universe
// number in its low bits.
PhysicalDevice::Id AcnDevice(std::uint16_t universe, bool onChange, bool channelPriority)
{
    PhysicalDevice::DmxAcnId id(Acn::Address(Acn::MulticastBase | universe, Acn::UniverseAddress(universe)));
    id.SetPriority(150);
    id.SetTransmitOnChange(onChange);
    id.SetTransmitChannelPriority(channelPriority);
    return id;
}

// A received E1.31 packet, read at the fixed offsets of the format, where two-byte numbers have
// the high byte first. The accessors index directly, so a packet must hold at least 126 bytes, the
// last of them the start code.
struct Packet {
    std::vector<std::uint8_t> bytes;
    std::uint16_t Universe() const { return static_cast<std::uint16_t>(bytes[113] << 8 | bytes[114]); }
    std::uint8_t Sequence() const { return bytes[111]; }
    std::uint8_t StartCode() const { return bytes[125]; }
    std::uint16_t Word(std::size_t at) const { return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]); }
};

// Every packet until the line has been quiet for a while.
std::vector<Packet> Drain(Net::Socket& socket)
{
    std::vector<Packet> packets;
    // The first wait that brings no data, by timeout or by error, ends the loop. The bound of 1000
    // keeps a sender that does not stop from holding the test here.
    for (int i = 0; i < 1000; ++i) {
        std::uint8_t buffer[1500];
        Net::Address from;
        int const n = socket.ReceiveFrom(buffer, sizeof buffer, from, 500);
        if (n <= 0)
            break;
        packets.push_back(Packet{std::vector<std::uint8_t>(buffer, buffer + n)});
    }
    return packets;
}

class DmxOutputAcnTest : public ::testing::Test {
protected:
    DmxOutputAcnTest()
    {
        // Net number 2 comes back in the source name that the outputs build from this processor.
        Lumadex::OutputBox5200& box = show.AddBox(AcnNode, 2);
        box.GetDeviceIdMap().Map(VirtualDevice::Id(VirtualDevice::DMX, ChangeUniverse),
                                 AcnDevice(ChangeUniverse, true, true));
        box.GetDeviceIdMap().Map(VirtualDevice::Id(VirtualDevice::DMX, EveryFrameUniverse),
                                 AcnDevice(EveryFrameUniverse, false, false));
        Lumadex::AcnPriorityBuffer priorities;
        // Index 1 is the second channel. It shows up as the second slot of the priority packet,
        // while the channels left alone go out with 100.
        priorities[1] = 50;
        box.GetAcnOutputPriorityMap().Map(Acn::UniverseAddress(ChangeUniverse), priorities);
        // A loaded map may hold what E1.31 refuses.
        box.GetAcnOutputPriorityMap().Find(Acn::UniverseAddress(ChangeUniverse))->m_acnChannelPriorityList[0] = 250;
        show.Open();
    }

    // The local clock starts at 1000, the base to which the frame loops add their elapsed time.
    merrowtest::EngineClocks clocks{1000, 50000};
    dmxtest::NodeShow show;
};

TEST_F(DmxOutputAcnTest, ThePacketsFollowTheUsedLengthAndStopEmptiesThem)
{
    pb::Dmx::Buffer buffer;
    // Using slots 0 to 23 gives a length of 24, since the used length is the highest index plus
    // one.
    for (std::uint32_t i = 0; i < 24; ++i)
        buffer.Use(i);
    pb::Dmx::OutputAcn output(AcnNode, AcnDevice(ChangeUniverse, true, true), buffer);
    // The name counts outputs from one, so virtual device 3 is called Output 4.
    EXPECT_EQ(output.DmxStream().GetSourceName(), qor::string<wchar_t>(L"RX 5200, Netnumber 2, Output 4"));
    EXPECT_EQ(output.DmxStream().GetUniverse(), ChangeUniverse);
    output.Refresh();
    EXPECT_EQ(output.DmxStream().GetDmxDataLength(), 24u);
    EXPECT_EQ(output.PriorityStream().GetDmxDataLength(), 24u);
    EXPECT_EQ(output.PriorityStream().GetStartCode(), 0xDD);

    // A channel has a slot per source, and m_source selects the one that goes out. Slot 2 is both
    // filled and selected here, so 61 is the level the stream must carry.
    buffer.m_channels[100].m_source = 2;
    buffer.m_channels[100].SetSlot(2, 61);
    // Only slot 100 is added, but the packet has no gaps, so the length jumps from 24 to 101.
    buffer.Use(100);
    output.Refresh();
    EXPECT_EQ(output.DmxStream().GetDmxDataLength(), 101u);
    EXPECT_EQ(output.DmxStream().GetDmxData(100), 61);
    EXPECT_EQ(output.PriorityStream().GetDmxDataLength(), 101u) << "the priorities follow the new length";

    // Stopping empties the packet and leaves the buffer alone, which is why the next Refresh finds
    // all 101 slots again.
    output.StopTransmit();
    EXPECT_FALSE(output.IsTransmitting());
    EXPECT_EQ(output.DmxStream().GetDmxDataLength(), 0u);
    output.Refresh();
    EXPECT_EQ(output.DmxStream().GetDmxDataLength(), 101u) << "the next refresh fills it again";

    // Without its processor in the show the output still sends, nameless.
    testsupport::ScopedLogRecorder log;
    // Node 9 is not in the show. The error is counted before the first Refresh, so it comes from
    // the construction.
    pb::Dmx::OutputAcn orphan(AcnNode + 1, AcnDevice(ChangeUniverse, true, true), buffer);
    EXPECT_EQ(log->Count(Os::Log::Error, "LogicalNode ID 9 unavailable "), 1u);
    EXPECT_TRUE(orphan.DmxStream().GetSourceName().empty());
    orphan.Refresh();
    EXPECT_EQ(orphan.DmxStream().GetDmxDataLength(), 101u);
}

TEST_F(DmxOutputAcnTest, PacketsGoOutByteExactOnChangeAndAsKeepAlives)
{
    FixtureNetwork network;
    network.Run([&](PeerNamespace& peer) {
        Net::Socket receiver;
        // A socket belongs to the network namespace it was opened in. Opening, binding and joining
        // therefore happen inside the peer, and the socket can be read from outside afterwards.
        // The empty string stands for success.
        ASSERT_EQ(peer.Run([&] {
            receiver.Open(Net::Socket::Udp);
            receiver.SetAddressReuse(true);
            // Both groups are joined, so a packet from the every-frame output would arrive and
            // fail the universe check below, not go unseen.
            bool const ok =
                receiver.Bind(Net::HostPort(5568)) &&
                receiver.JoinMulticastGroup(Acn::MulticastBase | ChangeUniverse, FixtureNetwork::TheirIp) &&
                receiver.JoinMulticastGroup(Acn::MulticastBase | EveryFrameUniverse, FixtureNetwork::TheirIp);
            return ok ? std::string() : std::string("peer join failed");
        }),
                  "");

        // Nothing calls Use on the steady buffer, so its length stays 0 for the whole test.
        pb::Dmx::Buffer changing, steady;
        // Slot i carries i + 1, which puts 1 at byte 126 of the packet and 24 at byte 149.
        for (std::uint32_t i = 0; i < 24; ++i) {
            changing.m_channels[i].m_source = 1;
            changing.m_channels[i].SetSlot(1, static_cast<std::uint8_t>(i + 1));
            changing.Use(i);
        }
        pb::Dmx::OutputAcn onChange(AcnNode, AcnDevice(ChangeUniverse, true, true), changing);
        pb::Dmx::OutputAcn everyFrame(AcnNode, AcnDevice(EveryFrameUniverse, false, false), steady);
        onChange.Sync();
        EXPECT_EQ(pb::Dmx::OutputAcn::M_instanceCount.load(), 2u);
        EXPECT_TRUE(pb::Dmx::OutputAcn::IsRunning());

        // 70 frames of 25 ms from the outputs' birth at 1000; at frame 40 the
        // universe grows to 512 slots.
        std::vector<std::uint32_t> framesOfDmx;
        for (std::uint32_t frame = 0; frame < 70; ++frame) {
            // Frame 0 is at 1000, frame 40 at 2000 and frame 69 at 2725, late enough for the
            // keep-alive at 2600 and too early for another.
            clocks.local.Set(1000 + frame * FramePeriod);
            if (frame == 40) {
                changing.m_channels[511].m_source = 1;
                changing.m_channels[511].SetSlot(1, 0xEE);
                changing.Use(511);
            }
            for (pb::Dmx::OutputAcn* output : {&onChange, &everyFrame}) {
                // Refresh goes first, so that Transmit decides on this frame's levels. The flush
                // follows once both outputs have had their turn.
                output->Refresh();
                output->Transmit();
            }
            pb::Dmx::FlushOutputs();
        }
        EXPECT_TRUE(onChange.IsTransmitting());
        EXPECT_FALSE(everyFrame.IsTransmitting()) << "a used length of 0 sends nothing";

        std::vector<Packet> const packets = Drain(receiver);
        std::vector<Packet> dmx, priority;
        for (Packet const& p : packets) {
            ASSERT_EQ(p.Universe(), ChangeUniverse);
            (p.StartCode() == 0 ? dmx : priority).push_back(p);
        }
        // The change at 1000 and its two repeats; a keep-alive at 1800; the
        // change at 2000 and its repeats; a keep-alive at 2600.
        ASSERT_EQ(dmx.size(), 8u);
        ASSERT_EQ(priority.size(), 2u) << "at 1800 and 2600";
        // Number 4 is missing because the priority packet at 1800 took it, right after the DMX
        // packet with number 3. The one at 2600 takes 9 after the DMX packet with 8.
        std::vector<std::uint8_t> const dmxSequences{0, 1, 2, 3, 5, 6, 7, 8};
        for (std::size_t i = 0; i < dmx.size(); ++i)
            EXPECT_EQ(dmx[i].Sequence(), dmxSequences[i]) << i;
        EXPECT_EQ(priority[0].Sequence(), 4) << "one counter for both packets, the DMX first in a frame";
        EXPECT_EQ(priority[1].Sequence(), 9);

        struct Size {
            Packet const* packet;
            std::size_t bytes;
        };
        // A packet is 126 bytes up to and including the start code, plus its slots: 150 for 24
        // slots and 638 for 512. The samples are the first and last DMX packet of each length and
        // the priority packet that goes with it.
        for (Size const& s : {Size{&dmx[0], 150}, Size{&dmx[3], 150}, Size{&priority[0], 150}, Size{&dmx[4], 638},
                              Size{&dmx[7], 638}, Size{&priority[1], 638}}) {
            Packet const& p = *s.packet;
            ASSERT_EQ(p.bytes.size(), s.bytes);
            // Each layer's length runs from its own field to the end of the packet, under the flag
            // bits 0x7000. For 638 bytes the root length is 622, or 0x26E, which gives the 0x726E
            // checked after the loop.
            EXPECT_EQ(p.Word(16), 0x7000 | (s.bytes - 16)) << "root flags and length";
            EXPECT_EQ(p.Word(38), 0x7000 | (s.bytes - 38)) << "framing flags and length";
            EXPECT_EQ(p.Word(115), 0x7000 | (s.bytes - 115)) << "DMP flags and length";
            // With 24 slots the count is 150 - 125 = 25, the start code included.
            EXPECT_EQ(p.Word(123), s.bytes - 125) << "property values: the start code and the slots";
            EXPECT_EQ(p.bytes[108], 150) << "the stream's priority";
            std::string const name(reinterpret_cast<char const*>(&p.bytes[44]));
            EXPECT_EQ(name, "RX 5200, Netnumber 2, Output 4");
        }
        EXPECT_EQ(dmx[4].Word(16), 0x726E);
        EXPECT_EQ(dmx[0].bytes[126], 1);
        EXPECT_EQ(dmx[0].bytes[149], 24);
        // The last slot of a full universe is at 126 + 511 = 637.
        EXPECT_EQ(dmx[4].bytes[637], 0xEE);
        EXPECT_EQ(priority[0].bytes[126], 200) << "a stored 250 is clamped in the packet";
        EXPECT_EQ(priority[0].bytes[127], 50);
        EXPECT_EQ(priority[1].bytes[637], 100) << "a channel without a setting";
        Comm::ConstObjectRef<Lumadex::LogicalNode> const node(
            Lumadex::LogicalNodeArray::GetArray()->GetObject(AcnNode, throw_off));
        auto const& box = dynamic_cast<Lumadex::OutputBox5200 const&>(*node);
        // The clamp applies to what is sent; the show's own data must not be altered by sending
        // it.
        EXPECT_EQ(box.GetAcnOutputPriorityMap().Find(Acn::UniverseAddress(ChangeUniverse))->m_acnChannelPriorityList[0],
                  250);

        // tshark's dissector reads every field of what the peer received.
        if (::access("/usr/bin/tshark", X_OK) != 0)
            return;
        // The socket delivered payloads alone, so addresses and ports are added again here to make
        // datagrams that a capture file can hold.
        std::vector<testsupport::CapturedDatagram> capture;
        for (Packet const& p : packets)
            capture.push_back({p.bytes, FixtureNetwork::OurIp, 5568, Acn::MulticastBase | ChangeUniverse, 5568});
        testsupport::TempDir work;
        std::string const pcap = work.WriteFile("acn.pcap", testsupport::UdpCapture(capture));
        std::string fields;
        ASSERT_EQ(testsupport::RunPeerProgram("/usr/bin/tshark",
                                              {"-r",
                                               pcap,
                                               "--enable-heuristic",
                                               "acn",
                                               "-o",
                                               "acn.dmx_enable:TRUE",
                                               "-T",
                                               "fields",
                                               "-e",
                                               "acn.dmx.source_name",
                                               "-e",
                                               "acn.dmx.universe",
                                               "-e",
                                               "acn.dmx.seq_number",
                                               "-e",
                                               "acn.dmx.start_code",
                                               "-e",
                                               "acn.dmx.priority",
                                               "-e",
                                               "acn.dmx.count",
                                               "-e",
                                               "_ws.malformed"},
                                              fields),
                  0)
            << fields;
        std::istringstream lines(fields);
        std::string line;
        int read = 0;
        while (std::getline(lines, line)) {
            // Only lines with the source name are packets; other text from the program is passed
            // over.
            if (line.find("Netnumber") == std::string::npos)
                continue;
            ++read;
            EXPECT_NE(line.find("RX 5200, Netnumber 2, Output 4\t3\t"), std::string::npos) << line;
            // The malformed field is printed last. When it is empty, the line ends with the tab
            // before it.
            EXPECT_EQ(line.back(), '\t') << "nothing malformed: " << line;
        }
        // Ten is the eight DMX packets and the two priority packets. On any other count the full
        // dissection goes into the failure message.
        if (read != 10) {
            std::string verbose;
            testsupport::RunPeerProgram("/usr/bin/tshark",
                                        {"-r", pcap, "--enable-heuristic", "acn", "-o", "acn.dmx_enable:TRUE", "-V"},
                                        verbose);
            ADD_FAILURE() << read << " packets read\n" << verbose.substr(0, 6000);
        }
    });
}

// The show file of ola_recorder: "OLA Show", then each frame's universe and
// levels, then the milliseconds to the next (the last one the recording's
// end, not a gap).
struct OlaShow {
    // The two lists run in step: gaps[i] is the time from levels[i] to levels[i + 1], and the
    // checks on timing index them that way.
    std::string title;
    std::vector<std::string> levels;
    std::vector<unsigned long> gaps;
};

OlaShow ReadOlaShow(std::string const& text, std::uint16_t universe)
{
    OlaShow show;
    std::istringstream lines(text);
    std::getline(lines, show.title);
    // The space in the prefix tells the two kinds of line apart. For universe 3, "3 0,1,2" is a
    // frame, while a bare "3" would be a gap of three milliseconds.
    std::string const prefix = std::to_string(universe) + " ";
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) == 0)
            show.levels.push_back(line.substr(prefix.size()));
        else if (!line.empty())
            show.gaps.push_back(std::stoul(line));
    }
    return show;
}

// Debian's OLA daemon, as the rig, takes a change-mode output with channel
// priorities on the real clock, and ola_recorder records what it took: the
// levels, a keep-alive every 800 ms and three packets after a change. OLA
// skips the priority packets, so the tests' own receiver, beside it on the
// same group, checks how they interleave with the levels.
TEST_F(DmxOutputAcnTest, OlaRecordsTheLevelsAndKeepAlivesAndTheReceiverThePriorities)
{
    // The daemon runs under its own account, so the user entry must exist and not just the
    // programs.
    passwd const* olad = ::getpwnam("olad");
    if (::access(testsupport::OladPath, X_OK) != 0 || !olad || ::access("/usr/bin/ola_recorder", X_OK) != 0 ||
        ::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs Debian's ola and python3 (scripts/install-deps installs them)";
    FixtureNetwork network;
    network.Run([&](PeerNamespace& peer) {
        testsupport::TempDir config;
        // This directory is opened to all users, since the daemon has a uid of its own and the
        // other children are started without one.
        testsupport::TempDir work;
        ::chmod(work.Path().c_str(), 0777);
        testsupport::WriteOlaConfig(config, olad->pw_uid, olad->pw_gid,
                                    "11-1-I-0 = " + std::to_string(ChangeUniverse) + "\n");
        std::unique_ptr<testsupport::PeerChild> ola;
        // The daemon has to start inside the peer namespace to receive on that side of the
        // network. The pointer is declared outside, because the child must live on until the end
        // of the test.
        ASSERT_EQ(peer.Run([&] {
            ola = std::make_unique<testsupport::PeerChild>(std::vector<std::string>{testsupport::OladPath, "-c",
                                                                                    config.Path(), "-l", "3",
                                                                                    "--no-register-with-dns-sd"},
                                                           work / "olad.log", olad->pw_uid, olad->pw_gid);
            return ola->IsStarted() ? "" : "cannot start olad";
        }),
                  "");
        std::string const path = "/get_dmx?u=" + std::to_string(ChangeUniverse);
        // Nothing is sent until the daemon answers for the universe; its log explains a failure to
        // do so.
        ASSERT_TRUE(testsupport::Eventually([&] { return !testsupport::OlaGet(path).empty(); }, 15000, 100))
            << testsupport::TempDir::ReadFile(work / "olad.log");

        // 512 levels, channel 1 changed later.
        pb::Dmx::Buffer buffer;
        pb::Dmx::OutVal levels[512];
        for (std::uint32_t i = 0; i < 512; ++i) {
            // The pattern repeats after 251 slots, not 256, so levels shifted by 256 would show:
            // slot 0 carries 0 and slot 256 carries 5.
            levels[i].Set(static_cast<std::uint16_t>(i % 251));
            levels[i].Patch(1, 0, buffer.GetChannel(i));
            buffer.Use(i);
        }
        pb::Dmx::OutputAcn output(AcnNode, AcnDevice(ChangeUniverse, true, true), buffer);
        auto const start = std::chrono::steady_clock::now();
        auto frame = [&] {
            // The engine's clock is the real time since start, added to 1000, so the output's 800
            // ms are also 800 ms for the daemon and the receiver.
            clocks.local.Set(1000 + static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                   std::chrono::steady_clock::now() - start)
                                                                   .count()));
            output.Refresh();
            output.Transmit();
            pb::Dmx::FlushOutputs();
        };
        // Change mode sends 800 ms apart: the levels may take a while to show.
        std::vector<int> seen;
        // Every poll also runs a frame, because the output sends only when it is driven. The last
        // slot must read 511 % 251 = 9, which an empty universe would not show.
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                frame();
                seen = testsupport::OlaLevels(testsupport::OlaGet(path));
                return seen.size() == 512 && seen[511] == 511 % 251;
            },
            15000, FramePeriod));
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(seen[i], i % 251) << i;

        std::unique_ptr<testsupport::PeerChild> recorder, receiver;
        std::string const show = work / "show.txt";
        std::string const receiverOut = work / "receiver.txt";
        char group[32];
        Net::HostIp const groupIp = Acn::MulticastBase | ChangeUniverse;
        // The receiver script takes the group as dotted text, so the address is split with its
        // highest byte first.
        std::snprintf(group, sizeof group, "%u.%u.%u.%u", groupIp >> 24, (groupIp >> 16) & 0xFF, (groupIp >> 8) & 0xFF,
                      groupIp & 0xFF);
        ASSERT_EQ(peer.Run([&] {
            receiver = std::make_unique<testsupport::PeerChild>(
                std::vector<std::string>{"/usr/bin/python3", GUT_ACN_RECEIVER, group, "10.60.0.2",
                                         std::to_string(ChangeUniverse), "5", "800", "150"},
                receiverOut);
            recorder = std::make_unique<testsupport::PeerChild>(
                std::vector<std::string>{"/usr/bin/ola_recorder", "-r", show, "-u", std::to_string(ChangeUniverse)},
                work / "recorder.log");
            return receiver->IsStarted() && recorder->IsStarted() ? "" : "cannot start the receivers";
        }),
                  "");
        // Frames go on while the receiver starts up, so the keep-alive schedule is not interrupted
        // by the wait.
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                frame();
                return testsupport::TempDir::ReadFile(receiverOut).find("ready") != std::string::npos;
            },
            10000, FramePeriod))
            << testsupport::TempDir::ReadFile(receiverOut);
        // Frames for 4.5 s of the receiver's 5, channel 1 changed after 1.5.
        auto const began = std::chrono::steady_clock::now();
        bool changed = false;
        // The loop ends by the clock; the count of 1000 is a second bound. The level changes once,
        // and the flag keeps later rounds from setting it again.
        for (int i = 0; i < 1000 && std::chrono::steady_clock::now() < began + std::chrono::milliseconds(4500); ++i) {
            if (!changed && std::chrono::steady_clock::now() > began + std::chrono::milliseconds(1500)) {
                // 0x7F is 127, the first level of the text expected after the change.
                levels[0].Set(0x7F);
                changed = true;
            }
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(FramePeriod));
        }
        // Ended as a user ends it, by an interrupt, it writes the show out.
        EXPECT_EQ(recorder->Stop(SIGINT), 0) << testsupport::TempDir::ReadFile(work / "recorder.log");
        EXPECT_EQ(receiver->Stop(0), 0) << testsupport::TempDir::ReadFile(receiverOut);

        OlaShow const recorded = ReadOlaShow(testsupport::TempDir::ReadFile(show), ChangeUniverse);
        EXPECT_EQ(recorded.title, "OLA Show");
        // The recorder writes the levels of a frame joined by commas. The two texts differ in the
        // first channel only, and every recorded frame must equal one of them.
        std::string before = "0", after = "127";
        for (int i = 1; i < 512; ++i) {
            before += "," + std::to_string(i % 251);
            after += "," + std::to_string(i % 251);
        }
        // If the change was not recorded, this is the size of the list, and the next check stops
        // the test. The checks that follow also make the reads from firstAfter - 1 to firstAfter +
        // 2 valid.
        std::size_t const firstAfter =
            std::find(recorded.levels.begin(), recorded.levels.end(), after) - recorded.levels.begin();
        ASSERT_LT(firstAfter, recorded.levels.size()) << "the change reached OLA";
        ASSERT_GE(firstAfter, 1u) << "a keep-alive before the change";
        ASSERT_GE(recorded.levels.size() - firstAfter, 6u) << "the change, its two repeats and three keep-alives";
        for (std::size_t i = 0; i < recorded.levels.size(); ++i)
            EXPECT_EQ(recorded.levels[i], i < firstAfter ? before : after) << i;
        // The gaps as OLA saw them: after the change one frame each to its two
        // repeats; the keep-alives 800 ms apart on their own schedule, which
        // the change leaves as it was, each within a loaded machine's
        // wake-ups, their mean within a frame.
        ASSERT_GE(recorded.gaps.size() + 1, recorded.levels.size()) << "a gap between each two frames";
        EXPECT_LE(recorded.gaps[firstAfter], 150u);
        EXPECT_LE(recorded.gaps[firstAfter + 1], 150u);
        // These four gaps lead from the last keep-alive before the change, over the change and its
        // two repeats, to the next keep-alive. A change 300 ms after a keep-alive gives 300 + 25 +
        // 25 + 450 = 800, the same period as without it.
        unsigned long const acrossTheChange = recorded.gaps[firstAfter - 1] + recorded.gaps[firstAfter] +
                                              recorded.gaps[firstAfter + 1] + recorded.gaps[firstAfter + 2];
        EXPECT_TRUE(acrossTheChange >= 650 && acrossTheChange <= 1000) << acrossTheChange;
        std::vector<unsigned long> keepAlives;
        // The four gaps around the change are left out. With firstAfter at 2, gap 0 is kept, 1 to
        // 4 are skipped, and counting resumes at 5.
        for (std::size_t i = 0; i + 1 < recorded.levels.size(); ++i)
            if (i + 1 < firstAfter || i >= firstAfter + 3)
                keepAlives.push_back(recorded.gaps[i]);
        ASSERT_GE(keepAlives.size(), 2u);
        unsigned long sum = 0;
        for (unsigned long gap : keepAlives) {
            EXPECT_TRUE(gap >= 650 && gap <= 1000) << gap;
            sum += gap;
        }
        double const mean = double(sum) / double(keepAlives.size());
        // The mean may lie between 775 and 850 ms, much closer than the 650 to 1000 allowed for a
        // single gap, so a steady drift cannot hide in the wider range.
        EXPECT_TRUE(mean >= 800 - FramePeriod && mean <= 800 + 2 * FramePeriod) << mean;

        // The receiver: every packet whole, one counter, a priority packet
        // after the levels of its frame every 800 ms.
        std::string const report = testsupport::TempDir::ReadFile(receiverOut);
        EXPECT_NE(report.find("\"errors\": []"), std::string::npos) << report;
        std::size_t const priorities = report.find("\"priority\": ");
        ASSERT_NE(priorities, std::string::npos) << report;
        // The offset 12 is the length of the searched text, which leaves stoi at the number. In
        // 4.5 s an 800 ms period fits five times, so four allows for one lost at the edges.
        EXPECT_GE(std::stoi(report.substr(priorities + 12)), 4) << report;
        // The channels follow the values in the array, so they are released while both it and the
        // buffer still exist.
        for (std::uint32_t i = 0; i < 512; ++i)
            levels[i].Unpatch(0, buffer.GetChannel(i));
        EXPECT_EQ(peer.Run([&] { return ola->Stop(SIGTERM) == 0 ? "" : "olad did not end cleanly"; }), "");
    });
}

} // namespace
