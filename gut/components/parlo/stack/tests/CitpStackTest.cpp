// Discovery, connections, the greeting, announcement and removal, against
// the fake media server on the fixture network.

#include "testsupport/parlo/CitpStackRig.h"

#include "parlo/messages/citp_msex_requests.h"
#include "testsupport/parlo/CitpTshark.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/TempDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

using namespace testsupport::citp;
using testsupport::FixtureNetwork;
using testsupport::PeerNamespace;
using testsupport::citp::MessageBuilder;

// What the console must greet a server with, in this order.
std::vector<QByteArray> Greeting()
{
    // CInf carries a count of 3 followed by that many 16-bit versions, so a version added there
    // needs the count raised as well. The messages are compared byte for byte, in this order.
    return {MessageBuilder("PINF").Code("PNam").Latin1("ZubCitpLayer").Bytes(),
            MessageBuilder::Msex(2, "CInf").U8(3).U16(0x0100).U16(0x0101).U16(0x0102).Bytes(),
            MessageBuilder("FPTC").Code("SPtc").U32(0).U16(0).Bytes()};
}

// Only the port and the type vary between callers; the name "Fake" and the state "Running" are
// fixed. The name turns up again in the stack's log lines.
QByteArray Ploc(unsigned short port, char const* type)
{
    return MessageBuilder("PINF").Code("PLoc").U16(port).Latin1(type).Latin1("Fake").Latin1("Running").Bytes();
}

// A datagram to the discovery port over loopback, which is not the fixture
// network.
bool SendOnLoopback(QByteArray const& bytes)
{
    // A plain socket of the test's own is used, since the fake sends from the fixture network and
    // could not produce this source address.
    int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(citp_stack::Port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // True only if the datagram was taken whole. That says nothing about whether the stack has
    // read it.
    bool const sent = ::sendto(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), 0,
                               reinterpret_cast<sockaddr const*>(&to), sizeof to) == bytes.size();
    ::close(fd);
    return sent;
}

// Counts by the listening port, so that connections to the fake's other listeners do not blur the
// result.
std::size_t AcceptedOn(FakeMediaServer const& fake, unsigned short port)
{
    std::vector<QVariantMap> const accepted = fake.Events("accepted");
    return static_cast<std::size_t>(std::count_if(accepted.begin(), accepted.end(),
                                                  [&](QVariantMap const& e) { return e["port"].toUInt() == port; }));
}

TEST(CitpStackTest, AMediaServerOnTheFixtureNetworkGetsOneConnectionAndTheGreeting)
{
    WithRig(FastTiming(), [&](Rig& rig) {
        unsigned short const port = rig.fake.Listen();
        // The second listener serves as a marker: its connection shows how far the stack has read.
        unsigned short const later = rig.fake.Listen();
        ASSERT_NE(port, 0);
        ASSERT_NE(later, 0);

        // None of these names a server to connect to.
        ASSERT_TRUE(SendOnLoopback(Ploc(port, "MediaServer")));
        // Port 0 offers nothing to connect to, and the next PLoc has its type in lower case, which
        // does not match "MediaServer".
        ASSERT_TRUE(rig.fake.Ploc(0));
        ASSERT_TRUE(rig.fake.Ploc(port, {{"type", "mediaserver"}}));

        std::size_t const from = rig.fake.Lines();
        // Five announcements a second apart, so that some arrive while the connection is being
        // opened and others when it is long established. None after the first may open another.
        ASSERT_TRUE(rig.fake.Ploc(port, {{"count", 5}, {"interval", 1.0}}));
        ASSERT_TRUE(rig.fake.Await(
            from, [](QVariantMap const& e) { return e["event"] == "ploc-sent" && e["remaining"].toInt() == 0; }, 20s));
        // Datagrams are read in order: once a later server is connected, the
        // stack has read every PLoc before.
        ASSERT_NE(rig.Connect(later), 0);

        EXPECT_EQ(AcceptedOn(rig.fake, port), 1u);
        // One attempt for each of the two real servers. An attempt for any of the three refused
        // PLocs would raise the count even if it never got as far as being accepted.
        EXPECT_EQ(rig.LinesStartingWith("start connect to ").size(), 2u);
        std::vector<QVariantMap> const accepted = rig.fake.Events("accepted");
        ASSERT_FALSE(accepted.empty());
        // The first connection the fake accepted is the announced port's, as the later server was
        // not announced until afterwards.
        EXPECT_EQ(accepted[0]["port"].toUInt(), port);
        EXPECT_EQ(accepted[0]["peer"].toString(), "10.60.0.1");
        std::vector<QVariantMap> const messages = rig.fake.Messages(accepted[0]["conn"].toInt());
        std::vector<QByteArray> const greeting = Greeting();
        ASSERT_EQ(messages.size(), greeting.size());
        for (std::size_t i = 0; i < greeting.size(); ++i)
            EXPECT_EQ(QByteArray::fromHex(messages[i]["hex"].toByteArray()), greeting[i]) << i;
        // The datagram from loopback was received and turned away by its interface, not simply
        // lost.
        EXPECT_EQ(rig.Lines(Os::Log::Debug, "datagram from 127.0.0.1 on another interface ignored"), 1u);
    });
}

TEST(CitpStackTest, TheConsoleAnnouncesItselfEveryTick)
{
    WithRig(FastTiming(), [&](Rig& rig) {
        std::size_t const from = rig.fake.Lines();
        // The fake listens on the server's interface, so what it hears has really crossed the
        // fixture network.
        ASSERT_TRUE(rig.fake.Do({{"op", "hear"}, {"interface", ServerIp}}));
        auto heard = [&](QVariantMap const& e) { return e["event"] == "heard"; };
        auto const first = rig.fake.Await(from, heard, 5s);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->value("sender").toString(), "10.60.0.1");
        // The console announces port 0, the value that the stack itself does not connect to in a
        // server's PLoc.
        EXPECT_EQ(QByteArray::fromHex(first->value("hex").toByteArray()), MessageBuilder("PINF")
                                                                              .Code("PLoc")
                                                                              .U16(0)
                                                                              .Latin1("LightingConsole")
                                                                              .Latin1("Zub 4")
                                                                              .Latin1("Running")
                                                                              .Bytes());
        // One announcement could come from the start alone; three show that it is repeated.
        EXPECT_TRUE(testsupport::Eventually([&] { return rig.fake.Events("heard").size() >= 3; }, 5000, 10));
    });
}

TEST(CitpStackTest, WiresharkReadsTheGreetingAsCitp)
{
    // Asked before the rig is built, so a machine without the tool skips the test without starting
    // a stack.
    std::string const missing = testsupport::citp::TsharkMissing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    std::vector<testsupport::CapturedDatagram> datagrams;
    WithRig(FastTiming(), [&](Rig& rig) {
        int const connection = rig.Connect(rig.fake.Listen());
        ASSERT_NE(connection, 0);
        for (QVariantMap const& message : rig.fake.Messages(connection))
            datagrams.push_back(testsupport::citp::CitpDatagram(QByteArray::fromHex(message["hex"].toByteArray())));
    });
    // An assertion that fails inside the lambda leaves only the lambda. Without messages there is
    // nothing to capture, and the counts below would add misleading failures.
    if (datagrams.empty())
        return;
    // Once the stack and the fake are gone.
    testsupport::TempDir const dir;
    std::string const pcap = dir.WriteFile("greeting.pcap", testsupport::UdpCapture(datagrams));
    // Each message was put into a datagram of its own, so the three greeting messages must be
    // recognised in three frames.
    EXPECT_EQ(testsupport::citp::CitpFrames(pcap, "citp"), 3);
    // A frame can count as CITP and still be flagged: this filter matches malformed packets and
    // expert notes from warning upwards.
    EXPECT_EQ(testsupport::citp::CitpFrames(pcap, "_ws.malformed || _ws.expert.severity >= \"warning\""), 0);
}

TEST(CitpStackTest, TwoPortsOfOneAddressAreTwoServers)
{
    WithRig(FastTiming(), [&](Rig& rig) {
        unsigned short const one = rig.fake.Listen();
        unsigned short const two = rig.fake.Listen();
        // Both servers have the same name and address, so the port is all that tells their records
        // apart.
        ASSERT_NE(rig.Announce(one, "Srv"), 0);
        ASSERT_NE(rig.Announce(two, "Srv"), 0);
        std::vector<QString> expected{Key(one), Key(two)};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rig.stack.getServers(), expected);
        EXPECT_EQ(rig.stack.getNumNotified(), 2);
    });
}

TEST(CitpStackTest, AServerIsAnnouncedByItsFirstAcceptableServerInformation)
{
    WithRig(FastTiming(), [&](Rig& rig) {
        unsigned short const port = rig.fake.Listen();
        // Connect goes as far as the greeting, without the server information that would announce
        // the server.
        int const connection = rig.Connect(port, QStringLiteral("Stage"));
        ASSERT_NE(connection, 0);
        QString const key = Key(port);
        CITP::Msg_MSEX_SINF sinf;
        CITP::Msg_PEER_PLOC ploc;
        // The connection is open, but until an SInf is accepted its record is hidden from every
        // query below.
        EXPECT_FALSE(rig.stack.getServerInfo(key, &sinf, &ploc));
        EXPECT_EQ(rig.stack.getNumNotified(), 0);

        // Neither a server of this product below MSEX 1.2 nor an SInf that
        // cannot be read announces anything.
        ASSERT_TRUE(rig.fake.Do({{"op", "sinf"}, {"conn", connection}, {"minor", 1}, {"product", "HippoEngineHost"}}));
        // This SInf ends after the product name, so it is refused as unreadable and not for its
        // version.
        ASSERT_TRUE(rig.fake.Send(connection, MessageBuilder::Msex(0, "SInf", 2).Ucs2(u"Other").Bytes()));
        // Both messages must have been read before their lack of effect means anything.
        ASSERT_TRUE(rig.Sync(connection));
        EXPECT_EQ(rig.recorded.Count("serverUp"), 0u);
        EXPECT_TRUE(rig.stack.getServers().empty());
        // Null is accepted for either output, which lets a caller just ask whether the server is
        // known.
        EXPECT_FALSE(rig.stack.getServerInfo(key, nullptr, nullptr));

        ASSERT_TRUE(rig.fake.Do({{"op", "sinf"}, {"conn", connection}, {"minor", 2}, {"product", "HippoEngineHost"}}));
        ASSERT_TRUE(rig.recorded.Await("serverUp", 1));
        // The name in the line is the one from the PLoc, not the product name from the SInf.
        EXPECT_EQ(rig.Lines(Os::Log::Information, "added " + key.toStdString() + " Stage (total=1)"), 1u);
        ASSERT_TRUE(rig.stack.getServerInfo(key, &sinf, &ploc));
        EXPECT_EQ(sinf.GetProductName(), "HippoEngineHost");
        EXPECT_EQ(sinf.GetHighestMsexVersion(), 2);
        EXPECT_EQ(ploc.GetName(), "Stage");
        EXPECT_EQ(rig.stack.getNumNotified(), 1);

        // A later one changes nothing.
        ASSERT_TRUE(rig.fake.Do({{"op", "sinf"}, {"conn", connection}, {"minor", 2}, {"product", "Other"}}));
        ASSERT_TRUE(rig.Sync(connection));
        EXPECT_EQ(rig.recorded.Count("serverUp"), 1u);
        // The stored information is still the first one's: the second SInf, though acceptable,
        // neither signals nor replaces it.
        ASSERT_TRUE(rig.stack.getServerInfo(key, &sinf, nullptr));
        EXPECT_EQ(sinf.GetProductName(), "HippoEngineHost");
    });
}

TEST(CitpStackTest, SwitchingOffRemovesEveryServerInKeyOrder)
{
    WithRig(FastTiming(), [&](Rig& rig) {
        std::vector<QString> keys;
        for (int i = 0; i < 3; ++i) {
            unsigned short const port = rig.fake.Listen();
            ASSERT_NE(rig.Announce(port, "Srv"), 0);
            keys.push_back(Key(port));
        }
        // Listeners can get their ports in any order, while the removals below are expected in the
        // order of the key text.
        std::sort(keys.begin(), keys.end());
        // The rig has already switched the stack on, so this repeated call must leave the count of
        // its line at 1.
        rig.stack.setEnabled(true);
        EXPECT_EQ(rig.Lines(Os::Log::Information, "CITP processing now enabled"), 1u);

        rig.stack.setEnabled(false);
        ASSERT_TRUE(rig.recorded.Await("serverDown", 3));
        std::vector<std::string> const removed = rig.LinesStartingWith("removed ");
        ASSERT_EQ(removed.size(), 3u);
        // The total is what remains after each removal, so three servers give 2, 1 and 0.
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(removed[i], "removed " + keys[i].toStdString() + " Fake (total=" + std::to_string(2 - i) + ")");
        std::vector<SignalRecorder::Signal> downs;
        // The recorder also holds the signals from the servers coming up, which are filtered out
        // before the order is compared.
        for (SignalRecorder::Signal const& s : rig.recorded.Signals())
            if (s.name == "serverDown")
                downs.push_back(s);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(downs[i].key, keys[i]);
        EXPECT_TRUE(rig.stack.getServers().empty());
        EXPECT_EQ(rig.stack.getNumNotified(), 0);
        // The fake sees its connections close some time after the signals, so this is waited for.
        EXPECT_TRUE(testsupport::Eventually([&] { return rig.fake.Events("closed").size() == 3; }, 10000));

        // The sender's failures, each with its text.
        struct Failure {
            char const* what;
            std::unique_ptr<CITP::Msg_Header> message;
            char const* text;
        };
        // All three are sent to a server that has just been removed, yet the last two report their
        // own fault. The message's type and validity are therefore checked before the server is
        // looked up; in the other order each would say "server not found".
        Failure const failures[] = {
            {"no record",
             std::make_unique<CITP::Msg_MSEX_GELI>(2, 1, QStringLiteral("0,0,0,0"), std::vector<unsigned char>{}),
             "sendMsg failed: server not found"},
            {"a reply's class",
             std::make_unique<CITP::Msg_PEER_PLOC>(QStringLiteral("MediaServer"), QString(), QString(), 1),
             "sendMsg failed: cannot send this message type"},
            {"an invalid request",
             std::make_unique<CITP::Msg_MSEX_GETH>(1, 1, QStringLiteral("1"), 48, 64, QStringLiteral("JPEG"),
                                                   std::vector<unsigned char>{1}),
             "sendMsg failed: message err"},
        };
        for (Failure const& f : failures) {
            EXPECT_FALSE(rig.stack.sendMsg(keys[0], *f.message)) << f.what;
            EXPECT_EQ(rig.Lines(Os::Log::Error, f.text), 1u) << f.what;
        }
    });
}

TEST(CitpStackTest, AConnectionWithoutServerInformationIsClosedAndTriedAgain)
{
    citp_stack::Timing timing = FastTiming();
    // Shortened so that the test need not wait out the normal time, but long enough to measure
    // against.
    timing.serverInfoTimeoutMs = 700;
    WithRig(timing, [&](Rig& rig) {
        unsigned short const port = rig.fake.Listen();
        // Noted before Connect, because the PLoc whose time is needed is sent inside it.
        std::size_t const from = rig.fake.Lines();
        int const connection = rig.Connect(port);
        ASSERT_NE(connection, 0);
        // The PLoc went before the connection could open.
        auto const sent = rig.fake.Await(
            from, [&](QVariantMap const& e) { return e["event"] == "ploc-sent"; }, 1s);
        auto const closed = rig.fake.Await(
            from, [&](QVariantMap const& e) { return e["event"] == "closed" && e["conn"] == connection; }, 10s);
        ASSERT_TRUE(sent && closed);
        // Measured from the PLoc, so it includes the time to connect and can only be longer than
        // the wait itself. At least 0.7 s shows the wait was not cut short; the limit of 5 s
        // leaves room for a slow machine.
        double const open = closed->value("time").toDouble() - sent->value("time").toDouble();
        EXPECT_GE(open, 0.7);
        EXPECT_LT(open, 5.0);
        EXPECT_EQ(rig.Lines(Os::Log::Warning, "no valid SInf from " + Key(port).toStdString() + " within 700 ms"), 1u);
        // A server that was never announced is not reported as gone either.
        EXPECT_EQ(rig.recorded.Count("serverDown"), 0u);
        // The closed record must be gone as well: while it stood, a new PLoc for the same key
        // would be ignored.
        EXPECT_NE(rig.Connect(port), 0);
    });
}

TEST(CitpStackTest, AServerThatNeverAnswersTheConnectionIsClosedAndTriedAgain)
{
    citp_stack::Timing timing = FastTiming();
    timing.connectTimeoutMs = 700;
    WithRig(timing, [&](Rig& rig) {
        // No host has the address, so the connection neither opens nor fails
        // before the stack gives up on it.
        QVariantMap const spoof{{"op", "spoof"},
                                {"from", "10.60.0.77"},
                                {"to", "10.60.0.1"},
                                {"hex", QString::fromLatin1(Ploc(6000, "MediaServer").toHex())}};
        // The PLoc has a made-up source address, and the stack connects to the address a PLoc came
        // from together with the port it names, here 6000.
        ASSERT_TRUE(rig.fake.Do(spoof));
        std::string const warning = "no connection to 10.60.0.77:6000 within 700 ms";
        ASSERT_TRUE(testsupport::Eventually([&] { return rig.Lines(Os::Log::Warning, warning) == 1; }, 10000, 10));
        // Sent again only once the warning is there; a PLoc arriving during the first attempt
        // would not start a second.
        ASSERT_TRUE(rig.fake.Do(spoof));
        EXPECT_TRUE(testsupport::Eventually(
            [&] { return rig.Lines(Os::Log::Debug, "start connect to 10.60.0.77 port 6000") == 2; }, 10000, 10));
        EXPECT_EQ(rig.recorded.Count("serverDown"), 0u);
    });
}

TEST(CitpStackTest, TheTableHoldsSixtyFourServers)
{
    WithRig(FastTiming(), [&](Rig& rig) {
        std::vector<unsigned short> ports;
        // The bound is inclusive, so there is one listener more than the table holds: 65 for 64
        // places.
        for (int i = 0; i <= citp_stack::MaxServers; ++i)
            ports.push_back(rig.fake.Listen());
        // PLocs are read in the order sent, so it is the last port that finds the table full.
        for (unsigned short port : ports)
            ASSERT_TRUE(rig.fake.Ploc(port));
        std::string const warning = "server table full at 64 servers: " + Key(ports.back()).toStdString() + " left out";
        ASSERT_TRUE(testsupport::Eventually([&] { return rig.Lines(Os::Log::Warning, warning) == 1; }, 20000));
        // Places are taken when an attempt starts, but the connections open in their own time, so
        // all 64 are waited for before the last port is checked.
        EXPECT_TRUE(testsupport::Eventually(
            [&] { return rig.fake.Events("accepted").size() == std::size_t(citp_stack::MaxServers); }, 20000));
        EXPECT_EQ(AcceptedOn(rig.fake, ports.back()), 0u);
        // The server left out was not even tried, which a missing accept alone would not prove.
        EXPECT_EQ(rig.LinesStartingWith("start connect to ").size(), std::size_t(citp_stack::MaxServers));
    });
}

TEST(CitpStackTest, AChangedAdapterAddressRebindsDiscoveryWithinATick)
{
    FixtureNetwork network;
    network.Run([&](PeerNamespace& peer) {
        // The default timing is used here, because the time limit below depends on the real tick.
        Rig rig(peer, citp_stack::Timing());
        ASSERT_TRUE(rig.Ready());
        unsigned short const port = rig.fake.Listen();
        ASSERT_NE(rig.Connect(port), 0);
        ASSERT_EQ(rig.Lines(Os::Log::Information, "Binding to address 10.60.0.1:4809"), 1u);

        // The address is changed both on the interface and in the configuration file under the
        // fixture's root, so the two agree whichever is read.
        ASSERT_EQ(testsupport::SetInterfaceAddress(FixtureNetwork::Ours, "10.60.0.3", "255.255.255.0"), "");
        network.Root().WriteFile("etc/network/interfaces", "iface fix0 inet static\n"
                                                           "  address 10.60.0.3\n"
                                                           "  netmask 255.255.255.0\n");
        auto const changed = std::chrono::steady_clock::now();
        // The monitor reads the adapter once a second, the tick comes every two.
        ASSERT_TRUE(testsupport::Eventually(
            [&] { return rig.Lines(Os::Log::Information, "Binding to address 10.60.0.3:4809") == 1; }, 10000, 20));
        // At worst one second until the monitor looks and two more until the tick, so 3 s, with
        // 1.5 s to spare.
        EXPECT_LT(std::chrono::steady_clock::now() - changed, 4500ms);
        EXPECT_EQ(rig.Lines(Os::Log::Information, "Network adapter change detected"), 1u);
        // A PLoc sent before the new socket has joined the group is lost.
        ASSERT_TRUE(testsupport::Eventually([&] { return rig.Lines(Os::Log::Information, "UDP socket started ") == 2; },
                                            5000, 10));
        // The reset ended the old record (whose close cannot reach the fake
        // from an address that is gone), so the server's next PLoc connects
        // anew, from the new address.
        std::size_t const from = rig.fake.Lines();
        ASSERT_NE(rig.Connect(port), 0);
        auto const accepted = rig.fake.Await(
            from, [](QVariantMap const& e) { return e["event"] == "accepted"; }, 1s);
        ASSERT_TRUE(accepted);
        EXPECT_EQ(accepted->value("peer").toString(), "10.60.0.3");
    });
}

} // namespace
