#pragma once

// Loopback endpoints shared by the socket and stream tests.

#include "system/net/socket.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nettest {

inline constexpr Net::HostIp Loopback = 0x7F000001;

// A bound UDP socket on 127.0.0.1 with a port the system chose.
inline Net::Socket BoundUdp(Net::Address& where)
{
    Net::Socket s(Net::Socket::Udp);
    EXPECT_TRUE(s.Bind(Net::Address(Loopback, 0)));
    where = s.GetAddress();
    return s;
}

// Both ends of one TCP connection on 127.0.0.1.
struct TcpPair {
    Net::Socket client;
    Net::Socket server;

    TcpPair()
    {
        Net::Socket listener(Net::Socket::Tcp);
        EXPECT_TRUE(listener.Bind(Net::Address(Loopback, 0)));
        EXPECT_TRUE(listener.Listen(4));
        Net::Address at = listener.GetAddress();
        client.Open(Net::Socket::Tcp);
        EXPECT_TRUE(client.Connect(at, 2000));
        Net::Address from;
        server = listener.Accept(from, 2000);
        EXPECT_TRUE(server.IsValid());
    }
};

// Milliseconds since a start, to check that waits end when they should.
class Stopwatch {
public:
    long Elapsed() const
    {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count());
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace nettest
