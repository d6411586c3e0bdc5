#pragma once

// Header-only: include from tests that link libzubnet.

#include "system/net/address.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RawTcpPeer.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A test of this process as node 1 of its application on the LAN of a
// network namespace of the test's own, beside a fake peer that announced
// itself from its own loopback address; the peer's TCP connections come to
// the test's listener there. Skipped without a namespace.
class LanNodeTest : public ::testing::Test {
protected:
    LanNodeTest(wchar_t const* application, std::uint16_t port, Gut::Guid const& peer, Net::HostIp peerIp)
        : m_application(application), m_port(port), m_peerGuid(peer), m_peerIp(peerIp)
    {}

    // A test's own SetUp calls this one first and goes on only when it
    // neither skipped nor failed.
    void SetUp() override
    {
        if (std::string const error = EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        EnsureQtCore();
        m_application.SetNodeIndex(1);
        ASSERT_TRUE(ZubNet::Get()->Initialize(m_port));
        m_listener.emplace(8, Net::Address(m_peerIp, 0));
        m_peer.emplace(m_peerGuid, m_peerIp, m_port, m_listener->Address().GetHostPort());
        ASSERT_TRUE(MakeKnown(*ZubNet::Get(), *m_peer));
    }
    bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }
    // The listener's first connection, in the background: the frame it
    // brings, answered with `reply`, or the connection reset without one.
    std::future<std::vector<std::uint8_t>> AnswerOnce(std::optional<std::vector<std::uint8_t>> reply)
    {
        return std::async(std::launch::async, [this, reply = std::move(reply)] {
            Net::Socket connection = m_listener->Accept(10000);
            if (!connection.IsValid())
                return std::vector<std::uint8_t>{};
            std::vector<std::uint8_t> const taken =
                RawTcpPeer::ReadFrame(connection, 10000).value_or(std::vector<std::uint8_t>{});
            if (reply)
                RawTcpPeer::SendFrame(connection, *reply);
            else
                RawTcpPeer::Reset(connection);
            return taken;
        });
    }
    void TearDown() override { ZubNet::Get()->Shutdown(); }

    ScopedSharedMemoryPrefix const m_prefix;
    TestApplication m_application;
    std::optional<RawTcpPeer> m_listener;
    std::optional<FakePeer> m_peer;

private:
    std::uint16_t const m_port;
    Gut::Guid const m_peerGuid;
    Net::HostIp const m_peerIp;
};

} // namespace testsupport
