#include "system/net/icmp.h"
#include "system/net/icmppacket.h"

#include "testsupport/system/NetNamespace.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace Packet = Net::IcmpPacket;
using Bytes = std::vector<std::uint8_t>;

constexpr Net::HostIp Alive = 0x7F000001;    // 127.0.0.1
constexpr Net::HostIp AliveToo = 0x7F000002; // 127.0.0.2
constexpr Net::HostIp Dead = 0x0A090909;     // 10.9.9.9, routed through lo to nobody

// A minimal IP header (version 4, 20 bytes, protocol ICMP) in front of an ICMP message.
Bytes Datagram(Bytes const& icmp, std::uint8_t versionAndLength = 0x45)
{
    Bytes d(static_cast<std::size_t>(versionAndLength & 0x0F) * 4, 0);
    d[0] = versionAndLength;
    d[9] = 1;
    for (std::uint8_t b : icmp)
        d.push_back(b);
    return d;
}

Bytes Reply(std::uint8_t idLow, std::uint8_t idHigh, std::uint8_t type = Packet::TypeEchoReply)
{
    Bytes m{type, 0, 0, 0, idLow, idHigh, 0, 0, idLow, idHigh, 0, 0};
    std::uint16_t sum = Packet::Checksum(m.data(), m.size());
    m[2] = static_cast<std::uint8_t>(sum >> 8);
    m[3] = static_cast<std::uint8_t>(sum);
    return m;
}

constexpr std::uint8_t low = Packet::EchoMark & 0xFF;
constexpr std::uint8_t high = Packet::EchoMark >> 8;

TEST(IcmpPacketTest, EchoRequestBytes)
{
    std::uint8_t request[Packet::RequestSize];
    Packet::BuildEchoRequest(request);
    Bytes got(request, request + sizeof request);
    Bytes expected{8, 0, got[2], got[3], low, high, 0, 0, low, high, 0, 0};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Packet::Checksum(request, sizeof request), 0); // a correct checksum sums to zero
    // The RFC 1071 example: 00 01 f2 03 f4 f5 f6 f7 sums to ddf2.
    std::uint8_t const sample[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(Packet::Checksum(sample, sizeof sample), static_cast<std::uint16_t>(~0xDDF2));
}

TEST(IcmpPacketTest, RecognisesOnlyRepliesToOurRequests)
{
    static_assert(low != high, "the test of exchanged bytes needs a mark whose bytes differ");
    struct Case {
        char const* name;
        Bytes datagram;
        bool reply;
    };
    Bytes withOptions = Datagram(Reply(low, high), 0x46);
    Bytes truncated = Datagram(Reply(low, high));
    truncated.pop_back();
    Bytes otherData = Datagram(Reply(low, high));
    otherData[20 + 10] = 1;
    Case const cases[] = {
        {"our reply", Datagram(Reply(low, high)), true},
        {"reply behind IP options", withOptions, true},
        {"mark bytes exchanged", Datagram(Reply(high, low)), false},
        {"our own request looped back", Datagram(Reply(low, high, Packet::TypeEchoRequest)), false},
        {"destination unreachable", Datagram(Reply(low, high, 3)), false},
        {"shorter than header and message", truncated, false},
        {"data word differs", otherData, false},
        {"empty", Bytes{}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Packet::IsEchoReply(c.datagram.data(), c.datagram.size()), c.reply);
    }
}

// Sends an echo reply carrying our mark from `source` to 127.0.0.1, as if that
// host had answered a request nobody sent.
bool ForgeReply(Net::HostIp source)
{
    int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0)
        return false;
    Bytes d = Datagram(Reply(low, high));
    std::uint32_t src = htonl(source), dst = htonl(Alive);
    d[2] = 0;
    d[3] = static_cast<std::uint8_t>(d.size());
    d[8] = 64;
    std::memcpy(&d[12], &src, 4);
    std::memcpy(&d[16], &dst, 4);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = dst;
    bool sent = ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                static_cast<ssize_t>(d.size());
    ::close(fd);
    return sent;
}

TEST(IcmpTest, EchoInANamespace)
{
    std::string why = testsupport::RunInNetNamespace(
        [] {
            auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(Net::Icmp::Ping(Alive, 2000));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));

            // A reply read while another host is awaited is kept for that host.
            Net::Icmp::SendEcho(AliveToo);
            EXPECT_TRUE(Net::Icmp::Ping(Alive, 2000));
            EXPECT_TRUE(Net::Icmp::GetEchoReply(AliveToo));
            EXPECT_FALSE(Net::Icmp::GetEchoReply(AliveToo)); // taken once

            // A dead host stays silent for the whole time-out.
            start = std::chrono::steady_clock::now();
            EXPECT_FALSE(Net::Icmp::Ping(Dead, 600));
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(590));

            // A reply that was waiting before its request answers nothing.
            ASSERT_TRUE(ForgeReply(Dead));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(Net::Icmp::Ping(Dead, 300));

            // Nor does one read while another host is awaited, with no request outstanding.
            Net::Icmp::SendEcho(Alive);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_TRUE(ForgeReply(Dead));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_TRUE(Net::Icmp::GetEchoReply(Alive));
            EXPECT_FALSE(Net::Icmp::GetEchoReply(Dead)); // reads the forged reply and drops it
            EXPECT_FALSE(Net::Icmp::GetEchoReply(Dead));

            // With time-out 0: one look, one pause, no answer.
            start = std::chrono::steady_clock::now();
            EXPECT_FALSE(Net::Icmp::Ping(Dead, 0));
            auto took = std::chrono::steady_clock::now() - start;
            EXPECT_GE(took, std::chrono::milliseconds(240));
            EXPECT_LT(took, std::chrono::milliseconds(490));
        },
        {"10.9.9.0/24"});
    if (!why.empty())
        GTEST_SKIP() << "needs root for a network namespace and a raw socket: " << why;
}

} // namespace
