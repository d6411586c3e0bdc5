// Live feedback on the wire: the writer's datagrams leave through the LAN's
// UDP stream for the group at the session's base plus 2, in a network
// namespace of the test's own, where another node's socket and tshark see
// them.

#include "playback/playback/feedback/FBCompressor.h"
#include "playback/playback/feedback/FBDecompressor.h"

#include "testsupport/lan/GroupSocket.h"
#include "testsupport/playback/DatagramSink.h"
#include "testsupport/playback/FeedbackRecords.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/TempDir.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pb::fb::DeviceFeedbackData;
using pb::fb::LivePacketStreamWriter;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t SessionPort = 6600;
constexpr Net::HostIp Group = ZubNet::Framework::MulticastBase(SessionPort) + pb::fb::live::GroupOffset;

// Builds rigs and sends them through a writer, either into a stream the test supplies or to the
// group. Two of the tests send a copy into a DatagramSink and the rig itself to the group, then
// compare what the network delivered with what the sink kept.
class LivePacketLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        // A socket belongs to the network namespace it is opened in, so the session starts only
        // after the switch; a skip above returns before this line.
        ASSERT_TRUE(ZubNet::Get()->Initialize(SessionPort));
    }
    void TearDown() override { ZubNet::Get()->Shutdown(); }

    // Every record of `devices` devices changed, from device 1.
    static std::vector<DeviceFeedbackData> Rig(unsigned int devices, unsigned int params)
    {
        // The seed is fixed, so each run builds the same rig and the datagram counts asserted
        // below are repeatable.
        testsupport::FeedbackRecords records(9);
        std::vector<DeviceFeedbackData> rig(devices);
        for (unsigned int d = 0; d < devices; ++d) {
            rig[d].device = static_cast<std::uint16_t>(d + 1);
            for (unsigned int p = 0; p < params; ++p)
                rig[d].params.push_back(records.Record(records.Pick(5)));
            // The last number is inclusive: 4 parameters give 3. With params at 0 the unsigned
            // subtraction would wrap.
            rig[d].lastParam = params - 1;
        }
        return rig;
    }

    // Files the devices under type 1 and returns the number of datagrams. Emitting clears the
    // change flags in the caller's rig, so a rig sent once has nothing changed left to send; tests
    // that send twice copy it first.
    static int Send(std::vector<DeviceFeedbackData>& rig, qor::ostream& stream)
    {
        LivePacketStreamWriter writer;
        for (DeviceFeedbackData& d : rig)
            writer.AddDevice(1, d);
        int a = 0, b = 0, c = 0, n = 0;
        writer.Emit(stream, a, b, c, n);
        return n;
    }

    static void SendToGroup(std::vector<DeviceFeedbackData>& rig)
    {
        ZubNet::UdpStream stream;
        stream.SetAddress(Net::Address(Group, SessionPort));
        Send(rig, stream);
    }
};

TEST_F(LivePacketLanTest, TheMinimalDatagramReachesTheGroup)
{
    EXPECT_EQ(Net::Address(Group, SessionPort), Net::Address(0xEF19C802, SessionPort)) << "239.25.200.2";
    // The node joins before anything is sent, because a multicast datagram is not kept for sockets
    // that join later.
    testsupport::GroupSocket node(Group, SessionPort);
    DeviceFeedbackData device;
    device.device = 5;
    // The one record is a default one with no change flags, so it goes out as an absent slot and
    // not as a record.
    device.params.resize(1);
    std::vector<DeviceFeedbackData> rig{device};
    SendToGroup(rig);
    auto const got = node.Take(0xA002, 1, 2000);
    ASSERT_EQ(got.size(), 1u);
    // 2 bytes of type, 14 of sender, the format byte, the packet number and 5 bytes of packed
    // items.
    ASSERT_EQ(got[0].size(), 23u);
    EXPECT_EQ(Bytes(got[0].begin() + 18, got[0].end()), (Bytes{0x04, 0x0A, 0x00, 0x80, 0x08}));
    // The expected sender is streamed in the same way as the message header streams it, so the
    // comparison does not depend on the layout of the GUID in memory.
    testsupport::ByteStream sender;
    sender << ZubNet::GetGuid();
    EXPECT_EQ(Bytes(got[0].begin() + 2, got[0].begin() + 16), sender.Bytes());
}

// Another node receives the very datagrams the writer makes, in order, and
// reads from them every record that was sent.
TEST_F(LivePacketLanTest, AnotherNodeReadsEveryRecordSent)
{
    std::vector<DeviceFeedbackData> rig = Rig(120, 4);
    // The copy is taken while the change flags are still set; after the first send there would be
    // nothing left to compare.
    std::vector<DeviceFeedbackData> copy = rig;
    testsupport::DatagramSink sink;
    // Read before the sink's send, which uses up numbers too. If this is 10 and the sink gets 3
    // datagrams, those are 10 to 12 and the first one on the network is 13, modulo 256.
    std::uint8_t const first = pb::fb::LiveStreamOutState::M_packetId.load();
    Send(copy, sink);
    // At least three datagrams make the check of order and numbering mean something.
    ASSERT_GE(sink.Datagrams().size(), 3u);
    testsupport::GroupSocket node(Group, SessionPort);
    SendToGroup(rig);
    auto const got = node.Take(0xA002, sink.Datagrams().size(), 2000);
    ASSERT_EQ(got.size(), sink.Datagrams().size());
    std::size_t records = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        Bytes expected = sink.Datagrams()[i];
        // Each datagram has the next packet number, shared by every writer.
        EXPECT_EQ(got[i][17], std::uint8_t(first + sink.Datagrams().size() + i));
        // The packet number is the one byte in which the two sends may differ, so it is taken over
        // before the whole datagrams are compared.
        expected[17] = got[i][17];
        EXPECT_EQ(got[i], expected) << i;
        // The reader's input begins at the packet number, after the 17 bytes of type, sender and
        // format.
        testsupport::ByteStream in(Bytes(got[i].begin() + 17, got[i].end()));
        std::vector<pb::fb::ParamFeedbackDataHolder> out;
        EXPECT_TRUE(pb::fb::LivePacketStreamReader().DecodePacket(in, out));
        records += out.size();
    }
    // 120 devices with 4 changed records each.
    EXPECT_EQ(records, 480u);
}

// Empty fields between separators are kept, but a separator at the very end adds no part: a line
// with an empty last field yields one field fewer.
std::vector<std::string> Split(std::string const& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// tshark on the namespace's loopback: each datagram of the group, its UDP
// length the datagram and its 8-byte header, none above 1,472 bytes.
TEST_F(LivePacketLanTest, TsharkSeesTheDatagramsOnTheWire)
{
    constexpr char const* Tshark = "/usr/bin/tshark";
    if (::access(Tshark, X_OK) != 0)
        GTEST_SKIP() << "needs Debian's tshark (scripts/install-deps installs it)";
    testsupport::TempDir dir;
    std::string const errors = dir / "tshark.err";
    // The -l option flushes the output after each packet, so that lines can be counted while the
    // capture runs, and "/t" is tshark's own notation for a tab.
    testsupport::ChildProgram tshark(
        Tshark, {{"-l", "-i", "lo", "-f", "udp port " + std::to_string(SessionPort) + " and dst host 239.25.200.2",
                  "-T", "fields", "-E", "separator=/t", "-e", "ip.dst", "-e", "udp.length"},
                 {},
                 errors});
    // Datagrams sent before the capture is open would be missed, so the test waits for tshark to
    // say so on its error output.
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return testsupport::TempDir::ReadFile(errors).find("Capture started") != std::string::npos; }, 20000, 20))
        << testsupport::TempDir::ReadFile(errors);
    std::vector<DeviceFeedbackData> rig = Rig(150, 4);
    std::vector<DeviceFeedbackData> copy = rig;
    testsupport::DatagramSink sink;
    Send(copy, sink);
    SendToGroup(rig);
    std::size_t const count = sink.Datagrams().size();
    ASSERT_GE(count, 3u);
    EXPECT_TRUE(testsupport::Eventually([&] { return tshark.Lines().size() >= count; }, 30000, 20))
        << testsupport::TempDir::ReadFile(errors);
    // An interrupt lets tshark finish its capture and leave with status 0; the lines are read
    // again after that, so a surplus datagram shows as well.
    ASSERT_TRUE(tshark.Signal(SIGINT));
    EXPECT_EQ(tshark.AwaitExit(20s), 0) << testsupport::TempDir::ReadFile(errors);
    std::vector<testsupport::ChildProgram::Line> const lines = tshark.Lines();
    ASSERT_EQ(lines.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(lines[i].text);
        std::vector<std::string> const fields = Split(lines[i].text, '\t');
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(fields[0], "239.25.200.2");
        // A 23-byte datagram shows as 31. The limit below is 1,472 plus 8, which with a 20-byte IP
        // header fills an Ethernet frame's 1,500 bytes.
        EXPECT_EQ(fields[1], std::to_string(sink.Datagrams()[i].size() + 8));
        EXPECT_LE(std::stoul(fields[1]), 1480u);
    }
}

} // namespace
