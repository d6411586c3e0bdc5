// The visualiser output: the universe enciphered under its maker's key and
// sent to the visualiser on the link's port, deciphered again from what a
// receiver in the fixture network's peer namespace took.

#include "playback/merrow/dmx/DmxOutputVisualizer.h"

#include "playback/merrow/dmx/DmxArtNetManager.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "system/net/socket.h"
#include "system/net/visualizer/visualizer_net.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using pb::Dmx::OutputVisualizer;
using testsupport::FixtureNetwork;
using testsupport::PeerNamespace;

// Appears in the expected log texts as "ID 8".
constexpr std::uint32_t VisualizerNode = 8;

// A key table of the test's own: maker m's key is m + 1 bytes of 0x30 + m;
// maker 11's the visualiser variant's entry; maker 5 claims 57 key bytes.
struct TestKeys {
    // Byte 0 of an entry is the key's length and the key starts at byte 1; the rest stays zero.
    unsigned char entries[12][OutputVisualizer::KeyEntrySize] = {};
    TestKeys()
    {
        // Maker 3, for example, gets length 4 and the bytes 0x34 to 0x37. No two makers share a
        // key, so data deciphered under the wrong one does not come out as the universe.
        for (unsigned m = 0; m < 12; ++m) {
            entries[m][0] = static_cast<unsigned char>(m + 1);
            for (unsigned i = 1; i <= m + 1; ++i)
                entries[m][i] = static_cast<unsigned char>(0x30 + m + i);
        }
        // Blowfish takes at most 56 key bytes, so this length is one too many. It is written after
        // the loop, which would otherwise put 6 back.
        entries[5][0] = 57;
    }
};

// The key table is static state of OutputVisualizer, shared by all outputs in the process. The
// fixture therefore puts its own in place for each test and restores the previous one afterwards.
class DmxOutputVisualizerTest : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, so keys has to stay declared
    // above m_previous: its entries must be filled before UseKeyTable is given a pointer to them.
    DmxOutputVisualizerTest() : m_previous(OutputVisualizer::UseKeyTable({keys.entries, 12})) {}
    // The destructor's body runs before the members are destroyed, so the previous table is back
    // before keys goes away.
    ~DmxOutputVisualizerTest() override { OutputVisualizer::UseKeyTable(m_previous); }

    // The settings travel packed in the vendor, product and serial fields of the id. The closing 2
    // is the index seen in the log texts, and the default node is the address the receiver binds
    // to.
    static PhysicalDevice::Id Device(std::uint8_t maker, bool onChange, std::uint32_t node = FixtureNetwork::TheirIp)
    {
        PhysicalDevice::VisualizerNetId id(PhysicalDevice::DmxVisualizer);
        id.SetNodeAddress(node);
        id.SetUniverse(0x13); // sub-net 1, universe 3
        id.SetManufacturerId(maker);
        id.SetTransmitOnChange(onChange);
        return PhysicalDevice::Id(id.GetType(), id.GetVendorId(), id.GetProductId(), id.GetSerialNumber(), 2);
    }

    // The plain universe of enciphered bytes under the maker's test key.
    std::array<std::uint8_t, 512> Decipher(std::uint8_t maker, std::uint8_t const* bytes) const
    {
        // Maker 11's set-up is handed the whole entry with its length byte; the others get the key
        // bytes and the length separately.
        Blowfish_Context context;
        bool const keyed = maker == OutputVisualizer::WygManufacturer
                               ? Blowfish_InitWyg(&context, keys.entries[maker])
                               : Blowfish_Init(&context, keys.entries[maker] + 1, keys.entries[maker][0]);
        EXPECT_TRUE(keyed);
        std::array<std::uint8_t, 512> plain{};
        // Blowfish_Data holds a pointer to non-const, hence the cast; the result goes to plain, a
        // separate array.
        Blowfish_Data const in{512, const_cast<unsigned char*>(bytes)};
        EXPECT_EQ(Blowfish_Decode(&context, &in, 512, plain.data(), 512), 512);
        return plain;
    }

    // Channel i gets i + 1, so with the small counts used here a 0 can only be a channel that was
    // not set.
    static void Levels(pb::Dmx::Buffer& buffer, std::uint32_t count)
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            buffer.m_channels[i].m_source = 1;
            buffer.m_channels[i].SetSlot(1, static_cast<std::uint8_t>(i + 1));
            buffer.Use(i);
        }
    }

    TestKeys keys;
    OutputVisualizer::KeyTable const m_previous;
    merrowtest::EngineClocks clocks{1000, 50000};
};

TEST_F(DmxOutputVisualizerTest, TheUniverseIsEncipheredUnderTheMakersKey)
{
    pb::Dmx::Buffer buffer;
    Levels(buffer, 10);
    // Keys of 1, 4 and 11 bytes under the plain set-up, then maker 11 for the other one.
    for (std::uint8_t maker : {0, 3, 10, 11}) {
        OutputVisualizer output(VisualizerNode, Device(maker, false), buffer);
        ASSERT_TRUE(output.HasKey()) << int(maker);
        output.Refresh();
        ASSERT_EQ(output.Packet().GetDmxDataLength(), 512);
        std::array<std::uint8_t, 512> const plain = Decipher(maker, output.Packet().GetDmxData());
        for (std::uint32_t i = 0; i < 512; ++i)
            ASSERT_EQ(plain[i], i < 10 ? i + 1 : 0) << int(maker) << " " << i;
        unsigned char again[512];
        // Enciphering the same levels again must give the packet's bytes, so no cipher state may
        // carry over from Refresh.
        output.Encrypt(again);
        EXPECT_EQ(std::vector<std::uint8_t>(again, again + 512),
                  std::vector<std::uint8_t>(output.Packet().GetDmxData(), output.Packet().GetDmxData() + 512));
    }
    // Maker 11's set-up is the other one: its bytes under the plain set-up
    // of the same entry differ.
    OutputVisualizer wyg(VisualizerNode, Device(11, false), buffer);
    wyg.Refresh();
    Blowfish_Context plainSetUp;
    ASSERT_TRUE(Blowfish_Init(&plainSetUp, keys.entries[11] + 1, keys.entries[11][0]));
    std::array<std::uint8_t, 512> wrong{};
    Blowfish_Data const in{512, const_cast<unsigned char*>(wyg.Packet().GetDmxData())};
    Blowfish_Decode(&plainSetUp, &in, 512, wrong.data(), 512);
    // The first channel's level is 1, so getting 1 here would mean that both set-ups had led to
    // the same key schedule.
    EXPECT_NE(wrong[0], 1);
}

TEST_F(DmxOutputVisualizerTest, MakersWithoutAUsableKeyAreRefusedWithOneError)
{
    pb::Dmx::Buffer buffer;
    Levels(buffer, 4);
    // Maker 5 has the overlong key; 12 and 15 lie past the table's last entry, 11, with 12 the
    // first number outside.
    for (std::uint8_t maker : {5, 12, 15}) {
        // Recording starts before the output is built, as the refusal is logged by its
        // construction.
        testsupport::ScopedLogRecorder log;
        OutputVisualizer output(VisualizerNode, Device(maker, false), buffer);
        EXPECT_FALSE(output.HasKey());
        EXPECT_EQ(log->Count(Os::Log::Error, "OutputVisualizer refused ID 8 index 2: no usable key for manufactureId " +
                                                 std::to_string(maker)),
                  1u);
        EXPECT_EQ(log->Texts().size(), 1u) << "nothing else, and no key byte";
        output.Refresh();
        output.Transmit();
        EXPECT_FALSE(output.IsTransmitting());
        EXPECT_EQ(output.Packet().GetDmxDataLength(), 0);
        EXPECT_EQ(pb::Dmx::DmxVisualizerNetManager::Get().StartCount(), 0) << "the link is not started for it";
    }
}

TEST_F(DmxOutputVisualizerTest, OnTheWireEveryFrameOrOnChangeAndNothingWithoutLevelsOrNode)
{
    FixtureNetwork network;
    network.Run([&](PeerNamespace& peer) {
        Net::Socket receiver;
        // A socket stays in the network namespace it was created in, so only Open and Bind have to
        // run in the peer; the later receives can be called from here. The empty string stands for
        // success.
        ASSERT_EQ(peer.Run([&] {
            receiver.Open(Net::Socket::Udp);
            return receiver.Bind(Net::Address(Net::HostIp(FixtureNetwork::TheirIp), VisualizerNet::Port))
                       ? std::string()
                       : std::string("peer bind failed");
        }),
                  "");
        pb::Dmx::Buffer levels, empty;
        Levels(levels, 10);
        testsupport::ScopedLogRecorder log;
        // Four cases share each frame: sending always, sending on change, a buffer with no used
        // channel, and a node address of 0. Only the first two may put packets on the wire.
        OutputVisualizer everyFrame(VisualizerNode, Device(11, false), levels);
        OutputVisualizer onChange(VisualizerNode, Device(2, true), levels);
        OutputVisualizer unused(VisualizerNode, Device(2, false), empty);
        OutputVisualizer nowhere(VisualizerNode, Device(2, false, 0), levels);
        EXPECT_EQ(log->Count(Os::Log::Information,
                             "OutputVisualizer starting ID 8 index 2 address 10.60.0.2,1:3 manufactureId 11"),
                  1u);
        EXPECT_TRUE(pb::Dmx::DmxVisualizerNetManager::Get().IsRunning());

        // 45 frames of 25 ms from the outputs' birth at 1000.
        for (std::uint32_t frame = 0; frame < 45; ++frame) {
            // The last frame is at 1000 + 44 * 25 = 2100. The on-change output's levels never
            // change, so after its first packet it sends only at 1500 and 2000; 2500 is not
            // reached.
            clocks.local.Set(1000 + frame * 25);
            for (OutputVisualizer* output : {&everyFrame, &onChange, &unused, &nowhere}) {
                output->Refresh();
                output->Transmit();
            }
            // Flushed once a frame, after all four outputs have transmitted.
            pb::Dmx::FlushOutputs();
        }
        EXPECT_TRUE(everyFrame.IsTransmitting());
        EXPECT_FALSE(unused.IsTransmitting());
        EXPECT_EQ(unused.Packet().GetDmxDataLength(), 0) << "a used length of 0";
        EXPECT_FALSE(nowhere.IsTransmitting()) << "node address 0";

        std::vector<std::vector<std::uint8_t>> packets;
        // Reading ends with the first receive that brings nothing within its timeout. The cap of
        // 200 is well above the 48 expected, so surplus packets are counted rather than cut off.
        for (int i = 0; i < 200; ++i) {
            std::uint8_t buffer[1500];
            Net::Address from;
            int const n = receiver.ReceiveFrom(buffer, sizeof buffer, from, 500);
            if (n <= 0)
                break;
            packets.emplace_back(buffer, buffer + n);
        }
        // Every frame from maker 11; from maker 2 the first and the
        // keep-alives at 1500 and 2000.
        ASSERT_EQ(packets.size(), 48u);
        // Tells whether a decipherment used the right key: the levels 1 to 10 followed by 502
        // zeros.
        auto universe = [](std::array<std::uint8_t, 512> const& plain) {
            for (std::uint32_t i = 0; i < 512; ++i)
                if (plain[i] != (i < 10 ? i + 1 : 0))
                    return false;
            return true;
        };
        int wyg = 0, other = 0;
        for (std::vector<std::uint8_t> const& p : packets) {
            // 18 bytes of header and 512 of data, which is why the deciphering starts at byte 18.
            ASSERT_EQ(p.size(), 530u);
            EXPECT_EQ(p[14], 0x13) << "sub-net 1, universe 3";
            // Both makers' packets arrive mixed on one socket and are sorted by which key yields
            // the universe.
            if (universe(Decipher(11, p.data() + 18))) {
                // Byte 12 is the sequence number, counted by each output for itself from 1. The
                // counter is raised before the comparison, so a lost, doubled or reordered packet
                // fails here; 45 sends stay below the byte's wrap.
                EXPECT_EQ(p[12], ++wyg) << "one more a send";
            } else {
                EXPECT_TRUE(universe(Decipher(2, p.data() + 18)));
                EXPECT_EQ(p[12], ++other);
            }
        }
        EXPECT_EQ(wyg, 45);
        EXPECT_EQ(other, 3);
    });
}

} // namespace
