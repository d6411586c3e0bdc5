#include "system/net/sginput.h"

#include "system/net/sgvector.h"
#include "system/net/tests/Loopback.h"
#include "system/qorlib/memory_block.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Net::SgInput;

std::vector<std::uint8_t> Sequence(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return v;
}

unsigned FreeFrames()
{
    return Net::SgVector::M_frameAllocator.CountFree();
}

// Frames taken from the pool, counted against its free list (which may grow a block).
class FrameCount {
public:
    unsigned Taken() const { return Total() - FreeFrames(); }

private:
    static unsigned Total() { return Net::SgVector::M_frameAllocator.CountBlocks() * 64; }
};

TEST(SgInputTest, ReceivesExactlyAndGivesFramesBackAsRead)
{
    nettest::TcpPair pair;
    auto data = Sequence(2841);
    ASSERT_EQ(pair.client.Send(data.data(), data.size(), 1000), 2841);

    FrameCount frames;
    unsigned before = frames.Taken();
    SgInput in;
    EXPECT_EQ(in.GetCapacity(), 93061120u);
    ASSERT_TRUE(in.Receive(pair.server, 2841, 2000));
    EXPECT_EQ(in.GetSize(), 2841u);
    EXPECT_EQ(frames.Taken() - before, 3u); // 1,420 + 1,420 + 1

    std::uint8_t peek[4];
    EXPECT_EQ(in.Peek(1418, peek, 4), 4u);
    EXPECT_TRUE(std::equal(peek, peek + 4, data.begin() + 1418));

    std::vector<std::uint8_t> got(1420);
    EXPECT_EQ(in.Read(got.data(), 1420), 1420u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
    EXPECT_EQ(frames.Taken() - before, 2u); // the first frame went back
    EXPECT_EQ(in.Peek(0, peek, 1), 1u);
    EXPECT_EQ(peek[0], data[1420]); // peeking counts from the next unread byte

    EXPECT_EQ(in.Read(got.data(), 1422), 0u); // more than is unread: nothing taken
    EXPECT_EQ(in.GetSize(), 1421u);
    in.SeekForward(1000);
    EXPECT_EQ(in.Read(got.data(), 421), 421u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 421, data.begin() + 2420));
    EXPECT_EQ(in.GetSize(), 0u);
    EXPECT_EQ(frames.Taken(), before); // read to the end: the table is empty

    // The next message starts afresh.
    ASSERT_EQ(pair.client.Send(data.data(), 2840, 1000), 2840);
    ASSERT_TRUE(in.Receive(pair.server, 2840, 2000));
    EXPECT_EQ(frames.Taken() - before, 2u);
    in.SeekForward(100000); // at most everything
    EXPECT_EQ(in.GetSize(), 0u);
    EXPECT_EQ(frames.Taken(), before);
}

TEST(SgInputTest, MessagesQueueBehindUnreadBytes)
{
    nettest::TcpPair pair;
    auto data = Sequence(5000);
    ASSERT_EQ(pair.client.Send(data.data(), data.size(), 1000), 5000);
    SgInput in;
    ASSERT_TRUE(in.Receive(pair.server, 100, 2000));
    ASSERT_TRUE(in.Receive(pair.server, 4900, 2000));
    std::vector<std::uint8_t> got(5000);
    EXPECT_EQ(in.Read(got.data(), 5000), 5000u);
    EXPECT_EQ(got, data);
    in.Clear();
    EXPECT_EQ(in.GetSize(), 0u);
}

// Bytes an earlier read brought start the message, the socket gives the
// rest; a message that does not come whole leaves none of them to read.
TEST(SgInputTest, AHeadReadBeforeStartsTheMessage)
{
    auto const data = Sequence(5000);
    for (std::uint32_t const head : {1u, 1420u, 2000u, 5000u}) {
        SCOPED_TRACE(head);
        nettest::TcpPair pair;
        ASSERT_EQ(pair.client.Send(data.data() + head, data.size() - head, 1000), static_cast<int>(data.size() - head));
        SgInput in;
        ASSERT_TRUE(in.Receive(pair.server, 5000, 2000, data.data(), head));
        std::vector<std::uint8_t> got(5000);
        EXPECT_EQ(in.Read(got.data(), 5000), 5000u);
        EXPECT_EQ(got, data);
    }
    nettest::TcpPair pair;
    ASSERT_EQ(pair.client.Send(data.data() + 100, 100, 1000), 100);
    SgInput in;
    EXPECT_FALSE(in.Receive(pair.server, 5000, 50, data.data(), 100));
    EXPECT_EQ(in.GetSize(), 0u);
}

TEST(SgInputTest, FailedReceivesLeaveNothingToRead)
{
    nettest::TcpPair pair;
    SgInput in;
    FrameCount frames;
    unsigned before = frames.Taken();

    EXPECT_FALSE(in.Receive(pair.server, 0, 100));
    // Beyond the capacity: refused before anything is read from the socket.
    ASSERT_EQ(pair.client.Send("abc", 3, 1000), 3);
    ASSERT_TRUE(pair.server.Wait(Net::Socket::WaitForReceive, 2000));
    EXPECT_FALSE(in.Receive(pair.server, in.GetCapacity() + 1, 100));
    EXPECT_EQ(pair.server.GetPendingReadLength(), 3u);

    // Three bytes of a 3,000-byte message before the time-out: the partial
    // bytes are dropped with their frames, never handed out as a message.
    EXPECT_FALSE(in.Receive(pair.server, 3000, 200));
    EXPECT_EQ(in.GetSize(), 0u);
    EXPECT_EQ(frames.Taken(), before);
    std::uint8_t byte;
    EXPECT_EQ(in.Read(&byte, 1), 0u);

    pair.client.Close();
    EXPECT_FALSE(in.Receive(pair.server, 10, 2000));
    EXPECT_EQ(frames.Taken(), before);
}

TEST(SgInputTest, FramesGoBackOnOtherThreadsThanTheOneThatTookThem)
{
    nettest::TcpPair pair;
    auto data = Sequence(20 * 1420);
    FrameCount frames;
    unsigned before = frames.Taken();
    auto in = std::make_unique<SgInput>();
    // One thread receives, so the frames come from its cache ...
    std::thread([&] {
        ASSERT_EQ(pair.client.Send(data.data(), data.size(), 1000), static_cast<int>(data.size()));
        ASSERT_TRUE(in->Receive(pair.server, static_cast<std::uint32_t>(data.size()), 2000));
    }).join();
    EXPECT_EQ(frames.Taken() - before, 20u);
    // ... another reads half and gives those frames back ...
    std::vector<std::uint8_t> got(data.size());
    std::thread([&] { EXPECT_EQ(in->Read(got.data(), 10 * 1420), 10u * 1420); }).join();
    EXPECT_EQ(frames.Taken() - before, 10u);
    // ... and a third reads the rest and drops the buffer.
    std::thread([&] {
        EXPECT_EQ(in->Read(got.data() + 10 * 1420, 10 * 1420), 10u * 1420);
        in.reset();
    }).join();
    EXPECT_EQ(got, data);
    EXPECT_EQ(frames.Taken(), before);
}

} // namespace
