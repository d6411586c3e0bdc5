#pragma once

// Header-only: include from tests that link libsystem.

#include "system/net/address.h"
#include "system/net/socket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testsupport {

// Another node's multicast socket on a session port, in one group on
// loopback: it sees the group's datagrams as every node of the LAN does.
class GroupSocket {
public:
    GroupSocket(Net::HostIp group, std::uint16_t port, Net::HostIp interface = 0x7F000001) : m_socket(Net::Socket::Udp)
    {
        EXPECT_TRUE(m_socket.SetAddressReuse(true));
        EXPECT_TRUE(m_socket.SetMulticastAll(false));
        EXPECT_TRUE(m_socket.Bind(Net::HostPort(port)));
        EXPECT_TRUE(m_socket.JoinMulticastGroup(group, interface));
    }

    // The datagrams of one LAN message type, up to `count`, waiting at most
    // `ms` for each.
    std::vector<std::vector<std::uint8_t>> Take(std::uint16_t type, std::size_t count, unsigned int ms)
    {
        std::vector<std::vector<std::uint8_t>> got;
        while (got.size() < count) {
            std::uint8_t buffer[1500];
            Net::Address from;
            int const size = m_socket.ReceiveFrom(buffer, sizeof buffer, from, ms);
            if (size <= 0)
                break;
            if (size >= 2 && ((buffer[0] << 8) | buffer[1]) == type)
                got.emplace_back(buffer, buffer + size);
        }
        return got;
    }

private:
    Net::Socket m_socket;
};

} // namespace testsupport
