// The "OSC" thread's cycle, stepped by the test: its period, the time of
// day, the limits per cycle, where output leaves from, and the TCP
// connections in both directions against real peers where Debian has them.

#include "playback/vantor/osc/osc_text_message.h"
#include "playback/vantor/osc/tests/OscCycleRig.h"
#include "playback/vantor/playbacks/pb_list_show_control.h"

#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/ScopedProductType.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using osctest::OscCycleRig;
using osctest::Pack;
using Strings = std::vector<std::string>;
using pb::OscController;

// A loopback socket to the port, as a raw client.
int CycleClient(Net::HostPort port, int type = SOCK_STREAM)
{
    int const fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// A TCP listener on loopback standing for a peer that takes the output.
struct TcpPeer {
    TcpPeer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~TcpPeer()
    {
        if (connection >= 0)
            ::close(connection);
        ::close(listener);
    }
    bool Accept()
    {
        pollfd look{listener, POLLIN, 0};
        if (::poll(&look, 1, 5000) != 1)
            return false;
        connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return connection >= 0;
    }
    int listener = -1;
    int connection = -1;
    Net::HostPort port = 0;
};

// What has arrived on a stream socket, once nothing more has for a moment.
std::string Drain(int fd)
{
    std::string got;
    for (int i = 0; i < 1000; ++i) {
        pollfd look{fd, POLLIN, 0};
        if (::poll(&look, 1, osctest::UdpPeer::SettleMs) != 1)
            break;
        char bytes[4096];
        ssize_t const n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n <= 0)
            break;
        got.append(bytes, static_cast<std::size_t>(n));
    }
    return got;
}

// SLIP frames into their packets' messages, decoded independently of the
// controller's own framing.
Strings SlipMessages(std::string const& stream)
{
    Strings messages;
    std::string frame;
    bool escaped = false;
    for (char const c : stream) {
        if (escaped) {
            frame += c == '\xDC' ? '\xC0' : c == '\xDD' ? '\xDB' : c;
            escaped = false;
        } else if (c == '\xDB') {
            escaped = true;
        } else if (c == '\xC0') {
            if (!frame.empty()) {
                oscpkt::PacketReader reader(frame.data(), frame.size());
                while (oscpkt::Message const* m = reader.popMessage())
                    if (m->address() != "/zub/status/time")
                        messages.push_back(osctest::Text(*m));
            }
            frame.clear();
        } else {
            frame += c;
        }
    }
    return messages;
}

constexpr char const* DumpProgram = "/usr/bin/oscdump";

// Whether an oscdump line, past its time stamp, ends in `text`; it ends a
// message without arguments with a blank.
bool Ends(std::string line, std::string const& text)
{
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line.ends_with(text);
}

bool Heard(testsupport::ChildProgram const& dump, std::string const& text)
{
    for (testsupport::ChildProgram::Line const& line : dump.Lines())
        if (Ends(line.text, text))
            return true;
    return false;
}

bool Await(testsupport::ChildProgram& dump, std::string const& text)
{
    return dump.AwaitLine([&](std::string const& line) { return Ends(line, text); }, std::chrono::seconds(10));
}

class OscCycleTest : public OscCycleRig {
protected:
    // oscdump on a free loopback port, and the controller started with its
    // output there.
    std::unique_ptr<testsupport::ChildProgram> DumpOutput()
    {
        Net::HostPort const port = osctest::FreeLoopbackPort();
        std::unique_ptr<testsupport::ChildProgram> dump(
            new testsupport::ChildProgram(DumpProgram, {{"-L", std::to_string(port)}, {}, ""}));
        StartWithOutput();
        Output(true, osctest::Loopback, port);
        return dump;
    }
    // Sends each cycle until oscdump, starting, has heard `text`.
    template <typename Send>
    bool SendUntilHeard(testsupport::ChildProgram const& dump, std::string const& text, Send const& send)
    {
        for (int i = 0; i < 200 && !Heard(dump, text); ++i) {
            send();
            if (!Step())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Heard(dump, text);
    }
    std::size_t Told(std::size_t n) const
    {
        return LogCount(Os::Log::Information, "There are now " + std::to_string(n) + " TCP/IP clients connected");
    }
    // Steps until `done` holds, at most `cycles` cycles.
    template <typename Done>
    bool StepUntil(Done const& done, int cycles = 200)
    {
        for (int i = 0; i < cycles && !done(); ++i) {
            if (!Step())
                return false;
            if (!done())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
};

// With everything off the cycles still run, 20 ms apart, and queue the time
// of day once a second, which they throw away unsent.
TEST_F(OscCycleTest, CyclesRunWithEverythingOff)
{
    ASSERT_TRUE(m_controller->Initialize());
    ASSERT_TRUE(Step(5));
    EXPECT_EQ(m_stepper.Periods(), (std::vector<unsigned int>(6, 20)));
    EXPECT_TRUE(m_controller->Queued().empty());
    EXPECT_EQ(Told(0), 1u) << "the first cycle tells the count";

    // On, the time goes out once a second, as local time.
    Output(true, osctest::Loopback, m_peer.Port());
    m_now += 1;
    ASSERT_TRUE(Step(3));
    m_now += 1;
    ASSERT_TRUE(Step(3));
    Strings times;
    for (osctest::Datagram const& d : m_peer.Take())
        times.insert(times.end(), d.messages.begin(), d.messages.end());
    EXPECT_EQ(times,
              (Strings{"/zub/status/time s" + LocalTime(Start + 1), "/zub/status/time s" + LocalTime(Start + 2)}));
    EXPECT_EQ(Told(0), 1u);
}

// A cycle that throws is logged and the next one runs.
TEST_F(OscCycleTest, ACycleThatThrowsIsLoggedAndTheNextRuns)
{
    StartWithOutput();
    m_throwOnce = true;
    ASSERT_TRUE(Step());
    EXPECT_EQ(LogCount(Os::Log::Error, "the clock stopped"), 1u);
    m_controller->SendScene(OscController::OSC_PLAYBACK_GO, 7);
    ASSERT_TRUE(Step());
    EXPECT_EQ(m_peer.Messages(), Strings{"/zub/playback/go/1/7"});
}

// At most 100 datagrams a cycle: a burst of 150 takes two.
TEST_F(OscCycleTest, ABurstOfDatagramsIsSpreadOverCycles)
{
    testsupport::ScopedProductType const product(Os::ProductZub4);
    ASSERT_TRUE(m_controller->Initialize());
    Net::HostPort const port = osctest::FreeLoopbackPort();
    Input(true, port);
    ASSERT_TRUE(m_controller->UdpInputOpen());
    m_app.ClearPosts();
    int const sender = CycleClient(port, SOCK_DGRAM);
    std::string const go = Pack("/zub/hardware/go/3/1");
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(::send(sender, go.data(), go.size(), 0), static_cast<ssize_t>(go.size()));
    ASSERT_TRUE(Step());
    EXPECT_EQ(Posts().size(), 100u);
    ASSERT_TRUE(Step());
    EXPECT_EQ(Posts().size(), 150u);
    ASSERT_TRUE(Step());
    EXPECT_EQ(Posts().size(), 150u);
    EXPECT_EQ(LinesStartingWith(Os::Log::Debug, "UDP: " + std::to_string(go.size()) + " bytes from 127.0.0.1:"), 150u);
    ::close(sender);
}

// Output leaves through the input socket while it is open, so peers see
// replies from the input port; otherwise through the output socket.
TEST_F(OscCycleTest, OutputLeavesFromTheInputPortWhenItIsOpen)
{
    StartWithOutput();
    Net::HostPort const port = osctest::FreeLoopbackPort();
    Input(true, port);
    m_controller->SendScene(OscController::OSC_PLAYBACK_GO, 7);
    ASSERT_TRUE(Step());
    std::vector<osctest::Datagram> sent = m_peer.Take();
    ASSERT_FALSE(sent.empty());
    for (osctest::Datagram const& d : sent)
        EXPECT_EQ(d.from, port);

    Input(false, port);
    m_controller->SendScene(OscController::OSC_PLAYBACK_GO, 7);
    ASSERT_TRUE(Step());
    sent = m_peer.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].from, port);
    EXPECT_NE(sent[0].from, 0);
}

// liblo's oscdump reads the output over UDP as the bundle it is.
TEST_F(OscCycleTest, OscdumpReadsTheStatus)
{
    if (::access(DumpProgram, X_OK) != 0)
        GTEST_SKIP() << "liblo-tools is not installed (scripts/install-deps installs it)";
    std::unique_ptr<testsupport::ChildProgram> const heard = DumpOutput();
    testsupport::ChildProgram& dump = *heard;
    ASSERT_EQ(dump.StartError(), "");
    ASSERT_TRUE(SendUntilHeard(dump, "/zub/playback/halt/1/7",
                               [&] { m_controller->SendScene(OscController::OSC_PLAYBACK_HALT, 7); }));
    m_now += 5;
    OscController::SendLED(pb::FpLedMessage(pb::FpLedMessage::Word(71, 0x1004, 1)));
    m_controller->HandleFaderXponderValue(14, 0x10000);
    ASSERT_TRUE(Step());
    EXPECT_TRUE(Await(dump, " /zub/status/led/go/3 f 1.000000"));
    EXPECT_TRUE(Await(dump, " /zub/hardware/fader/14 f 255.000000"));
    EXPECT_TRUE(Await(dump, " /zub/status/time s \"" + LocalTime(Start + 5) + "\""));
}

// A cuelist's announcements reach the controller through the playbacks'
// table; oscdump hears them with the list and cue in the address.
TEST_F(OscCycleTest, OscdumpHearsACuelistsAnnouncements)
{
    if (::access(DumpProgram, X_OK) != 0)
        GTEST_SKIP() << "liblo-tools is not installed (scripts/install-deps installs it)";
    std::unique_ptr<testsupport::ChildProgram> const heard = DumpOutput();
    testsupport::ChildProgram& dump = *heard;
    ASSERT_EQ(dump.StartError(), "");
    decimal const list(3, 0);
    ASSERT_TRUE(SendUntilHeard(dump, "/zub/playback/go/0/3.2.500000",
                               [&] { pb::SendListOsc(OscController::OSC_PLAYBACK_GO, list, decimal(2, 5000)); }));
    pb::SendListOsc(OscController::OSC_PLAYBACK_HALT, list, decimal::invalid);
    pb::SendListOsc(OscController::OSC_MSC_STANDBY_PLUS, std::nullopt, decimal(4, 0));
    ASSERT_TRUE(Step());
    EXPECT_TRUE(Await(dump, " /zub/playback/halt/0/3.0.000000"));
    EXPECT_TRUE(Await(dump, " /zub/msc/standby_plus/-1"));
}

// A scene's announcements carry its whole number after the scene mark 1.
TEST_F(OscCycleTest, OscdumpHearsAScenesAnnouncements)
{
    if (::access(DumpProgram, X_OK) != 0)
        GTEST_SKIP() << "liblo-tools is not installed (scripts/install-deps installs it)";
    std::unique_ptr<testsupport::ChildProgram> const heard = DumpOutput();
    testsupport::ChildProgram& dump = *heard;
    ASSERT_EQ(dump.StartError(), "");
    ASSERT_TRUE(SendUntilHeard(dump, "/zub/playback/go/1/12",
                               [&] { pb::SendSceneOsc(OscController::OSC_PLAYBACK_GO, decimal(12, 5000)); }));
    pb::SendSceneOsc(OscController::OSC_PLAYBACK_RELEASE, decimal(7, 0));
    ASSERT_TRUE(Step());
    EXPECT_TRUE(Await(dump, " /zub/playback/release/1/7"));
}

// A refused outgoing connect is started again 150 cycles later, not before.
TEST_F(OscCycleTest, ARefusedConnectIsRetriedEvery150Cycles)
{
    ASSERT_TRUE(m_controller->Initialize());
    Net::HostPort const closed = osctest::FreeLoopbackPort(SOCK_STREAM);
    auto const attempts = [&] {
        return LinesStartingWith(Os::Log::Information, "Start TCP/IP connect to 127.0.0.1:" + std::to_string(closed)) +
               LinesStartingWith(Os::Log::Error, "Can't connect to 127.0.0.1:" + std::to_string(closed));
    };
    Output(true, osctest::Loopback, closed, Lumadex::OscOptions::TCP_HDR);
    EXPECT_EQ(attempts(), 1u);
    ASSERT_TRUE(StepUntil([&] { return !m_controller->TcpOutActive(); }, 10));
    EXPECT_TRUE(LogCount(Os::Log::Error, "connection failed") == 1u ||
                LinesStartingWith(Os::Log::Error, "Can't connect to ") == 1u);
    EXPECT_EQ(m_controller->TcpClientCount(), 0u);
    // The counter started at the first cycle: the 151st re-initialises.
    ASSERT_TRUE(Step(150 - static_cast<int>(m_stepper.Periods().size() - 1)));
    EXPECT_EQ(attempts(), 1u);
    ASSERT_TRUE(Step());
    EXPECT_EQ(attempts(), 2u);
    EXPECT_EQ(Told(0), 1u) << "a connect under way is no client";
}

// The outgoing connection completes within the cycle, and it and an
// accepted client both get the output in SLIP frames; over UDP they get
// nothing.
TEST_F(OscCycleTest, TcpPeersGetTheOutputInTheProtocolsFraming)
{
    ASSERT_TRUE(m_controller->Initialize());
    Net::HostPort const port = osctest::FreeLoopbackPort(SOCK_STREAM);
    Input(true, port);
    TcpPeer peer;
    Output(true, osctest::Loopback, peer.port, Lumadex::OscOptions::TCP_SLIP);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(StepUntil(
        [&] { return LogCount(Os::Log::Information, "Connected to 127.0.0.1:" + std::to_string(peer.port)) == 1; },
        10));
    int const client = CycleClient(port);
    ASSERT_TRUE(StepUntil([&] { return m_controller->TcpClientCount() == 2; }, 10));
    EXPECT_EQ(LinesStartingWith(Os::Log::Information, "Accepted TCP connection from 127.0.0.1:"), 1u);
    EXPECT_EQ(Told(1), 1u);
    EXPECT_EQ(Told(2), 1u) << "accepted and counted in one cycle";
    Drain(peer.connection);
    Drain(client);

    m_controller->SendScene(OscController::OSC_PLAYBACK_GO, 7);
    ASSERT_TRUE(Step());
    EXPECT_EQ(SlipMessages(Drain(peer.connection)), Strings{"/zub/playback/go/1/7"});
    EXPECT_EQ(SlipMessages(Drain(client)), Strings{"/zub/playback/go/1/7"});

    // UDP output: the connections are dropped with the old output, and a
    // client that connects again gets nothing.
    Output(true, osctest::Loopback, m_peer.Port());
    EXPECT_EQ(m_controller->TcpClientCount(), 0u);
    ::close(client);
    int const again = CycleClient(port);
    ASSERT_TRUE(StepUntil([&] { return m_controller->TcpClientCount() == 1; }, 10));
    m_controller->SendScene(OscController::OSC_PLAYBACK_GO, 7);
    ASSERT_TRUE(Step());
    EXPECT_EQ(m_peer.Messages(), Strings{"/zub/playback/go/1/7"});
    EXPECT_EQ(Drain(again), "");
    ::close(again);
}

// liblo's oscdump as a TCP peer with its length framing.
TEST_F(OscCycleTest, OscdumpTakesTheOutputOverTcp)
{
    if (::access(DumpProgram, X_OK) != 0)
        GTEST_SKIP() << "liblo-tools is not installed (scripts/install-deps installs it)";
    Net::HostPort const port = osctest::FreeLoopbackPort(SOCK_STREAM);
    testsupport::ChildProgram dump(DumpProgram, {{"-L", "osc.tcp://:" + std::to_string(port)}, {}, ""});
    ASSERT_EQ(dump.StartError(), "");
    // Until it listens.
    bool listening = false;
    for (int i = 0; i < 200 && !listening; ++i) {
        int const probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        listening = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (!listening)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(listening);
    ASSERT_TRUE(m_controller->Initialize());
    Output(true, osctest::Loopback, port, Lumadex::OscOptions::TCP_HDR);
    ASSERT_TRUE(StepUntil([&] { return m_controller->TcpClientCount() == 1 && Told(1) == 1; }, 20));
    m_controller->SendCue(OscController::OSC_PLAYBACK_GO, 2, 5.0f);
    ASSERT_TRUE(Step());
    EXPECT_TRUE(Await(dump, " /zub/playback/go/0/2.5.000000"));
    EXPECT_TRUE(Await(dump, " /zub/status/time s \"" + LocalTime(Start) + "\""));
}

// TCP input through the cycles: a SLIP frame split over two cycles is
// dispatched once, an oversized header ends its connection, and a closed
// client is counted out.
TEST_F(OscCycleTest, TcpClientsAreReadEachCycle)
{
    testsupport::ScopedProductType const product(Os::ProductZub4);
    ASSERT_TRUE(m_controller->Initialize());
    Net::HostPort const port = osctest::FreeLoopbackPort(SOCK_STREAM);
    Input(true, port);
    int const client = CycleClient(port);
    ASSERT_TRUE(StepUntil([&] { return m_controller->TcpClientCount() == 1; }, 10));
    m_app.ClearPosts();
    std::string const go = Pack("/zub/hardware/go/3/1");
    std::string const slip = "\xC0" + go + "\xC0";
    ASSERT_EQ(::send(client, slip.data(), 9, MSG_NOSIGNAL), 9);
    ASSERT_TRUE(Step());
    EXPECT_TRUE(Posts().empty());
    ASSERT_EQ(::send(client, slip.data() + 9, slip.size() - 9, MSG_NOSIGNAL), static_cast<ssize_t>(slip.size() - 9));
    ASSERT_TRUE(Step());
    EXPECT_EQ(Posts(), (std::vector<testsupport::HostPost>{{93, 71, 0x1004, Self}}));
    EXPECT_EQ(LinesStartingWith(Os::Log::Debug,
                                "TCP/SLIP IN: " + std::to_string(go.size()) + " byte OSC message from 127.0.0.1:"),
              1u);

    int const oversized = CycleClient(port);
    ASSERT_TRUE(StepUntil([&] { return m_controller->TcpClientCount() == 2; }, 10));
    ASSERT_EQ(::send(oversized, "\xFF\xFF\xFF\xF0", 4, MSG_NOSIGNAL), 4);
    ASSERT_TRUE(StepUntil([&] { return m_controller->TcpClientCount() == 1; }, 10));
    EXPECT_EQ(LogCount(Os::Log::Error, "exceeded max packet size of 65535"), 1u);
    ::close(oversized);

    ::close(client);
    ASSERT_TRUE(StepUntil([&] { return m_controller->TcpClientCount() == 0; }, 10));
    EXPECT_GE(LogCount(Os::Log::Information, "Connection was closed"), 1u);
    EXPECT_EQ(Told(0), 1u) << "the first cycle counted the client already";
}

// Dispatch on the "OSC" thread, on its own clock, while the main loop sends
// LEDs, cues, faders and texts: nothing received is lost and the status
// keeps going out.
TEST_F(OscCycleTest, TheThreadDispatchesWhileTheMainLoopSendsStatus)
{
    testsupport::ScopedProductType const product(Os::ProductZub4);
    m_controller->SetCycleClock({[](unsigned int ms) { Os::Thread::Sleep(ms); }, [] { return std::time(nullptr); }});
    StartWithOutput();
    Net::HostPort const port = osctest::FreeLoopbackPort();
    Input(true, port);
    ASSERT_TRUE(m_controller->UdpInputOpen());
    m_app.ClearPosts();
    constexpr int Sends = 400;
    std::thread sender([&] {
        int const fd = CycleClient(port, SOCK_DGRAM);
        std::string const go = Pack("/zub/hardware/go/3/1");
        std::string const refresh = Pack("/zub/command/refreshall");
        for (int i = 0; i < Sends; ++i) {
            std::string const& packet = i % 10 == 9 ? refresh : go;
            ::send(fd, packet.data(), packet.size(), 0);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ::close(fd);
    });
    for (int i = 0; i < 800; ++i) {
        OscController::SendLED(pb::FpLedMessage(pb::FpLedMessage::Word(71, 0x1004, i % 4)));
        m_controller->SendCue(OscController::OSC_PLAYBACK_GO, 2, static_cast<float>(i % 7));
        m_controller->HandleFaderXponderValue(5, static_cast<std::uint32_t>(i * 37 % 0x10000));
        pb::OscTextMessage const chunk(pb::OscTextMessage::OSC_TEXT_COMMANDLINE, i % 20 ? "ab" : "");
        OscController::ProcessOscTxt(&chunk);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    sender.join();
    std::size_t const goes = Sends - Sends / 10;
    auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Posts().size() < goes && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // What the peer's buffer held of it.
    std::size_t const received = m_peer.Take().size();
    EXPECT_EQ(Posts().size(), goes);
    EXPECT_GT(received, 0u);
    EXPECT_EQ(LogCount(Os::Log::Information, "RECV: REFRESH ALL"), static_cast<std::size_t>(Sends / 10));
    m_stepper.Release();
    m_controller->Shutdown();
}

} // namespace
