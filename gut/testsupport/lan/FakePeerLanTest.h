#pragma once

// Header-only: include from tests that link libzubnet.

#include "system/net/address.h"
#include "system/net/socket.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A test of this process's LAN framework, node index 1 on the session port
// given, in a network namespace of the test's own, with fake peers that
// announce themselves from their own loopback addresses, each known to the
// framework before the test goes on. One of them may listen for the
// framework's connections; skipped without a namespace.
class FakePeerLanTest : public ::testing::Test {
protected:
    using Bytes = std::vector<std::uint8_t>;

    FakePeerLanTest(std::uint16_t port, wchar_t const* application) : m_port(port), m_application(application) {}

    void SetUp() override
    {
        if (std::string const error = EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        EnsureQtCore();
        m_application.SetNodeIndex(1);
        ASSERT_TRUE(ZubNet::Get()->Initialize(m_port));
    }
    void TearDown() override { ZubNet::Get()->Shutdown(); }

    // A peer at the loopback address, known to the framework once this
    // returns; the listening one takes the framework's connections to it.
    FakePeer& AddPeer(Gut::Guid const& guid, Net::HostIp ip, bool listening = false)
    {
        std::uint16_t tcpPort = 0;
        if (listening) {
            EXPECT_FALSE(m_listener) << "one peer listens";
            m_listener.emplace(8, Net::Address(ip, 0));
            tcpPort = m_listener->Address().GetHostPort();
        }
        FakePeer& peer = m_peers.emplace_back(guid, ip, m_port, tcpPort);
        EXPECT_TRUE(MakeKnown(*ZubNet::Get(), peer)) << "the framework never heard the peer";
        return peer;
    }

    // A message from the peer's own address to this node, announced just
    // before so that its validation holds; the connection, for the reply.
    Net::Socket FromPeer(FakePeer& peer, std::uint16_t type, Bytes const& body) const
    {
        peer.Announce();
        return peer.SendMessage(OwnTcpAddress(*ZubNet::Get()), type, body);
    }

    // In the background, the next connection to the listening peer within
    // 10 s: the frame it brings, answered with the reply given, else reset
    // where asked, else left unanswered.
    std::future<Bytes> AnswerOnce(std::optional<Bytes> const& reply, bool reset = false)
    {
        return std::async(std::launch::async, [this, reply, reset] {
            Net::Socket connection = m_listener->Accept(10000);
            if (!connection.IsValid())
                return Bytes{};
            Bytes const taken = RawTcpPeer::ReadFrame(connection, 10000).value_or(Bytes{});
            if (reply)
                RawTcpPeer::SendFrame(connection, *reply);
            else if (reset)
                RawTcpPeer::Reset(connection);
            return taken;
        });
    }

    std::uint16_t const m_port;
    ScopedSharedMemoryPrefix const m_prefix;
    TestApplication m_application;
    std::optional<RawTcpPeer> m_listener;
    // Kept in place as peers are added, for the references handed out.
    std::deque<FakePeer> m_peers;
};

} // namespace testsupport
