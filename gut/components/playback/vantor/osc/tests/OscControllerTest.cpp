/*
 * Drives the controller through real loopback sockets and its own running thread. A test edits the
 * console's OSC options, which opens, moves or closes the sockets before the edit returns, then
 * checks accessors, log line counts and the posts that reach the host. State and log checks follow
 * a settings change directly, while traffic handled by the thread is awaited with a time limit.
 * Log counts matter as much as state here: they show that something happened once, or did not
 * happen again.
 */
#include "playback/vantor/osc/tests/OscRig.h"

#include "system/qorlib/exception.h"
#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/ScopedProductType.h"
#include "zubnet/framework/zubnet.h"

#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using osctest::Pack;
using testsupport::HostPost;

constexpr Net::HostIp Loopback = 0x7F000001;

// Adds settings changes and bounded waiting to the rig, which owns the controller under test. The
// controller is not started here, so each test that needs the thread calls Initialize itself.
class OscControllerTest : public osctest::OscRig {
protected:
    OscControllerTest()
    {
        // The input binds to the current adapter's address, so an adapter has to be chosen before
        // a test turns the input on.
        ZubNet::Get()->GetAdapter().Initialize();
        // Masks reach only contexts that exist already.
        pb::OscControllerLogContext();
        // Debug lines are counted by several tests, so every severity is let through for this
        // context.
        m_debug.emplace("PB.OscController", Os::Log::All);
    }

    void Input(bool on, unsigned int port)
    {
        // Both values go in as one change, so the controller reacts once and logs one line; tests
        // count that line.
        ChangeConsole([&](Lumadex::ConsoleClient& c) {
            c.oscOptions.oscInEnabled = on;
            c.oscOptions.oscInPort = port;
        });
    }
    // Opens the input on a free port and answers it; another test process
    // may take a port between FreeInputPort's check and the controller's bind,
    // and then the next one is tried.
    Net::HostPort InputOnFreePort()
    {
        Net::HostPort port = 0;
        // After five failures the last port tried is still returned, so callers assert that the
        // sockets are open before using it.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = osctest::FreeInputPort();
            Input(true, port);
            // UDP and TCP share the port number, and another process may hold it for just one of
            // them, so both have to be open.
            if (m_controller->UdpInputOpen() && m_controller->TcpListening())
                break;
        }
        return port;
    }
    void Output(bool on, Net::HostIp ip, unsigned int port, int protocol = Lumadex::OscOptions::UDP)
    {
        // All four values change together; the controller never acts on a new address paired with
        // an old port or protocol.
        ChangeConsole([&](Lumadex::ConsoleClient& c) {
            c.oscOptions.oscOutEnabled = on;
            c.oscOptions.oscOutAddress = ip;
            c.oscOptions.oscOutPort = port;
            c.oscOptions.oscOutProtocolType = protocol;
        });
    }

    // Waits, a bounded time, until the controller's thread has posted `count` messages.
    std::vector<HostPost> AwaitPosts(std::size_t count)
    {
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Posts().size() < count && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // On a timeout this gives whatever has arrived, so the caller's comparison shows what is
        // absent. Posts beyond `count` are returned too and make that comparison fail.
        return Posts();
    }

    // Optional so that it can be made in the constructor's body, after the log context exists.
    std::optional<testsupport::ScopedLogMask> m_debug;
};

TEST_F(OscControllerTest, OneInstanceReachedThroughGet)
{
    // The rig already holds the one permitted instance; it has to go before absence can be tested.
    m_controller.reset();
    EXPECT_FALSE(pb::OscController::Is());
    try {
        pb::OscController::Get();
        ADD_FAILURE() << "Get made or found a controller";
    } catch (qor::exception const& e) {
        EXPECT_EQ(e.message(), L"OscController object has not been instantiated");
    }
    {
        pb::OscController first;
        EXPECT_EQ(&pb::OscController::Get(), &first);
        EXPECT_STREQ(first.metaObject()->className(), "pb::OscController");
        try {
            pb::OscController second;
            ADD_FAILURE() << "a second controller was made";
        } catch (qor::exception const& e) {
            EXPECT_EQ(e.message(), L"OscController object already exists");
        }
        // The failed construction must leave the first controller registered, not clear or replace
        // it.
        EXPECT_EQ(&pb::OscController::Get(), &first);
    }
    EXPECT_FALSE(pb::OscController::Is());
    // Each refusal is logged as an error besides being thrown, once per attempt.
    EXPECT_EQ(LogCount(Os::Log::Error, "OscController object already exists"), 1u);
    EXPECT_EQ(LogCount(Os::Log::Error, "OscController object has not been instantiated"), 1u);
}

// Input and output are off until the show turns them on; the thread runs
// regardless, and the console's LEDs are recorded as it starts.
TEST_F(OscControllerTest, StartsWithNoSocketAndTheConsoleLeds)
{
    ASSERT_TRUE(m_controller->Initialize());
    EXPECT_TRUE(m_controller->Running());
    EXPECT_FALSE(pb::OscController::input_enabled.load());
    EXPECT_FALSE(m_controller->UdpInputOpen());
    EXPECT_FALSE(m_controller->TcpListening());
    EXPECT_FALSE(m_controller->OutputEnabled());
    EXPECT_TRUE(m_controller->Destinations().empty());

    auto const leds = m_controller->Leds();
    // 28 + 90 * 5 = 478 entries, all present before any LED has changed.
    EXPECT_EQ(leds.size(), 28u + 90u * 5u);
    // Of the four sampled entries only this one starts at 1. A key that is absent makes at()
    // throw, so it cannot pass as a default 0.
    EXPECT_EQ(leds.at({37, 0xFFFF}), std::make_pair(1, pb::OscController::OSC_STATUS_LED_INTENSITY));
    EXPECT_EQ(leds.at({77, 0xFFFF}), std::make_pair(0, pb::OscController::OSC_STATUS_LED_DBO));
    EXPECT_EQ(leds.at({154, 0xFFFF}), std::make_pair(0, pb::OscController::OSC_STATUS_LED_H12));
    EXPECT_EQ(leds.at({73, 0x900B}), std::make_pair(0, pb::OscController::OSC_STATUS_LED_GOBACK));

    m_controller->Shutdown();
    EXPECT_FALSE(m_controller->Running());
    m_controller->Shutdown();
    // The second Shutdown finds nothing running and logs nothing, so both counts stay at one.
    EXPECT_EQ(LogCount(Os::Log::Debug, "begin shutdown"), 1u);
    EXPECT_EQ(LogCount(Os::Log::Debug, "end Shutdown"), 1u);
}

TEST_F(OscControllerTest, InputOpensOnTheAdaptersAddressAndFollowsTheSettings)
{
    // The address checks below hold only when the chosen adapter is the loopback one.
    ASSERT_EQ(ZubNet::Get()->GetAdapter().GetCurrentAdapter().GetAddress(), Loopback);
    ASSERT_TRUE(m_controller->Initialize());
    Input(true, 7001);
    EXPECT_EQ(LogCount(Os::Log::Information, "OSC input options changed; now enabled= true port=7001"), 1u);
    EXPECT_TRUE(m_controller->UdpInputOpen());
    EXPECT_TRUE(m_controller->TcpListening());
    EXPECT_EQ(m_controller->InputAddress().GetHostIp(), Loopback);
    EXPECT_EQ(m_controller->InputAddress().GetHostPort(), 7001);
    EXPECT_EQ(LogCount(Os::Log::Debug, "listening on UDP port 7001"), 1u);
    EXPECT_EQ(LogCount(Os::Log::Debug, "accepting TCP connections on port 7001"), 1u);

    // An output change leaves the input as it is.
    Output(true, Loopback, 9000);
    EXPECT_EQ(LogCount(Os::Log::Information, "OSC output options changed; now enabled address=127.0.0.1:9000 "
                                             "protocol=UDP"),
              1u);
    // Still one line: a rebind would have logged a second.
    EXPECT_EQ(LogCount(Os::Log::Debug, "listening on UDP port 7001"), 1u);

    // An adapter change binds everything again.
    m_controller->HandleEvent(ZubNet::Get()->GetAdapter().GetCurrentAdapter());
    EXPECT_EQ(LogCount(Os::Log::Debug, "adapter change detected"), 1u);
    // The adapter handed in is the one already in use, yet the count goes from 1 to 2: the event
    // itself causes the rebind, not a difference in address.
    EXPECT_EQ(LogCount(Os::Log::Debug, "listening on UDP port 7001"), 2u);
    EXPECT_TRUE(m_controller->UdpInputOpen());

    Input(false, 7001);
    EXPECT_EQ(LogCount(Os::Log::Information, "OSC input options changed; now enabled= false port=7001"), 1u);
    EXPECT_FALSE(m_controller->UdpInputOpen());
    EXPECT_FALSE(m_controller->TcpListening());
}

TEST_F(OscControllerTest, APortHeldByAnotherSocketIsReported)
{
    Net::HostPort const port = osctest::FreeInputPort();
    // Only the UDP side of the port is taken; TCP on the same number stays free.
    int const holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(m_controller->Initialize());
    Input(true, port);
    ::close(holder);
    EXPECT_EQ(
        LogCount(Os::Log::Information, "OSC input options changed; now enabled= true port=" + std::to_string(port)),
        1u);
    EXPECT_EQ(LogCount(Os::Log::Error, "UDP Bind failed; port number=" + std::to_string(port)), 1u);
    EXPECT_FALSE(m_controller->UdpInputOpen());
    // TCP could have bound, but a failed UDP bind leaves the whole input closed, so the two are
    // open together or not at all.
    EXPECT_FALSE(m_controller->TcpListening());
    // Once the holder lets go, the next attempt binds both.
    EXPECT_TRUE(m_controller->InitInputSocket());
    EXPECT_TRUE(m_controller->UdpInputOpen());
    EXPECT_TRUE(m_controller->TcpListening());
}

// Status goes to the one address the settings name: a new address replaces
// the old, and output off forgets it.
TEST_F(OscControllerTest, TheDestinationFollowsTheOutputSettings)
{
    ASSERT_TRUE(m_controller->Initialize());
    Net::Address const a(Loopback, 9000), b(0x7F000002, 9001);
    Output(true, a.GetHostIp(), a.GetHostPort());
    EXPECT_EQ(m_controller->Destinations(), std::set<Net::Address>{a});
    Output(true, b.GetHostIp(), b.GetHostPort());
    EXPECT_EQ(m_controller->Destinations(), std::set<Net::Address>{b});
    m_controller->InitOutputSocket();
    // Setting up the output again with unchanged settings keeps the single destination.
    EXPECT_EQ(m_controller->Destinations(), std::set<Net::Address>{b});
    Output(true, b.GetHostIp(), b.GetHostPort(), Lumadex::OscOptions::TCP_SLIP);
    // The destination set serves UDP only, so choosing a TCP protocol empties it even with output
    // enabled.
    EXPECT_TRUE(m_controller->Destinations().empty());
    // UDP is restored first, so that the set has an entry for the next change to remove.
    Output(true, a.GetHostIp(), a.GetHostPort());
    Output(false, a.GetHostIp(), a.GetHostPort());
    EXPECT_TRUE(m_controller->Destinations().empty());
    EXPECT_EQ(LogCount(Os::Log::Information, "OSC output options changed; now disabled address=127.0.0.1:9000 "
                                             "protocol=UDP"),
              1u);
}

// liblo's oscsend over loopback: what it sends reaches the host as posts,
// and its first packet is logged once.
TEST_F(OscControllerTest, OscsendDrivesTheConsoleOverUdp)
{
    if (QStandardPaths::findExecutable("oscsend").isEmpty())
        GTEST_SKIP() << "liblo-tools is not installed (scripts/install-deps installs it)";
    // Set before the thread starts and kept until after Shutdown, so the thread sees one product
    // type throughout.
    testsupport::ScopedProductType const product(Os::ProductZub4);
    ASSERT_TRUE(m_controller->Initialize());
    Net::HostPort const port = InputOnFreePort();
    ASSERT_TRUE(m_controller->UdpInputOpen());
    // Drops whatever start-up and the settings change posted, so the expected list starts from
    // nothing.
    m_app.ClearPosts();
    struct Send {
        QStringList arguments;
        HostPost post;
    };
    // Arguments are the address, the type tags, then values; T and F carry none. 3 gives 0x1004
    // and 2.7 gives 0x1003, so a fraction is cut off, not rounded. In the msc case 4 becomes 3 in
    // the upper half, and 2.5 becomes 2 in the upper half with 5000 ten-thousandths in the lower.
    // The wheel's -5 travels as its unsigned 32-bit pattern.
    std::vector<Send> const sends{
        {{"/zub/hardware/go", "iT", "3"}, {93, 71, 0x1004, Self}},
        {{"/zub/hardware/go", "fs", "2.7", "F"}, {94, 71, 0x1003, Self}},
        {{"/zub/msc/go/4/2.5"}, {92, 3 << 16 | 8, 2 << 16 | 5000, Self}},
        {{"/zub/playback/go", "is", "1", "7"}, {91, 13 << 16 | 4, 0, Self}},
        {{"/zub/hardware/encoderwheel", "ii", "2", "-5"}, {23, 5, static_cast<std::uint32_t>(-5), Desktop}},
    };
    std::vector<HostPost> expected;
    for (Send const& s : sends) {
        std::vector<std::string> arguments{"127.0.0.1", std::to_string(port)};
        std::string line;
        for (QString const& a : s.arguments) {
            arguments.push_back(a.toStdString());
            line += a.toStdString() + " ";
        }
        std::string output;
        EXPECT_EQ(testsupport::RunPeerProgram("/usr/bin/oscsend", arguments, output), 0) << output;
        // The list is cumulative: each round compares every post so far, so a late duplicate from
        // an earlier send fails too.
        expected.push_back(s.post);
        // One at a time: each datagram is handled before the next is sent.
        EXPECT_EQ(AwaitPosts(expected.size()), expected) << line;
    }
    std::size_t firsts = 0;
    // Matches the prefix only, because the sender's port that follows differs on each run.
    for (testsupport::LogRecord const& r : m_log->Records())
        firsts += r.text.rfind("first OSC packet from 127.0.0.1:", 0) == 0;
    EXPECT_EQ(firsts, sends.size()) << "each oscsend sends from a port of its own";
    m_controller->Shutdown();
}

// A raw TCP client of the input port.
int ConnectTcp(Net::HostPort port)
{
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The kernel completes a loopback connection before the server accepts it, so this succeeds
    // even for a client that is then refused. The caller owns the descriptor.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// TCP clients of the input port are served by the thread: liblo's oscsend
// with its length framing, a SLIP client, at most 16 at once, and the count
// told as it changes.
TEST_F(OscControllerTest, TcpClientsAreReadByTheThread)
{
    testsupport::ScopedProductType const product(Os::ProductZub4);
    ASSERT_TRUE(m_controller->Initialize());
    Net::HostPort const port = InputOnFreePort();
    ASSERT_TRUE(m_controller->TcpListening());
    m_app.ClearPosts();
    std::vector<HostPost> expected;
    // Without the tool only this part is left out; the raw clients below need nothing installed.
    if (!QStandardPaths::findExecutable("oscsend").isEmpty()) {
        std::string output;
        EXPECT_EQ(testsupport::RunPeerProgram(
                      "/usr/bin/oscsend",
                      {"osc.tcp://127.0.0.1:" + std::to_string(port), "/zub/hardware/go", "iT", "3"}, output),
                  0)
            << output;
        expected.push_back({93, 71, 0x1004, Self});
        EXPECT_EQ(AwaitPosts(expected.size()), expected);
    }

    // SLIP puts the byte 0xC0 on both sides of a packet. This one contains neither that byte nor
    // the escape byte, so it needs no escaping.
    std::string const slip = "\xC0" + Pack("/zub/hardware/go/3/1") + "\xC0";
    int const client = ConnectTcp(port);
    ASSERT_EQ(::send(client, slip.data(), slip.size(), MSG_NOSIGNAL), static_cast<ssize_t>(slip.size()));
    // The number and state written in the address give the same post as the arguments 3 and T.
    expected.push_back({93, 71, 0x1004, Self});
    EXPECT_EQ(AwaitPosts(expected.size()), expected);
    auto const told = [&](std::size_t n) {
        return LogCount(Os::Log::Information, "There are now " + std::to_string(n) + " TCP/IP clients connected");
    };
    auto const await = [&](auto const& done) {
        auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Asks once more after the loop, so a condition met just at the limit still counts.
        return done();
    };
    // Exactly one: an earlier oscsend connection must have been dropped as well.
    EXPECT_TRUE(await([&] { return m_controller->TcpClientCount() == 1; }));

    // Fifteen more fill the table; the seventeenth is refused.
    std::vector<int> more;
    for (int i = 0; i < 15; ++i)
        more.push_back(ConnectTcp(port));
    // The table has to be full, 1 + 15 = 16, before the next client connects.
    EXPECT_TRUE(await([&] { return m_controller->TcpClientCount() == 16; }));
    int const extra = ConnectTcp(port);
    std::size_t refused = 0;
    EXPECT_TRUE(await([&] {
        // Each poll recounts the whole log, so the total starts again from zero; otherwise one
        // refusal would be added up over several polls.
        refused = 0;
        for (std::string const& line : Lines(Os::Log::Information))
            refused += line.rfind("refused TCP connection from 127.0.0.1:", 0) == 0;
        return refused == 1;
    }));
    char byte = 0;
    // Blocks until the controller closes its end; 0 is an orderly end of stream, whereas an error
    // would give -1.
    EXPECT_EQ(::recv(extra, &byte, 1, 0), 0) << "the refused client is closed";
    EXPECT_EQ(m_controller->TcpClientCount(), 16u);
    ::close(extra);

    for (int fd : more)
        ::close(fd);
    ::close(client);
    EXPECT_TRUE(await([&] { return m_controller->TcpClientCount() == 0; }));
    // Waited for separately, as the count may reach 0 before its line is logged. At least one,
    // since an oscsend connection may already have brought it back to 0.
    EXPECT_TRUE(await([&] { return told(0) >= 1; }));
    // One client may be reported on the way up and again on the way down, so only a minimum is
    // certain.
    EXPECT_GE(told(1), 1u);
    // Sixteen is reached once, and the refusal does not report the count again.
    EXPECT_EQ(told(16), 1u);
    m_controller->Shutdown();
}

} // namespace
