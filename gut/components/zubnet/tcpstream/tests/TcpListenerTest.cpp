#include "zubnet/tcpstream/zubnet_tcplistener.h"

#include "zubnet/tcpstream/tests/TcpPeer.h"

#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/NetNamespace.h"

#include <unistd.h>

namespace {

using zubnettest::EchoType;
using zubnettest::LanFixture;
using RawPeer = testsupport::RawTcpPeer;
using zubnettest::ReadEcho;

// Connects to the listener and sends one echo message asking for an answer;
// the answer read back, or nothing.
std::optional<std::vector<std::uint8_t>> Ask(Net::Socket& client, ZubNet::Framework& framework,
                                             std::vector<std::uint8_t> const& payload)
{
    ZubNet::TcpStream out(framework);
    zubnettest::WriteEcho(out, payload);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < out.osize(); ++i)
        bytes.push_back(out.At(static_cast<unsigned int>(i)));
    if (client.Send(bytes.data(), bytes.size(), 1000) != static_cast<int>(bytes.size()))
        return std::nullopt;
    return ReadEcho(client);
}

using ListenerTest = LanFixture;

TEST_F(ListenerTest, AcceptsOnAnEphemeralPortOfTheAdapterAndHandsEachConnectionToTheServer)
{
    ZubNet::TcpListener& listener = m_framework.GetTcpListener();
    ASSERT_TRUE(listener.IsRunning());
    Net::Address const at = Listener();
    EXPECT_EQ(at.GetHostIp(), m_framework.GetAdapter().GetCurrentAdapter().GetAddress());
    EXPECT_EQ(at.GetHostIp(), nettest::Loopback);
    EXPECT_NE(at.GetHostPort(), 0);
    EXPECT_NE(at.GetHostPort(), 6600);

    // Two connections, each read by a receiver of its own and answered on itself.
    Net::Socket first(Net::Socket::Tcp);
    Net::Socket second(Net::Socket::Tcp);
    ASSERT_TRUE(first.Connect(at, 1000));
    ASSERT_TRUE(second.Connect(at, 1000));
    EXPECT_EQ(Ask(first, m_framework, {1, 10}), (std::vector<std::uint8_t>{1, 10}));
    EXPECT_EQ(Ask(second, m_framework, {1, 20}), (std::vector<std::uint8_t>{1, 20}));
    EXPECT_EQ(Ask(first, m_framework, {1, 11}), (std::vector<std::uint8_t>{1, 11}));
    ASSERT_TRUE(m_echo.Await(3));
    std::vector<zubnettest::EchoHandler::Delivery> const d = m_echo.Deliveries();
    EXPECT_EQ(d[0].from, first.GetAddress());
    EXPECT_EQ(d[1].from, second.GetAddress());
    EXPECT_EQ(d[2].from, first.GetAddress());
    EXPECT_EQ(Count("Accepted connection from 127.0.0.1:"), 2u);

    // A second start keeps the running listener where it is.
    EXPECT_TRUE(listener.Initialize());
    EXPECT_EQ(Listener(), at);

    // Stopped: nothing more is accepted, while the connections accepted
    // before stay with their receivers until the server stops.
    listener.Shutdown();
    EXPECT_FALSE(listener.IsRunning());
    EXPECT_FALSE(Listener().IsValid());
    Net::Socket late(Net::Socket::Tcp);
    EXPECT_FALSE(late.Connect(at, 1000));
    EXPECT_EQ(Ask(first, m_framework, {1, 12}), (std::vector<std::uint8_t>{1, 12}));
    listener.Shutdown();

    m_framework.GetServer().Shutdown();
    std::uint8_t byte;
    EXPECT_EQ(first.Receive(&byte, 1, 2000), Net::Socket::GracefulShutdown);
}

// In a namespace of the test's own: a change of the adapter restarts the
// framework, whose listener binds anew to the new adapter on a new port;
// connections accepted before are closed with their receivers.
TEST(ListenerRestart, BindsAnewOnANewEphemeralPortWhenTheAdapterChanges)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to create network namespaces and veth interfaces";
    std::string setup;
    std::string const error = testsupport::RunInNetNamespace([&] {
        for (std::string const& step : {testsupport::AddVethPair("zt0", "zt1"),
                                        testsupport::SetInterfaceAddress("zt0", "10.63.0.1", "255.255.255.0"),
                                        testsupport::SetInterfaceUp("zt0", true)})
            if (setup.empty())
                setup = step;
        if (!setup.empty())
            return;
        ZubNet::Framework framework;
        zubnettest::EchoHandler echo;
        ASSERT_TRUE(framework.Initialize(6600));
        ASSERT_TRUE(framework.GetServer().Register(EchoType, echo));
        Net::Address const before = framework.GetTcpListener().GetAddress();
        ASSERT_EQ(before.GetHostIp(), nettest::Loopback);
        Net::Socket client(Net::Socket::Tcp);
        ASSERT_TRUE(client.Connect(before, 1000));
        ASSERT_EQ(Ask(client, framework, {1, 1}), (std::vector<std::uint8_t>{1, 1}));

        Os::NetworkAdapter zt0;
        ASSERT_TRUE(zt0.ReadSettings(qor::string<wchar_t>(L"zt0")));
        framework.GetAdapter().SetPreferredAdapter(zt0);
        Net::Address const after = framework.GetTcpListener().GetAddress();
        EXPECT_EQ(after.GetHostIp(), 0x0A3F0001u);
        EXPECT_NE(after.GetHostPort(), 0);
        EXPECT_NE(after.GetHostPort(), before.GetHostPort());

        std::uint8_t byte;
        EXPECT_EQ(client.Receive(&byte, 1, 2000), Net::Socket::GracefulShutdown);
        Net::Socket old(Net::Socket::Tcp);
        EXPECT_FALSE(old.Connect(before, 1000));
        Net::Socket fresh(Net::Socket::Tcp);
        ASSERT_TRUE(fresh.Connect(after, 1000));
        EXPECT_EQ(Ask(fresh, framework, {1, 2}), (std::vector<std::uint8_t>{1, 2}));

        framework.GetServer().Unregister(EchoType);
        framework.Shutdown();
        EXPECT_FALSE(framework.GetTcpListener().IsRunning());
    });
    if (!error.empty())
        GTEST_SKIP() << "no network namespace: " << error;
    ASSERT_EQ(setup, "");
}

} // namespace
