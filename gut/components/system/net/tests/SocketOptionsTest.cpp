#include "net/socket.h"

#include "Loopback.h"
#include "testsupport/NetNamespace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Net::Address;
using Net::HostIp;
using Net::Socket;
using nettest::Loopback;
using nettest::Stopwatch;

constexpr HostIp Group = 0xEFFF0001; // 239.255.0.1

TEST(SocketOptionsTest, OptionsRoundTrip)
{
    Socket udp(Socket::Udp);
    EXPECT_TRUE(udp.SetAddressReuse(true));
    EXPECT_TRUE(udp.IsAddressReuse());
    EXPECT_TRUE(udp.SetAddressReuse(false));
    EXPECT_FALSE(udp.IsAddressReuse());
    EXPECT_TRUE(udp.SetBroadcast(true));
    EXPECT_TRUE(udp.IsBroadcast());
    EXPECT_TRUE(udp.SetMulticastTtl(64));
    EXPECT_EQ(udp.GetMulticastTtl(), 64u);
    EXPECT_TRUE(udp.SetMulticastLoopback(false));
    EXPECT_FALSE(udp.IsMulticastLoopback());
    EXPECT_TRUE(udp.SetMulticastLoopback(true));
    EXPECT_TRUE(udp.IsMulticastLoopback());
    // The system keeps room for its own bookkeeping beside what is asked.
    EXPECT_TRUE(udp.SetReceiveBufferCapacity(65536));
    EXPECT_GE(udp.GetReceiveBufferCapacity(), 65536u);
    EXPECT_TRUE(udp.SetSendBufferCapacity(65536));
    EXPECT_GE(udp.GetSendBufferCapacity(), 65536u);

    Socket tcp(Socket::Tcp);
    EXPECT_TRUE(tcp.SetKeepalive(true));
    EXPECT_TRUE(tcp.IsKeepalive());
    udp.Close();
    EXPECT_FALSE(udp.SetBroadcast(true));
    EXPECT_FALSE(udp.IsBroadcast());
    EXPECT_EQ(udp.GetReceiveBufferCapacity(), 0u);
    EXPECT_EQ(udp.GetAddress(), Address());
    EXPECT_EQ(udp.GetPendingErrorCode(), Socket::InvalidSocket);
    EXPECT_EQ(udp.GetPendingReadLength(), 0u);
    EXPECT_FALSE(udp.JoinMulticastGroup(Group));
}

TEST(SocketOptionsTest, AddressesAndPendingQueries)
{
    Address at, senderAt;
    Socket receiver = nettest::BoundUdp(at);
    Socket sender = nettest::BoundUdp(senderAt);
    EXPECT_EQ(receiver.GetPeerAddress(), Address()); // not a stream: empty, no failure
    EXPECT_EQ(receiver.GetErrorCode(), Socket::NoError);
    EXPECT_EQ(receiver.GetPendingErrorCode(), Socket::NoError);
    EXPECT_EQ(receiver.GetPendingReadLength(), 0u);
    ASSERT_EQ(sender.SendTo("0123456789", 10, at, 100), 10);
    ASSERT_TRUE(receiver.Wait(Socket::WaitForReceive, 2000));
    EXPECT_EQ(receiver.GetPendingReadLength(), 10u);

    // A datagram to a closed port leaves a refusal pending; reading it does not
    // change the recorded code.
    Address closedAt;
    Socket gone = nettest::BoundUdp(closedAt);
    gone.Close();
    ASSERT_FALSE(sender.Bind(Address(0x0A0B0C0Du, 1))); // records a failure first
    int recorded = sender.GetErrorCode();
    ASSERT_TRUE(sender.Connect(closedAt, 100));
    ASSERT_EQ(sender.Send("x", 1, 100), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sender.GetPendingErrorCode(), Socket::ConnectionRefused);
    EXPECT_EQ(sender.GetPendingErrorCode(), Socket::NoError); // read once, it is gone
    EXPECT_EQ(sender.GetErrorCode(), recorded);
}

TEST(SocketOptionsTest, RefusedJoinIsRecorded)
{
    Socket s(Socket::Udp);
    EXPECT_FALSE(s.JoinMulticastGroup(0x0A000001)); // not a group address
    EXPECT_NE(s.GetErrorCode(), Socket::NoError);
    EXPECT_FALSE(s.LeaveMulticastGroup(Group)); // never joined
}

TEST(SocketOptionsTest, MulticastInANamespace)
{
    std::string why = testsupport::RunInNetNamespace([] {
        Socket receiver(Socket::Udp);
        ASSERT_TRUE(receiver.SetAddressReuse(true));
        ASSERT_TRUE(receiver.SetReceiveBufferCapacity(65536));
        ASSERT_TRUE(receiver.Bind(Address(0u, 0)));
        Address at(Group, receiver.GetAddress().GetHostPort());
        // Bound to 0.0.0.0: the one-argument join lets the system choose the interface.
        ASSERT_TRUE(receiver.JoinMulticastGroup(Group));

        Socket sender(Socket::Udp);
        ASSERT_TRUE(sender.SetMulticastTtl(64));
        ASSERT_TRUE(sender.SetMulticastLoopback(true));
        ASSERT_EQ(sender.SendTo("group", 5, at, 100), 5);
        char buffer[16];
        Address from;
        EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, 2000), 5);
        EXPECT_EQ(std::memcmp(buffer, "group", 5), 0);

        EXPECT_TRUE(receiver.LeaveMulticastGroup(Group));
        ASSERT_EQ(sender.SendTo("gone", 4, at, 100), 4);
        EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, 200), 0);

        // The two-argument form names the interface by its address.
        EXPECT_TRUE(receiver.JoinMulticastGroup(Group, Loopback));
        ASSERT_EQ(sender.SendTo("again", 5, at, 100), 5);
        EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, 2000), 5);
        EXPECT_FALSE(receiver.JoinMulticastGroup(Group, Loopback)); // already a member

        // A socket bound to an interface address joins on that interface.
        Socket bound(Socket::Udp);
        ASSERT_TRUE(bound.Bind(Address(Loopback, 0)));
        EXPECT_TRUE(bound.JoinMulticastGroup(Group));
        EXPECT_TRUE(bound.LeaveMulticastGroup(Group, Loopback));
    });
    if (!why.empty())
        GTEST_SKIP() << "needs a network namespace of its own (run as root): " << why;
}

// A pattern that tells each byte's place, so a hole or a repeat shows.
std::uint8_t PatternByte(std::size_t i)
{
    return static_cast<std::uint8_t>((i * 131) ^ (i >> 11));
}

struct Frames {
    std::vector<std::vector<std::uint8_t>> storage;
    std::vector<Socket::IoVector> vector;
    std::size_t total = 0;

    Frames(std::size_t count, std::size_t size, bool fill)
    {
        storage.resize(count);
        vector.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            storage[i].resize(size);
            if (fill)
                for (std::size_t j = 0; j < size; ++j)
                    storage[i][j] = PatternByte(total + j);
            vector[i] = {storage[i].data(), size};
            total += size;
        }
    }

    bool Matches() const
    {
        std::size_t k = 0;
        for (auto const& f : storage)
            for (std::uint8_t b : f)
                if (b != PatternByte(k++))
                    return false;
        return true;
    }
};

TEST(SocketVectorTest, MoreEntriesThanOneSystemCallTakes)
{
    // 70,000 entries: beyond the logged maximum, and 69 blocks of at most 1,024.
    nettest::TcpPair pair;
    Frames out(70000, 3, true);
    Frames in(70000, 3, false);
    auto receiving = std::async(std::launch::async, [&] {
        return pair.server.ReceiveVector(in.vector.data(), in.vector.size(), 10000);
    });
    EXPECT_EQ(pair.client.SendVector(out.vector.data(), out.vector.size(), 10000), static_cast<int>(out.total));
    ASSERT_EQ(receiving.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(receiving.get(), static_cast<int>(in.total));
    EXPECT_TRUE(in.Matches());
}

TEST(SocketVectorTest, PartlyTakenBlocksAreFinishedSoTheStreamHasNoHole)
{
    // A block of 1,024 frames is far more than the kernel's send buffer: the
    // system takes each block only in part.
    nettest::TcpPair pair;
    ASSERT_TRUE(pair.client.SetSendBufferCapacity(65536));
    Frames out(3000, 1420, true);
    auto receiving = std::async(std::launch::async, [&] {
        // Read slowly in odd pieces, so the sender keeps finding its buffer full.
        std::vector<std::uint8_t> got;
        std::vector<std::uint8_t> piece(7777);
        for (int guard = 0; got.size() < out.total && guard < 100000; ++guard) {
            int n = pair.server.Receive(piece.data(), std::min(piece.size(), out.total - got.size()), 5000);
            if (n <= 0)
                break;
            got.insert(got.end(), piece.begin(), piece.begin() + n);
        }
        return got;
    });
    EXPECT_EQ(pair.client.SendVector(out.vector.data(), out.vector.size(), 20000), static_cast<int>(out.total));
    ASSERT_EQ(receiving.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::vector<std::uint8_t> got = receiving.get();
    ASSERT_EQ(got.size(), out.total);
    bool same = true;
    for (std::size_t i = 0; i < got.size() && same; ++i)
        same = got[i] == PatternByte(i);
    EXPECT_TRUE(same);
}

TEST(SocketVectorTest, SendTimeOutAnswersWhatWent)
{
    nettest::TcpPair pair;
    ASSERT_TRUE(pair.client.SetSendBufferCapacity(4096));
    ASSERT_TRUE(pair.server.SetReceiveBufferCapacity(4096));
    Frames out(2000, 1420, true); // far more than both buffers hold; nobody reads
    Stopwatch watch;
    int sent = pair.client.SendVector(out.vector.data(), out.vector.size(), 300);
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int>(out.total));
    EXPECT_GE(watch.Elapsed(), 290);
    EXPECT_LT(watch.Elapsed(), 5000);
}

TEST(SocketVectorTest, ReceiveTimeOutAndCancelHoldForTheWholeMessage)
{
    nettest::TcpPair pair;
    Frames in(4, 1000, false);
    std::vector<std::uint8_t> part(1500, 0x5A);
    ASSERT_EQ(pair.client.Send(part.data(), part.size(), 1000), 1500);
    Stopwatch watch;
    EXPECT_EQ(pair.server.ReceiveVector(in.vector.data(), in.vector.size(), 300), 1500);
    EXPECT_GE(watch.Elapsed(), 290);
    EXPECT_LT(watch.Elapsed(), 3000);

    ASSERT_EQ(pair.client.Send(part.data(), 500, 1000), 500);
    auto receiving = std::async(std::launch::async, [&] {
        return pair.server.ReceiveVector(in.vector.data(), in.vector.size(), 0xFFFFFFFFu);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(pair.server.Cancel());
    ASSERT_EQ(receiving.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(receiving.get(), 500);

    // The peer closing before anything came is a graceful shutdown.
    pair.client.Close();
    EXPECT_EQ(pair.server.ReceiveVector(in.vector.data(), in.vector.size(), 2000), Socket::GracefulShutdown);
}

TEST(SocketVectorTest, EdgeCases)
{
    nettest::TcpPair pair;
    ASSERT_EQ(pair.client.Send("x", 1, 100), 1);
    ASSERT_TRUE(pair.server.Wait(Socket::WaitForReceive, 2000));
    EXPECT_EQ(pair.server.ReceiveVector(nullptr, 0, 100), Socket::GracefulShutdown);
    EXPECT_EQ(pair.client.SendVector(nullptr, 0, 100), 0);
    Socket closed;
    EXPECT_EQ(closed.SendVector(nullptr, 0, 0), Socket::InvalidSocket);
    EXPECT_EQ(closed.ReceiveVector(nullptr, 0, 0), Socket::InvalidSocket);
}

} // namespace
