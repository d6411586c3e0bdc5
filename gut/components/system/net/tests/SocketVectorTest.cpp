#include "system/net/socket.h"

#include "system/net/tests/Loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

namespace {

using Net::Socket;
using nettest::Stopwatch;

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
    auto receiving = std::async(std::launch::async,
                                [&] { return pair.server.ReceiveVector(in.vector.data(), in.vector.size(), 10000); });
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

// Entries that follow one another in memory go to the system as one element,
// as a pool's frames do; a block taken in part inside such a run, an empty
// entry and runs broken by a gap must still give the bytes in order.
TEST(SocketVectorTest, EntriesLyingBackToBackMoveInOrder)
{
    nettest::TcpPair pair;
    ASSERT_TRUE(pair.client.SetSendBufferCapacity(65536));
    std::size_t const size = 1420;
    std::vector<std::uint8_t> memory(3000 * size + 3000);
    std::vector<Socket::IoVector> out;
    std::size_t total = 0;
    for (std::size_t i = 0, at = 0; i < 3000; ++i) {
        std::size_t const length = i == 700 ? 0 : size;
        for (std::size_t j = 0; j < length; ++j)
            memory[at + j] = PatternByte(total + j);
        out.push_back({memory.data() + at, length});
        total += length;
        at += length + (i % 97 == 96 ? 1 : 0); // now and then a gap ends a run
    }
    auto receiving = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> into(total);
        std::vector<Socket::IoVector> in;
        for (std::size_t at = 0; at < total; at += 999)
            in.push_back({into.data() + at, std::min<std::size_t>(999, total - at)});
        int const got = pair.server.ReceiveVector(in.data(), in.size(), 20000);
        return std::make_pair(got, into);
    });
    EXPECT_EQ(pair.client.SendVector(out.data(), out.size(), 20000), static_cast<int>(total));
    ASSERT_EQ(receiving.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto const [got, into] = receiving.get();
    ASSERT_EQ(got, static_cast<int>(total));
    bool same = true;
    for (std::size_t i = 0; i < total && same; ++i)
        same = into[i] == PatternByte(i);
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
    auto receiving = std::async(
        std::launch::async, [&] { return pair.server.ReceiveVector(in.vector.data(), in.vector.size(), 0xFFFFFFFFu); });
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
