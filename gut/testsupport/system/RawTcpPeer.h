#pragma once

// Header-only: include from tests that link libsystem.

#include "system/net/address.h"
#include "system/net/socket.h"
#include "system/qorlib/byte_order.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// A TCP peer that a test serves by hand: a listening socket on an address
// of the calling thread's network namespace (127.0.0.1 and a port the
// system chooses by default), frames of a 32-bit big-endian length read
// whole, and connections reset rather than closed.
class RawTcpPeer {
public:
    explicit RawTcpPeer(unsigned int backlog = 8, Net::Address const& at = Net::Address(0x7F000001u, 0))
    {
        EXPECT_TRUE(m_listening.Bind(at));
        EXPECT_TRUE(m_listening.Listen(backlog));
    }

    Net::Address Address() const { return m_listening.GetAddress(); }
    // For the connections accepted from here on, which take the listener's.
    bool SetReceiveBufferCapacity(std::size_t bytes) { return m_listening.SetReceiveBufferCapacity(bytes); }
    // The next connection, or an invalid socket when none came in time.
    Net::Socket Accept(unsigned int ms = 2000)
    {
        Net::Address from;
        return m_listening.Accept(from, ms);
    }

    // What follows one length, or nothing when it did not arrive whole in time.
    static std::optional<std::vector<std::uint8_t>> ReadFrame(Net::Socket& socket, unsigned int ms = 2000)
    {
        std::uint8_t length[4];
        if (socket.Receive(length, 4, ms) != 4)
            return std::nullopt;
        std::uint32_t const n = qor::get_be32(length, 0);
        std::vector<std::uint8_t> bytes(n);
        if (n && socket.Receive(bytes.data(), n, ms) != static_cast<int>(n))
            return std::nullopt;
        return bytes;
    }
    // The bytes behind their length, sent whole.
    static bool SendFrame(Net::Socket& socket, std::vector<std::uint8_t> const& body, unsigned int ms = 2000)
    {
        std::vector<std::uint8_t> bytes(4);
        qor::put_be32(bytes, 0, static_cast<std::uint32_t>(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
        return socket.Send(bytes.data(), bytes.size(), ms) == static_cast<int>(bytes.size());
    }
    // Aborts the connection, this being its last handle: the other end sees
    // a reset, not an orderly close (which Close would begin).
    static void Reset(Net::Socket& socket)
    {
        linger const abort{1, 0};
        ::setsockopt(socket.GetDescriptor(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        socket = Net::Socket();
    }

private:
    Net::Socket m_listening{Net::Socket::Tcp};
};

} // namespace testsupport
