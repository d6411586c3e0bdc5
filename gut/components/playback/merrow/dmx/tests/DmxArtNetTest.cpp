// The Art-Net output and input engines on the wire: a receiver in the
// fixture network's peer namespace takes the packets of frames driven on the
// engine's clock; Debian's OLA daemon takes our levels and sends us its own;
// tshark's dissector reads what the peer received.

#include "playback/merrow/dmx/DmxArtNetManager.h"
#include "playback/merrow/dmx/DmxInputArtNet.h"
#include "playback/merrow/dmx/DmxOutputArtNet.h"

#include "playback/merrow/VirtualEngineManager.h"
#include "playback/merrow/dmx/DmxOutputVisualizer.h"
#include "playback/merrow/dmx/tests/DmxNodeShow.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "system/net/socket.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/OlaDaemon.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/UdpCapture.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::FixtureNetwork;
using testsupport::PeerNamespace;

constexpr std::uint32_t ArtNetNode = 8;
// 40 frames a second, which puts 20 frames into each 500 ms keep-alive interval.
constexpr std::uint32_t ArtNetFramePeriod = 25;

PhysicalDevice::Id ArtNetDevice(PhysicalDevice::Type type, std::uint16_t universe, bool onChange,
                                ArtNet::NodeAddress node = FixtureNetwork::TheirIp)
{
    // The node address defaults to the peer's, so an output made from this id sends to the
    // receiver in the other namespace.
    PhysicalDevice::ArtNetId id(ArtNet::Address(node, ArtNet::UniverseAddress(0, universe)), type);
    id.SetTransmitOnChange(onChange);
    return id;
}

// Channels 0 to count - 1 at levels 1 to count, through value byte 1.
void FillLevels(pb::Dmx::Buffer& buffer, std::uint32_t count, std::uint8_t first = 1)
{
    // The level is stored as a byte and wraps: with first at 1, channel 254 gets 255 and channel
    // 255 gets 0.
    for (std::uint32_t i = 0; i < count; ++i) {
        // The source number picks the value byte that the output level is read from, so it has to
        // match the slot written on the next line.
        buffer.m_channels[i].m_source = 1;
        buffer.m_channels[i].SetSlot(1, static_cast<std::uint8_t>(first + i));
        buffer.Use(i);
    }
}

// The accessors index straight into the datagram, so it must hold at least the 18 header bytes.
// The length is stored high byte first: 02 00 is 512.
struct ArtDmxSeen {
    std::vector<std::uint8_t> bytes;
    std::uint8_t Sequence() const { return bytes[12]; }
    std::uint8_t Universe() const { return bytes[14]; }
    std::uint16_t Length() const { return static_cast<std::uint16_t>(bytes[16] << 8 | bytes[17]); }
};

// What has arrived, waiting at most `ms` for each datagram.
void TakeArrived(Net::Socket& socket, std::vector<ArtDmxSeen>& into, unsigned int ms)
{
    // The bound ends the loop even if packets keep coming. Normally it ends at the first receive
    // that yields nothing.
    for (int i = 0; i < 2000; ++i) {
        std::uint8_t buffer[1500];
        Net::Address from;
        int const n = socket.ReceiveFrom(buffer, sizeof buffer, from, ms);
        if (n <= 0)
            return;
        into.push_back(ArtDmxSeen{std::vector<std::uint8_t>(buffer, buffer + n)});
    }
}

class DmxArtNetTest : public ::testing::Test {
protected:
    // Set before a test body runs, so outputs made there are born at local time 1000 and their
    // keep-alives count from it.
    merrowtest::EngineClocks clocks{1000, 50000};
};

// Two outputs run side by side for 270 frames, one sending on change and one each frame. The frame
// count is chosen to take the second past 255, where the sequence wraps.
TEST_F(DmxArtNetTest, AllSlotsGoOutInChangeModeWithKeepAlivesAndTheSequenceWraps)
{
    FixtureNetwork network;
    network.Run([&](PeerNamespace& peer) {
        Net::Socket receiver;
        ASSERT_EQ(peer.Run([&] {
            receiver.Open(Net::Socket::Udp);
            // Room for 4 MiB, so that a burst of packets is not lost before the test reads it.
            receiver.SetReceiveBufferCapacity(4 << 20);
            return receiver.Bind(Net::Address(Net::HostIp(FixtureNetwork::TheirIp), ArtNet::Port))
                       ? std::string()
                       : std::string("peer bind failed");
        }),
                  "");
        // A buffer for each output, so that the change at frame 30 touches only one universe.
        pb::Dmx::Buffer changing, steady;
        FillLevels(changing, 10);
        FillLevels(steady, 2);
        // Built while the clock still stands at 1000, which fixes the keep-alives at 1500, 2000
        // and so on.
        auto onChange = std::make_unique<pb::Dmx::OutputArtNet>(
            ArtNetNode, ArtNetDevice(PhysicalDevice::DmxArtNetOutput, 3, true), changing);
        auto everyFrame = std::make_unique<pb::Dmx::OutputArtNet>(
            ArtNetNode, ArtNetDevice(PhysicalDevice::DmxArtNetOutput, 4, false), steady);
        EXPECT_TRUE(pb::Dmx::OutputArtNet::IsRunning());

        // 270 frames of 25 ms from the outputs' birth at 1000; at frame 30
        // channel 5 of the changing universe moves.
        std::vector<ArtDmxSeen> packets;
        // The last frame, number 269, is at 7725 ms. The keep-alives from 1500 to 7500 make 13
        // packets; with the first frame and the change that is 15.
        for (std::uint32_t frame = 0; frame < 270; ++frame) {
            clocks.local.Set(1000 + frame * ArtNetFramePeriod);
            // Changed before the refresh, so this same frame already carries the new level.
            if (frame == 30)
                changing.GetChannel(5).SetSlot(1, 0xC8);
            for (pb::Dmx::OutputArtNet* output : {onChange.get(), everyFrame.get()}) {
                output->Refresh();
                output->Transmit();
            }
            // Transmit() leaves the packets batched; the flush at the frame's end puts them on the
            // wire for both outputs together.
            pb::Dmx::FlushOutputs();
            // Emptied each frame without waiting, so packets do not pile up in the socket.
            TakeArrived(receiver, packets, 0);
        }
        // The last packets may still be on their way, so this call waits for them.
        TakeArrived(receiver, packets, 500);
        EXPECT_TRUE(onChange->IsTransmitting());
        EXPECT_TRUE(everyFrame->IsTransmitting());

        std::vector<ArtDmxSeen> three, four;
        for (ArtDmxSeen const& p : packets) {
            // Fatal, since the reads below go as far as byte 17, and later ones as far as the last
            // slot.
            ASSERT_EQ(p.bytes.size(), 530u) << "always 18 and 512 bytes";
            EXPECT_EQ(p.Length(), 512);
            // The opcode travels low byte first: 00 50 is 0x5000, ArtDmx.
            EXPECT_EQ(p.bytes[8], 0x00);
            EXPECT_EQ(p.bytes[9], 0x50);
            EXPECT_EQ(p.bytes[13], 0) << "physical port";
            (p.Universe() == 3 ? three : four).push_back(p);
        }
        // The first frame, the change at frame 30, and the keep-alives every
        // 500 ms from the birth: frames 20, 40, ..., 260.
        ASSERT_EQ(three.size(), 15u);
        // The sequence counts packets sent, not frames: 15 packets over 270 frames are numbered 1
        // to 15. The total also shows that the change at frame 30 did not restart the keep-alive
        // interval; counted from there, the next would fall on frames 50 to 250 and make only 14
        // packets.
        for (std::size_t i = 0; i < three.size(); ++i)
            EXPECT_EQ(three[i].Sequence(), i + 1) << i;
        for (std::uint32_t i = 0; i < 512; ++i) {
            std::uint8_t const expected = i < 10 ? static_cast<std::uint8_t>(i + 1) : 0;
            ASSERT_EQ(three[0].bytes[18 + i], expected) << i;
        }
        // Channel 5 was filled with 1 + 5.
        EXPECT_EQ(three[1].bytes[18 + 5], 6) << "the keep-alive at frame 20 carries the old level";
        EXPECT_EQ(three[2].bytes[18 + 5], 0xC8) << "the change goes out in its frame 30";
        // Every frame, and 255 is followed by 1.
        ASSERT_EQ(four.size(), 270u);
        // Packet i carries i + 1 up to index 254. The wrap skips 0, which in Art-Net means that
        // the sequence is not in use.
        EXPECT_EQ(four[253].Sequence(), 254);
        EXPECT_EQ(four[254].Sequence(), 255);
        EXPECT_EQ(four[255].Sequence(), 1);
        EXPECT_EQ(four[256].Sequence(), 2);

        // Stopped, nothing goes until the next refresh fills the packet again.
        onChange->StopTransmit();
        EXPECT_FALSE(onChange->IsTransmitting());
        // Stopping empties the packet down to its 18-byte header. That empty packet is what keeps
        // the Transmit() below from sending.
        EXPECT_EQ(onChange->Packet().GetDmxDataLength(), 0);
        EXPECT_EQ(onChange->Packet().GetSize(), ArtNet::ArtDmx::HeaderSize);
        // Called on purpose without a Refresh(), which would fill the packet again.
        onChange->Transmit();
        pb::Dmx::FlushOutputs();
        std::vector<ArtDmxSeen> none;
        TakeArrived(receiver, none, 200);
        EXPECT_TRUE(none.empty());

        // An input keeps the endpoint open after the last output goes.
        pb::Dmx::Buffer inputBuffer;
        // Inputs and outputs count as users of the same endpoint. The input has to exist before
        // the outputs go, or the last of them would close it.
        pb::Dmx::InputArtNet input(ArtNetNode, ArtNetDevice(PhysicalDevice::DmxArtNetInput, 5, false), inputBuffer);
        onChange.reset();
        everyFrame.reset();
        EXPECT_TRUE(pb::Dmx::OutputArtNet::IsRunning());

        // tshark's dissector reads every packet whole.
        if (::access("/usr/bin/tshark", X_OK) != 0)
            return;
        // Without tshark the test has ended above, with its own checks done.
        std::vector<testsupport::CapturedDatagram> capture;
        // Only the payload was kept, so the addresses and ports around it are supplied here for
        // the capture file.
        for (ArtDmxSeen const& p : three)
            capture.push_back({p.bytes, FixtureNetwork::OurIp, ArtNet::Port, FixtureNetwork::TheirIp, ArtNet::Port});
        testsupport::TempDir work;
        std::string const pcap = work.WriteFile("artnet.pcap", testsupport::UdpCapture(capture));
        // One line for each packet, its fields separated by tabs. The last field is empty unless
        // the dissector found the packet malformed, so a good line ends in a tab.
        std::string const fields =
            testsupport::PeerOutput({"/usr/bin/tshark", "-r", pcap, "-T", "fields", "-e", "artnet.header.opcode", "-e",
                                     "artnet.output.sequence", "-e", "artnet.output.universe", "-e",
                                     "artnet.output.length", "-e", "_ws.malformed"},
                                    work);
        std::istringstream lines(fields);
        std::string line;
        int read = 0;
        while (std::getline(lines, line)) {
            // True for a line that does not begin with 0x, the start of the opcode field.
            if (line.rfind("0x", 0) != 0)
                continue; // tshark's own notes
            ++read;
            // The packets were numbered from 1 without gaps, so the line count doubles as the
            // sequence expected: the first line reads 0x5000, 1, 3, 512.
            EXPECT_EQ(line, "0x5000\t" + std::to_string(read) + "\t3\t512\t") << line;
        }
        EXPECT_EQ(read, 15) << fields;
    });
}

// Through the engine manager: its Transmit sends the frame's packets of
// both universes at its end, in the order of the universes.
TEST_F(DmxArtNetTest, TheManagersTransmitSendsTheFrameAtItsEnd)
{
    dmxtest::NodeShow show;
    Lumadex::OutputBox5200& box = show.AddBox(ArtNetNode, 2);
    // The logical universes 1 and 2 go to the Art-Net universes 3 and 4, so the packets show which
    // mapping they came through.
    box.GetDeviceIdMap().Map(VirtualDevice::Id(VirtualDevice::DMX, 1),
                             ArtNetDevice(PhysicalDevice::DmxArtNetOutput, 3, false));
    box.GetDeviceIdMap().Map(VirtualDevice::Id(VirtualDevice::DMX, 2),
                             ArtNetDevice(PhysicalDevice::DmxArtNetOutput, 4, false));
    show.Open();
    FixtureNetwork network;
    network.Run([&](PeerNamespace& peer) {
        Net::Socket receiver;
        ASSERT_EQ(peer.Run([&] {
            receiver.Open(Net::Socket::Udp);
            return receiver.Bind(Net::Address(Net::HostIp(FixtureNetwork::TheirIp), ArtNet::Port))
                       ? std::string()
                       : std::string("peer bind failed");
        }),
                  "");
        pb::VirtualEngineManager manager;
        manager.Sync(ArtNetNode);
        // The clock stands still here. These outputs do not wait for a change, so each frame still
        // sends.
        for (int frame = 0; frame < 3; ++frame) {
            manager.Refresh();
            // No FlushOutputs() follows, unlike in the other tests: the packets arrive only if the
            // manager flushes by itself.
            manager.Transmit();
        }
        std::vector<ArtDmxSeen> packets;
        TakeArrived(receiver, packets, 500);
        ASSERT_EQ(packets.size(), 6u);
        // Two packets a frame, and each output has its own sequence: the universes run 3, 4, 3, 4,
        // 3, 4 and the sequences 1, 1, 2, 2, 3, 3.
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].Universe(), i % 2 == 0 ? 3 : 4) << i;
            EXPECT_EQ(packets[i].Sequence(), i / 2 + 1) << i;
        }
        // Destroys the outputs while the network still exists, so the closing of the endpoint can
        // be checked here.
        manager.ShutdownEngines();
        EXPECT_FALSE(pb::Dmx::OutputArtNet::IsRunning()) << "the last output closed the endpoint";
    });
}

// Once the frame's batches have grown, a frame of Art-Net and visualiser
// outputs, their flush included, allocates nothing.
TEST_F(DmxArtNetTest, SteadyFramesAllocateNothing)
{
    // Without the counting allocator in place, a count of 0 would prove nothing.
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    FixtureNetwork network;
    network.Run([&](PeerNamespace&) {
        pb::Dmx::Buffer buffer;
        FillLevels(buffer, 512);
        // Held by their common base, so one loop drives both kinds of output.
        std::vector<std::unique_ptr<pb::Dmx::PhysicalEngine>> outputs;
        for (std::uint16_t u = 0; u < 8; ++u)
            outputs.push_back(std::make_unique<pb::Dmx::OutputArtNet>(
                ArtNetNode, ArtNetDevice(PhysicalDevice::DmxArtNetOutput, u, false), buffer));
        PhysicalDevice::VisualizerNetId visualiser(PhysicalDevice::DmxVisualizer);
        visualiser.SetNodeAddress(FixtureNetwork::TheirIp);
        visualiser.SetManufacturerId(2);
        outputs.push_back(std::make_unique<pb::Dmx::OutputVisualizer>(ArtNetNode, visualiser, buffer));
        std::uint32_t now = 1000;
        auto frame = [&] {
            clocks.local.Set(now += ArtNetFramePeriod);
            // The level moves by 25 each frame, modulo 256, so the frames always have a change to
            // send.
            buffer.GetChannel(0).SetSlot(1, static_cast<std::uint8_t>(now));
            for (auto& o : outputs) {
                o->Refresh();
                o->Transmit();
            }
            pb::Dmx::FlushOutputs();
        };
        // Three frames to let the batches reach their full size. Their allocations are allowed and
        // come before the counter starts.
        for (int i = 0; i < 3; ++i)
            frame();
        testsupport::AllocationCounter counter;
        // 40 frames of 25 ms are a full second, long enough to take in the 500 ms keep-alive
        // interval too.
        for (int i = 0; i < 40; ++i)
            frame();
        EXPECT_EQ(counter.Count(), 0u);
        // Frames that sent nothing would not allocate either, so this shows that the measured ones
        // did go out.
        for (auto const& o : outputs)
            EXPECT_TRUE(o->IsTransmitting());
    });
}

TEST_F(DmxArtNetTest, AnOutputWithoutItsEndpointReportsNotTransmitting)
{
    // No fixture network is created here, so the endpoint cannot open when the output is made.
    pb::Dmx::Buffer buffer;
    FillLevels(buffer, 4);
    pb::Dmx::OutputArtNet output(ArtNetNode, ArtNetDevice(PhysicalDevice::DmxArtNetOutput, 3, false), buffer);
    EXPECT_FALSE(pb::Dmx::OutputArtNet::IsRunning()) << "no fixture-network adapter";
    output.Refresh();
    // The refresh fills the packet whether or not there is an endpoint. Only the transmitting flag
    // tells that nothing went out.
    EXPECT_EQ(output.Packet().GetDmxDataLength(), 512);
    output.Transmit();
    pb::Dmx::FlushOutputs();
    EXPECT_FALSE(output.IsTransmitting());
    // The packet started at 1, and one Transmit() took it to 2 although nothing was sent.
    EXPECT_EQ(output.Packet().GetSequence(), 2) << "the sequence moves on all the same";
}

ArtNet::ArtDmx InputPacket(std::uint16_t universe, std::uint32_t count, std::uint8_t first)
{
    ArtNet::ArtDmx dmx;
    dmx.SetUniverse(ArtNet::UniverseAddress(0, universe));
    dmx.SetDmxDataLength(count);
    // Slot i gets first + i as a byte, so a full universe that starts at 1 has 0 in slot 255.
    for (std::uint32_t i = 0; i < count; ++i)
        dmx.SetDmxData(static_cast<std::uint8_t>(first + i), i);
    return dmx;
}

TEST_F(DmxArtNetTest, TheInputTakesItsUniverseIntoValueByteThreeAndTheLastPacketWins)
{
    pb::Dmx::Buffer buffer;
    // A mark that is neither 0 nor the first case's start, so a slot the input fails to write
    // cannot pass for one it has set to zero.
    for (pb::Dmx::Channel& c : buffer.m_channels)
        c.SetSlot(3, 0xEE);
    pb::Dmx::InputArtNet input(ArtNetNode, ArtNetDevice(PhysicalDevice::DmxArtNetInput, 5, false), buffer);
    struct Case {
        char const* name;
        ArtNet::ArtDmx packet;
        std::uint32_t count; // slots set from `first` on; then `rest`
        std::uint8_t first;
        std::uint8_t rest;
    };
    // The cases share one buffer and depend on their order. The third sends universe 6 and
    // therefore expects what the second left: 100 slots from 7 on, then zeros.
    std::vector<Case> const cases{
        {"a full universe", InputPacket(5, 512, 1), 512, 1, 0},
        {"100 slots zero the rest", InputPacket(5, 100, 7), 100, 7, 0},
        {"another universe changes nothing", InputPacket(6, 512, 90), 100, 7, 0},
    };
    for (Case const& c : cases) {
        // processDmx() takes the packet in and Refresh() brings it to the channels; the check
        // needs both, in this order.
        input.processDmx(c.packet, FixtureNetwork::TheirIp);
        input.Refresh();
        for (std::uint32_t i = 0; i < 512; ++i) {
            // In the second case slot 99 gets 7 + 99 = 106, and slot 100 falls back to 0.
            std::uint8_t const expected = i < c.count ? static_cast<std::uint8_t>(c.first + i) : c.rest;
            ASSERT_EQ(buffer.m_channels[i].GetSlot(3), expected) << c.name << " " << i;
        }
    }
    // Several packets within one frame: the last one shows.
    input.processDmx(InputPacket(5, 512, 10), FixtureNetwork::TheirIp);
    input.processDmx(InputPacket(5, 512, 20), FixtureNetwork::TheirIp);
    // Shorter than the two before it. Slot 0 shows its 30, and slot 2 shows 0, not the 22 of the
    // previous packet: packets replace one another and are not merged.
    input.processDmx(InputPacket(5, 2, 30), FixtureNetwork::TheirIp);
    input.Refresh();
    EXPECT_EQ(buffer.m_channels[0].GetSlot(3), 30);
    EXPECT_EQ(buffer.m_channels[2].GetSlot(3), 0);
    // Only the input byte: the channel's state is the source setting's.
    EXPECT_EQ(buffer.m_channels[0].m_source, pb::Dmx::Channel::NoSource);
    // With source 3 chosen, the output level is read from the input's byte. Until then the input's
    // value has no part in it.
    buffer.m_channels[0].m_source = 3;
    EXPECT_EQ(pb::Dmx::Buffer::OutputLevel(buffer.m_channels[0]), 30);
}

// The listener writes while frames refresh: every frame shows one whole
// packet, never a mix of two.
TEST_F(DmxArtNetTest, FramesNeverShowATornUniverse)
{
    pb::Dmx::Buffer buffer;
    pb::Dmx::InputArtNet input(ArtNetNode, ArtNetDevice(PhysicalDevice::DmxArtNetInput, 5, false), buffer);
    // Lets the listener stop early once the frames are done; otherwise it stops after 20000
    // packets.
    std::atomic<bool> done{false};
    std::thread listener([&] {
        for (std::uint32_t n = 0; n < 20000 && !done.load(); ++n) {
            ArtNet::ArtDmx dmx;
            dmx.SetUniverse(ArtNet::UniverseAddress(0, 5));
            dmx.SetDmxDataLength(512);
            // All slots of a packet carry one value, the packet number modulo 256, so a mix of two
            // neighbouring packets shows as two different levels.
            std::memset(dmx.GetDmxData(), static_cast<int>(n & 0xFF), 512);
            input.processDmx(dmx, FixtureNetwork::TheirIp);
        }
    });
    for (int frame = 0; frame < 2000; ++frame) {
        input.Refresh();
        // Slot 0 stands for the whole universe. A frame before the first packet passes as well,
        // since its slots still agree with each other.
        std::uint8_t const first = buffer.m_channels[0].GetSlot(3);
        for (std::uint32_t i = 1; i < 512; ++i)
            ASSERT_EQ(buffer.m_channels[i].GetSlot(3), first) << "frame " << frame << " channel " << i;
    }
    done.store(true);
    // The thread uses the input through a reference, so it has to end before the input and the
    // buffer go.
    listener.join();
}

// Debian's OLA daemon as the rig: its Art-Net input port takes a running
// output, which ola_recorder records; its output port drives our input.
TEST_F(DmxArtNetTest, OlaTakesTheOutputAndDrivesTheInput)
{
    // The daemon runs under this account, so both the account and the programs have to be present;
    // otherwise the test is skipped.
    passwd const* olad = ::getpwnam("olad");
    if (::access(testsupport::OladPath, X_OK) != 0 || !olad || ::access("/usr/bin/ola_recorder", X_OK) != 0)
        GTEST_SKIP() << "needs Debian's ola (scripts/install-deps installs it)";
    FixtureNetwork network;
    network.Run([&](PeerNamespace& peer) {
        testsupport::TempDir config;
        // Logs and the recorded show go here. The daemon runs as another user, which is why the
        // directory is opened to everyone on the next line.
        testsupport::TempDir work;
        ::chmod(work.Path().c_str(), 0777);
        // Ties OLA's input port to universe 3, which our output sends, and its output port to
        // universe 4, which our input takes.
        testsupport::WriteOlaConfig(config, olad->pw_uid, olad->pw_gid, "2-1-I-0 = 3\n2-1-O-0 = 4\n");
        std::unique_ptr<testsupport::PeerChild> ola;
        // Started inside the peer namespace, so the packets between OLA and the engine really
        // cross the fixture network.
        ASSERT_EQ(peer.Run([&] {
            ola = std::make_unique<testsupport::PeerChild>(std::vector<std::string>{testsupport::OladPath, "-c",
                                                                                    config.Path(), "-l", "3",
                                                                                    "--no-register-with-dns-sd"},
                                                           work / "olad.log", olad->pw_uid, olad->pw_gid);
            return ola->IsStarted() ? "" : "cannot start olad";
        }),
                  "");
        // Its web interface answering is the sign that the daemon is up. If it never does, its log
        // goes into the failure message.
        ASSERT_TRUE(testsupport::Eventually([] { return !testsupport::OlaGet("/get_dmx?u=3").empty(); }, 15000, 100))
            << testsupport::TempDir::ReadFile(work / "olad.log");

        // The output in change mode, 10 channels used, on the real clock.
        pb::Dmx::Buffer buffer;
        FillLevels(buffer, 10, 11);
        pb::Dmx::OutputArtNet output(ArtNetNode, ArtNetDevice(PhysicalDevice::DmxArtNetOutput, 3, true), buffer);
        // OLA lives in real time, so the engine's clock is made to follow the steady clock instead
        // of being stepped.
        auto const start = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count());
        };
        auto frame = [&] {
            // Counts on from 1000, the time of the output's birth, so the keep-alives stay on its
            // 500 ms grid.
            clocks.local.Set(1000 + elapsed());
            output.Refresh();
            output.Transmit();
            pb::Dmx::FlushOutputs();
        };
        std::vector<int> seen;
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                // Frames have to go on while waiting: in change mode a packet lost before OLA was
                // ready is made good by a later keep-alive.
                frame();
                seen = testsupport::OlaLevels(testsupport::OlaGet("/get_dmx?u=3"));
                // All 512 slots have to be there, and slot 9, the last one filled, has to read 11
                // + 9 = 20.
                return seen.size() == 512 && seen[9] == 20;
            },
            15000, ArtNetFramePeriod));
        // Four seconds of frames while the recorder listens.
        std::string const show = work / "show.txt";
        // Started after OLA has the levels, so what it records is already the steady state.
        std::unique_ptr<testsupport::PeerChild> recorder;
        ASSERT_EQ(peer.Run([&] {
            recorder = std::make_unique<testsupport::PeerChild>(
                std::vector<std::string>{"/usr/bin/ola_recorder", "-r", show, "-u", "3"}, work / "recorder.log");
            return recorder->IsStarted() ? "" : "cannot start ola_recorder";
        }),
                  "");
        // The levels do not change any more, so the packets in these four seconds are the
        // keep-alives, about eight of them.
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4000);
        while (std::chrono::steady_clock::now() < until) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(ArtNetFramePeriod));
        }
        // Ended as a user ends it, by an interrupt, it writes the show out.
        EXPECT_EQ(recorder->Stop(SIGINT), 0) << testsupport::TempDir::ReadFile(work / "recorder.log");

        // The show file: "OLA Show", then each frame's universe and levels,
        // then the milliseconds to the next.
        std::istringstream lines(testsupport::TempDir::ReadFile(show));
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "OLA Show");
        std::vector<std::string> levels;
        std::vector<unsigned long> gaps;
        while (std::getline(lines, line)) {
            // Universe lines begin with the number 3 and a space. The space tells them from a gap,
            // which is a number alone on its line.
            if (line.rfind("3 ", 0) == 0)
                levels.push_back(line.substr(2));
            else if (!line.empty())
                gaps.push_back(std::stoul(line));
        }
        // The recorder writes all 512 slots: 11 to 20, then 502 zeros.
        std::string expected = "11";
        for (int i = 12; i <= 20; ++i)
            expected += "," + std::to_string(i);
        for (int i = 10; i < 512; ++i)
            expected += ",0";
        ASSERT_GE(levels.size(), 4u) << "one a keep-alive in three seconds";
        for (std::string const& l : levels)
            EXPECT_EQ(l, expected);
        // The keep-alives as the recorder saw them, every 500 ms: each gap
        // within what a loaded machine's wake-ups allow, their mean close.
        // The last number is the recording's end, not a gap.
        ASSERT_GE(gaps.size(), 3u);
        unsigned long sum = 0;
        // Stops one short of the end to leave out the last number.
        for (std::size_t i = 0; i + 1 < gaps.size(); ++i) {
            EXPECT_TRUE(gaps[i] >= 250 && gaps[i] <= 950) << i << ": " << gaps[i];
            sum += gaps[i];
        }
        // The divisor matches the loop, which summed one gap fewer than were read. At least three
        // gaps are known to exist, so it is not 0.
        double const mean = double(sum) / double(gaps.size() - 1);
        EXPECT_TRUE(mean >= 420 && mean <= 620) << mean;

        // OLA's output port sends universe 4 to us: 100 slots set.
        pb::Dmx::Buffer inputBuffer;
        // The mark shows whether the slots beyond the 100 sent were really set to zero.
        for (pb::Dmx::Channel& c : inputBuffer.m_channels)
            c.SetSlot(3, 0xEE);
        pb::Dmx::InputArtNet input(ArtNetNode, ArtNetDevice(PhysicalDevice::DmxArtNetInput, 4, false), inputBuffer);
        // Shares the buffer with the first input but gets no packet. Its refreshes must leave
        // alone what the first one wrote.
        pb::Dmx::InputArtNet other(ArtNetNode, ArtNetDevice(PhysicalDevice::DmxArtNetInput, 6, false), inputBuffer);
        std::string data = "1";
        for (int i = 2; i <= 100; ++i)
            data += "," + std::to_string(i);
        EXPECT_TRUE(testsupport::Eventually(
            [&] {
                // Posted anew at each try, so a packet that came before OLA or the input was ready
                // does not matter.
                testsupport::OlaPost("/set_dmx", "u=4&d=" + data);
                input.Refresh();
                other.Refresh();
                // Slot 99 is the last of the 100 sent and was marked 0xEE, so 100 there means that
                // the packet has arrived.
                return inputBuffer.m_channels[99].GetSlot(3) == 100;
            },
            10000, 100));
        // Slot i holds i + 1 up to slot 99; the rest are 0, not the mark.
        for (std::uint32_t i = 0; i < 512; ++i)
            ASSERT_EQ(inputBuffer.m_channels[i].GetSlot(3), i < 100 ? i + 1 : 0) << i;
        // Ended by hand so that its exit status can be checked: 0 means that the daemon shut down
        // in good order.
        EXPECT_EQ(peer.Run([&] { return ola->Stop(SIGTERM) == 0 ? "" : "olad did not end cleanly"; }), "");
    });
}

} // namespace
