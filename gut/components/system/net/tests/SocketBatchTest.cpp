#include "system/net/datagram_batch.h"
#include "system/net/socket.h"

#include "system/net/tests/Loopback.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using Net::DatagramBatch;
using Net::Socket;

std::vector<std::uint8_t> Receive(Socket& socket)
{
    std::array<std::uint8_t, 1500> buffer{};
    Net::Address from;
    int const n = socket.ReceiveFrom(buffer.data(), buffer.size(), from, 1000);
    return n > 0 ? std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n) : std::vector<std::uint8_t>();
}

TEST(SocketBatchTest, DatagramsLeaveInOrderAndTheBatchEmpties)
{
    Net::Address first, second;
    Socket a = nettest::BoundUdp(first);
    Socket b = nettest::BoundUdp(second);
    Socket sender(Socket::Udp);
    ASSERT_TRUE(sender.Bind(Net::Address(nettest::Loopback, 0)));

    DatagramBatch batch;
    std::vector<std::uint8_t> bytes(DatagramBatch::MaxDatagram, 0x5A);
    bool sent[4] = {true, true, true, true};
    for (std::uint8_t i = 0; i < 3; ++i) {
        bytes[0] = i;
        // Copied: changing the source afterwards changes nothing queued.
        ASSERT_TRUE(batch.Queue(bytes.data(), 10 + i, i == 1 ? second : first, &sent[i]));
    }
    bytes[0] = 0xFF;
    EXPECT_FALSE(batch.Queue(bytes.data(), 0, first)) << "an empty datagram";
    EXPECT_FALSE(batch.Queue(bytes.data(), DatagramBatch::MaxDatagram + 1, first)) << "one past an Ethernet frame";
    EXPECT_EQ(batch.Count(), 3u);

    EXPECT_EQ(sender.SendBatch(batch, 100), 3);
    EXPECT_TRUE(batch.IsEmpty());
    EXPECT_TRUE(sent[0] && sent[1] && sent[2]);
    std::vector<std::uint8_t> const one = Receive(a), two = Receive(b), three = Receive(a);
    ASSERT_EQ(one.size(), 10u);
    ASSERT_EQ(two.size(), 11u);
    ASSERT_EQ(three.size(), 12u);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(two[0], 1);
    EXPECT_EQ(three[0], 2);
    EXPECT_EQ(three[11], 0x5A);
}

TEST(SocketBatchTest, AFailingDestinationIsPassedOverAndToldTheOthersStillGo)
{
    Net::Address to;
    Socket receiver = nettest::BoundUdp(to);
    Socket sender(Socket::Udp);
    ASSERT_TRUE(sender.Bind(Net::Address(nettest::Loopback, 0)));
    std::uint8_t const byte = 7;
    bool sent[3] = {true, true, true};
    DatagramBatch batch;
    batch.Queue(&byte, 1, to, &sent[0]);
    // A broadcast from a socket without the broadcast option is refused.
    batch.Queue(&byte, 1, Net::Address(Net::HostIp(0xFFFFFFFF), to.GetHostPort()), &sent[1]);
    batch.Queue(&byte, 1, to, &sent[2]);
    EXPECT_LT(sender.SendBatch(batch, 100), 0) << "the failure's code";
    EXPECT_TRUE(sent[0]);
    EXPECT_FALSE(sent[1]);
    EXPECT_TRUE(sent[2]);
    EXPECT_EQ(Receive(receiver).size(), 1u);
    EXPECT_EQ(Receive(receiver).size(), 1u);

    // A forgotten holder is told nothing; a closed socket sends nothing.
    bool forgotten = true, told = true;
    batch.Queue(&byte, 1, to, &forgotten);
    batch.Queue(&byte, 1, to, &told);
    batch.Forget(&forgotten);
    Socket closed;
    EXPECT_EQ(closed.SendBatch(batch, 10), Socket::InvalidSocket);
    EXPECT_TRUE(forgotten);
    EXPECT_FALSE(told);
    EXPECT_TRUE(batch.IsEmpty());
}

TEST(SocketBatchTest, MoreThanOneSystemCallsWorthGoesWhole)
{
    Net::Address to;
    Socket receiver = nettest::BoundUdp(to);
    receiver.SetReceiveBufferCapacity(4 << 20);
    Socket sender(Socket::Udp);
    ASSERT_TRUE(sender.Bind(Net::Address(nettest::Loopback, 0)));
    DatagramBatch batch;
    constexpr std::uint32_t count = 2500;
    for (std::uint32_t i = 0; i < count; ++i)
        batch.Queue(&i, sizeof i, to);
    EXPECT_EQ(sender.SendBatch(batch, 1000), static_cast<int>(count));
    // What the receive buffer kept arrives in the order sent.
    std::uint32_t last = 0;
    int got = 0;
    for (int i = 0; i < static_cast<int>(count); ++i) {
        std::uint32_t value = 0;
        Net::Address from;
        if (receiver.ReceiveFrom(&value, sizeof value, from, 0) != sizeof value)
            break;
        if (got) {
            EXPECT_GT(value, last);
        }
        last = value;
        ++got;
    }
    EXPECT_GT(got, 1024);
}

} // namespace
