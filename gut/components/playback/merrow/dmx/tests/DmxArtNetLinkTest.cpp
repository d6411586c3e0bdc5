// The engine's two Art-Net endpoints: opened by their first user and closed
// by their last, and the visualiser link's forwarding of autofocus commands.

#include "playback/merrow/dmx/DmxArtNetManager.h"

#include "playback/merrow/tests/EngineFixture.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pb::Dmx::ArtNetManager;
using pb::Dmx::AutofocusLimit;
using pb::Dmx::DmxVisualizerNetManager;
using testsupport::FixtureNetwork;
using testsupport::HexBytes;
using testsupport::PeerNamespace;

// The same steps run on both endpoints, since each keeps its own count of users. The second start
// adds a user to an open endpoint, and the endpoint closes when the count is back at 0.
TEST(DmxArtNetLinkTest, EndpointsStayOpenUntilTheirLastUserStops)
{
    // Start() needs this network's adapter. Without it the first start fails, as a later test
    // shows.
    FixtureNetwork network;
    network.Run([&](PeerNamespace&) {
        // The base reference serves for IsRunning(). Start, stop and count come in as callables,
        // so one lambda can check two different manager classes.
        auto check = [](ArtNet::Transceiver& link, auto start, auto stop, auto count) {
            EXPECT_TRUE(start());
            EXPECT_TRUE(start());
            EXPECT_EQ(count(), 2);
            stop();
            EXPECT_TRUE(link.IsRunning()) << "one user is left";
            stop();
            EXPECT_FALSE(link.IsRunning());
            // One stop more than there were starts. If it took the count below 0, the start that
            // follows would not count as the first user and might not open the endpoint.
            stop();
            EXPECT_EQ(count(), 0) << "an unbalanced stop takes the count no lower";
            EXPECT_TRUE(start());
            EXPECT_TRUE(link.IsRunning()) << "opened anew";
            stop();
            EXPECT_FALSE(link.IsRunning());
        };
        ArtNetManager& artNet = ArtNetManager::Get();
        check(
            artNet, [&] { return artNet.Start(); }, [&] { artNet.Stop(); }, [&] { return artNet.StartCount(); });
        DmxVisualizerNetManager& visualizer = DmxVisualizerNetManager::Get();
        check(
            visualizer, [&] { return visualizer.Start(); }, [&] { visualizer.Stop(); },
            [&] { return visualizer.StartCount(); });
        EXPECT_EQ(visualizer.GetPort(), VisualizerNet::Port);
    });
}

// A visualiser in the peer namespace: its command arrives as the signal on
// the listener thread, and its poll is answered by the base handling.
TEST(DmxArtNetLinkTest, AVisualisersCommandIsSignalledAndItsPollAnswered)
{
    FixtureNetwork network;
    network.Run([&](PeerNamespace& peer) {
        // Declared out here but opened inside peer.Run(). A socket stays in the network namespace
        // it was created in, so the test can go on using it as the peer's after Run() returns.
        Net::Socket visualiser;
        // The lambda reports failure as text and an empty string means success, which leaves the
        // assertion to the test body.
        ASSERT_EQ(peer.Run([&] {
            visualiser.Open(Net::Socket::Udp);
            return visualiser.Bind(Net::Address(Net::HostIp(FixtureNetwork::TheirIp), VisualizerNet::Port))
                       ? std::string()
                       : std::string("peer bind failed");
        }),
                  "");
        DmxVisualizerNetManager& link = DmxVisualizerNetManager::Get();
        // Guards senders: the slot appends on the listener's thread while this thread polls the
        // vector.
        qor::checked_mutex lock;
        std::vector<ArtNet::NodeAddress> senders;
        // A direct connection runs the slot at once on the emitting thread. A queued one would
        // wait for an event loop, and this test runs none.
        QObject::connect(
            &link, &DmxVisualizerNetManager::commandReceived, &link,
            [&](ArtNet::ArtCommand const&, ArtNet::NodeAddress const& from) {
                qor::checked_lock hold(lock);
                senders.push_back(from);
            },
            Qt::DirectConnection);
        ASSERT_TRUE(link.Start());
        Net::Address const ours(Net::HostIp(FixtureNetwork::OurIp), VisualizerNet::Port);
        // Four bytes that are skipped, then the message: 10 00 20, its checksum 4F and the closing
        // F7.
        std::vector<std::uint8_t> const data = HexBytes("01 02 03 04 10 00 20 4F F7");
        ArtNet::ArtCommand command;
        command.SetCommandData(data.data(), static_cast<std::uint32_t>(data.size()));
        command.SetCommandDataLength(static_cast<std::uint32_t>(data.size()));
        ASSERT_EQ(visualiser.SendTo(command.GetBuffer(), command.GetSize(), ours, 1000),
                  static_cast<int>(command.GetSize()));
        ArtNet::ArtPoll poll;
        // Asks for the answer to be sent to the poll's sender, where the visualiser's socket can
        // take it.
        poll.SetReplyUnicast(true);
        ASSERT_EQ(visualiser.SendTo(poll.GetBuffer(), poll.GetSize(), ours, 1000), static_cast<int>(poll.GetSize()));
        // The reply to the poll; the link's own start poll may come first.
        bool replied = false;
        // Other packets may come before the reply, so up to ten are looked at. A receive that
        // yields nothing ends the wait.
        for (int i = 0; i < 10 && !replied; ++i) {
            std::uint8_t buffer[1500];
            Net::Address from;
            int const n = visualiser.ReceiveFrom(buffer, sizeof buffer, from, 2000);
            if (n <= 0)
                break;
            // Art-Net sends its opcode low byte first, so 00 21 is 0x2100, the poll reply. The
            // length test comes first because the buffer is not initialised.
            replied = n >= 10 && buffer[8] == 0x00 && buffer[9] == 0x21;
        }
        EXPECT_TRUE(replied);
        // The reply arriving here says nothing about when the slot ran, so the signal gets a wait
        // of its own.
        EXPECT_TRUE(testsupport::Eventually(
            [&] {
                qor::checked_lock hold(lock);
                return !senders.empty();
            },
            2000, 10));
        link.Stop();
        // The link is a singleton that outlives this test, while the slot holds references to the
        // lock and the vector on this stack.
        QObject::disconnect(&link, &DmxVisualizerNetManager::commandReceived, &link, nullptr);
        qor::checked_lock hold(lock);
        // Exactly one entry: the poll was answered without being signalled as a command.
        EXPECT_EQ(senders, (std::vector<ArtNet::NodeAddress>{FixtureNetwork::TheirIp})) << "the command alone";
    });
}

TEST(DmxArtNetLinkTest, AFirstStartThatFailedIsTriedAgainByTheNextUser)
{
    // No fixture-network adapter: the start fails.
    ArtNetManager& artNet = ArtNetManager::Get();
    // A start that fails still counts its caller as a user, and that user owes a Stop(). This is
    // why two stops are needed below after one successful start.
    EXPECT_FALSE(artNet.Start());
    FixtureNetwork network;
    network.Run([&](PeerNamespace&) {
        EXPECT_TRUE(artNet.Start()) << "not reported as started while it is not";
        EXPECT_TRUE(artNet.IsRunning());
        // Takes the count from 2 to 1. The endpoint stays open for the user whose own start had
        // failed.
        artNet.Stop();
        EXPECT_TRUE(artNet.IsRunning());
        artNet.Stop();
        EXPECT_FALSE(artNet.IsRunning());
    });
}

// An ArtCommand whose Length field and Data are given; the Data bytes
// after the first four hold the autofocus message.
ArtNet::Message AutofocusCommand(std::uint16_t length, std::vector<std::uint8_t> const& data)
{
    // The size of the packet and its Length field are set apart from each other, so a case can
    // declare more or less than the packet holds.
    ArtNet::ArtCommand command;
    // With no data there is nothing to copy, and the data() of an empty vector may be null.
    if (!data.empty())
        command.SetCommandData(data.data(), static_cast<std::uint32_t>(data.size()));
    // The size follows the bytes really given, whatever the Length argument says.
    command.SetSize(ArtNet::ArtCommand::HeaderSize + static_cast<std::uint32_t>(data.size()));
    // Written into the packet by hand, high byte first: a length of 12 becomes 00 0C at bytes 14
    // and 15.
    command.GetBuffer()[14] = static_cast<std::uint8_t>(length >> 8);
    command.GetBuffer()[15] = static_cast<std::uint8_t>(length);
    return command;
}

TEST(DmxArtNetLinkTest, AutofocusCommandsBecomeOneLanRecordEach)
{
    struct Case {
        char const* name;
        std::uint16_t length;
        char const* data;
        char const* record; // after the type and the guid
    };
    // In the second case the message 01 00 02 41 42 43 gives the record 01 02, the length 00 00 00
    // 03 and the payload; the 00 between the first two is not carried over. A message that fails a
    // check still gives a record, 7F 7F with a length of 0.
    std::vector<Case> const cases{
        {"a message of no payload", 9, "01 02 03 04 10 00 20 4F F7", "10 20 00 00 00 00"},
        {"a payload of three", 12, "00 00 00 00 01 00 02 41 42 43 36 F7", "01 02 00 00 00 03 41 42 43"},
        {"a wrong checksum", 9, "01 02 03 04 10 00 20 4E F7", "7F 7F 00 00 00 00"},
        {"a Length of 0", 0, "01 02 03 04 10 00 20 4F F7", "7F 7F 00 00 00 00"},
        {"a Length of 3", 3, "01 02 03 04 10 00 20 4F F7", "7F 7F 00 00 00 00"},
        {"a Length of only the skipped bytes", 4, "01 02 03 04", "7F 7F 00 00 00 00"},
        {"a Length past the packet", 10, "01 02 03 04 10 00 20 4F F7", "7F 7F 00 00 00 00"},
    };
    // The guid expected in each record is taken from a header built here, since it is not a
    // constant the test could spell out.
    testsupport::ByteStream guid;
    guid << ZubNet::Message::Header(DmxVisualizerNetManager::AutofocusMessageType).GetSender();
    ASSERT_EQ(guid.Bytes().size(), 14u);
    for (Case const& c : cases) {
        testsupport::ByteStream out;
        DmxVisualizerNetManager::WriteAutofocus(out, AutofocusCommand(c.length, HexBytes(c.data)));
        std::vector<std::uint8_t> const& bytes = out.Bytes();
        // Fatal, because the iterators below step 16 bytes into the vector.
        ASSERT_GE(bytes.size(), 16u) << c.name;
        EXPECT_EQ(bytes[0], 0xA0) << c.name;
        EXPECT_EQ(bytes[1], 0x06) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 2, bytes.begin() + 16), guid.Bytes()) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 16, bytes.end()), HexBytes(c.record)) << c.name;
    }
    // A datagram cut inside the command's header carries no message either.
    ArtNet::Message cut(ArtNet::Message::OpCommand);
    // Twelve bytes end before the Length field at bytes 14 and 15, so the size has to be checked
    // before that field is read.
    cut.SetSize(12);
    testsupport::ByteStream out;
    DmxVisualizerNetManager::WriteAutofocus(out, cut);
    EXPECT_EQ(std::vector<std::uint8_t>(out.Bytes().begin() + 16, out.Bytes().end()), HexBytes("7F 7F 00 00 00 00"));
}

TEST(DmxArtNetLinkTest, OnlyCommandsAreSignalledAndForwarded)
{
    DmxVisualizerNetManager& link = DmxVisualizerNetManager::Get();
    std::vector<ArtNet::NodeAddress> commands;
    std::vector<std::uint16_t> lengths;
    // Process() is called on this thread and the connection is direct, so the vectors are filled
    // when each call returns and need no lock. The endpoint need not be open for this.
    QObject::connect(
        &link, &DmxVisualizerNetManager::commandReceived, &link,
        [&](ArtNet::ArtCommand const& command, ArtNet::NodeAddress const& from) {
            commands.push_back(from);
            lengths.push_back(command.GetCommandDataLength());
        },
        Qt::DirectConnection);
    ArtNet::ArtDmx dmx;
    dmx.SetUniverse(ArtNet::UniverseAddress(0, 1));
    dmx.SetDmxDataLength(2);
    link.Process(dmx, 0x0A000005);
    link.Process(ArtNet::ArtPoll(), 0x0A000005);
    link.Process(AutofocusCommand(9, HexBytes("01 02 03 04 10 00 20 4F F7")), 0x0A000007);
    // An empty command with a Length of 0 is still signalled: the signal depends on the opcode,
    // not on a usable message.
    link.Process(AutofocusCommand(0, {}), 0x0A000008);
    QObject::disconnect(&link, &DmxVisualizerNetManager::commandReceived, &link, nullptr);
    EXPECT_EQ(commands, (std::vector<ArtNet::NodeAddress>{0x0A000007, 0x0A000008}));
    EXPECT_EQ(lengths, (std::vector<std::uint16_t>{9, 0}));
}

TEST(DmxArtNetLinkTest, AFloodFromOneSenderIsCutAtTheLimit)
{
    using Verdict = AutofocusLimit::Verdict;
    AutofocusLimit limit;
    constexpr ArtNet::NodeAddress flooder = 0x0A000001, other = 0x0A000002;
    int forwarded = 0, warned = 0, dropped = 0;
    // 200 commands in 400 ms from one sender, one in four from another.
    for (std::uint32_t i = 0; i < 200; ++i) {
        Verdict const v = limit.Take(flooder, Os::TimeMs(1000 + i * 2));
        forwarded += v == Verdict::Forward;
        warned += v == Verdict::DropAndWarn;
        dropped += v != Verdict::Forward;
        // This gives the other sender 50 commands, just its own full allowance, so none may be
        // dropped. A count shared by the senders would fail here.
        if (i % 4 == 0) {
            EXPECT_EQ(limit.Take(other, Os::TimeMs(1000 + i * 2)), Verdict::Forward) << "other senders go on";
        }
    }
    EXPECT_EQ(forwarded, 50);
    EXPECT_EQ(dropped, 150);
    EXPECT_EQ(warned, 1) << "one line for the window";
    // 999 ms after the window began at 1000 it is still closed, and its one warning has been
    // given.
    EXPECT_EQ(limit.Take(flooder, Os::TimeMs(1999)), Verdict::Drop);
    // The window reopens when a full 1000 ms have passed since its first command.
    EXPECT_EQ(limit.Take(flooder, Os::TimeMs(2000)), Verdict::Forward) << "a new second";
    // More senders than the table holds: the stalest gives way, and every
    // one still gets its first command through.
    for (std::uint32_t s = 0; s < 3 * AutofocusLimit::Senders; ++s)
        EXPECT_EQ(limit.Take(0x0B000000 + s, Os::TimeMs(3000 + s)), Verdict::Forward) << s;
    // Across the clock's wrap.
    AutofocusLimit wrapping;
    // Uses up the allowance 256 ms before the 32-bit clock wraps.
    for (int i = 0; i < 50; ++i)
        wrapping.Take(flooder, Os::TimeMs(0xFFFFFF00u));
    // 240 ms later, still in the window. Either drop verdict will do, as this is the first command
    // over the limit.
    EXPECT_NE(wrapping.Take(flooder, Os::TimeMs(0xFFFFFFF0u)), Verdict::Forward);
    // Unsigned subtraction across the wrap gives 0x400, or 1024 ms, so a new window opens.
    // Comparing the raw times would make this one look older.
    EXPECT_EQ(wrapping.Take(flooder, Os::TimeMs(0x00000300u)), Verdict::Forward);
}

// On a LAN of this test's own: a flood of commands from one visualiser
// reaches the autofocus group as 50 datagrams in the second, whole.
TEST(DmxArtNetLinkTest, ForwardedCommandsReachTheAutofocusGroupWithinTheLimit)
{
    // The LAN framework and its multicast traffic stay inside this namespace. Where the system
    // does not permit one, the test is skipped, not failed.
    if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
        GTEST_SKIP() << "needs a network namespace of its own: " << error;
    constexpr std::uint16_t lanPort = 6650;
    testsupport::TestApplication app{L"autofocus", 0, nullptr, OB};
    app.SetNodeIndex(1);
    ASSERT_TRUE(ZubNet::Get()->Initialize(lanPort));
    // Down before the application goes, however the test ends.
    struct Lan {
        // Declared after the application, so it is destroyed before it, also when an assertion
        // leaves the test early.
        ~Lan() { ZubNet::Get()->Shutdown(); }
    } const lan;
    Net::Socket group(Net::Socket::Udp);
    // The socket binds the port that the framework was initialised with, so the address has to be
    // shareable.
    ASSERT_TRUE(group.SetAddressReuse(true));
    // Linux by default also delivers groups that other sockets on the host have joined. With that
    // off, the count below covers this group alone.
    ASSERT_TRUE(group.SetMulticastAll(false)) << "only the autofocus group";
    ASSERT_TRUE(group.Bind(Net::HostPort(lanPort)));
    // Joined on the loopback interface, 127.0.0.1.
    ASSERT_TRUE(group.JoinMulticastGroup(ZubNet::Framework::MulticastBase(lanPort) + 6, 0x7F000001));
    // The clocks are not moved on after this, so the 80 commands below share one window.
    merrowtest::EngineClocks clocks{1000, 50000};
    ArtNet::Message const command = AutofocusCommand(12, HexBytes("00 00 00 00 01 00 02 41 42 43 36 F7"));
    for (int i = 0; i < 80; ++i)
        DmxVisualizerNetManager::Get().Process(command, 0x0A000007);
    int received = 0;
    // The bound lies above the 80 commands sent, so a limit that let too many through would show
    // up in the count.
    for (int i = 0; i < 100; ++i) {
        std::uint8_t buffer[1500];
        Net::Address from;
        int const n = group.ReceiveFrom(buffer, sizeof buffer, from, 300);
        if (n <= 0)
            break;
        ++received;
        // 16 bytes of type and guid, then 2 of command, 4 of length and 3 of payload. Each
        // datagram holds one whole record.
        ASSERT_EQ(n, 16 + 9);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer + 16, buffer + n), HexBytes("01 02 00 00 00 03 41 42 43"));
    }
    EXPECT_EQ(received, 50);
}

} // namespace
