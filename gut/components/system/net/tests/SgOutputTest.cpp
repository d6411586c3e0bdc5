#include "system/net/sgoutput.h"

#include "system/net/tests/Loopback.h"
#include "system/qorlib/exception.h"

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <vector>

namespace {

using Net::SgOutput;

std::vector<std::uint8_t> OutputSequence(std::size_t n, std::uint8_t start = 0)
{
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

std::vector<std::uint8_t> Contents(SgOutput const& out)
{
    std::vector<std::uint8_t> v(out.GetSize());
    EXPECT_EQ(out.Peek(0, v.data(), out.GetSize()), out.GetSize());
    return v;
}

// What the peer receives when the buffer is sent, and how many receives it took.
std::vector<std::uint8_t> SendAndCollect(SgOutput& out, bool& sent)
{
    nettest::TcpPair pair;
    sent = out.Send(pair.client, 2000);
    pair.client.Close();
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[4096];
    for (int guard = 0; guard < 10000; ++guard) {
        int n = pair.server.Receive(buffer, sizeof buffer, 2000);
        if (n <= 0)
            break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

TEST(SgOutputTest, FramesFillInOrder)
{
    SgOutput out;
    EXPECT_EQ(out.GetCapacity(), 93061120u);
    auto first = OutputSequence(1420);
    EXPECT_EQ(out.Append(first.data(), 1420), 1420u);
    std::uint8_t extra = 0xEE;
    EXPECT_EQ(out.Append(&extra, 1), 1u);
    EXPECT_EQ(out.GetSize(), 1421u);
    EXPECT_EQ(out.GetChar(1419), first[1419]);
    EXPECT_EQ(out.GetChar(1420), 0xEE); // the first byte of the second frame

    // A write across the frame end: two bytes at the end of one, two at the start of the next.
    std::uint8_t const patch[] = {1, 2, 3, 4};
    EXPECT_EQ(out.Append(patch, 4), 4u);
    EXPECT_EQ(out.Write(1418, patch, 4), 4u);
    std::uint8_t back[4];
    EXPECT_EQ(out.Peek(1418, back, 4), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 4), std::vector<std::uint8_t>(patch, patch + 4));

    EXPECT_EQ(out.Write(out.GetSize() - 1, patch, 2), 0u);
    EXPECT_EQ(out.Peek(out.GetSize() - 1, back, 2), 0u);
    EXPECT_THROW(out.GetChar(out.GetSize()), qor::boundary);

    bool sent = false;
    auto got = SendAndCollect(out, sent);
    EXPECT_TRUE(sent);
    EXPECT_EQ(got, Contents(out));
    // Sending leaves the buffer as it was.
    EXPECT_EQ(out.GetSize(), 1425u);
}

TEST(SgOutputTest, ResizeMovesTheTail)
{
    SgOutput out;
    auto data = OutputSequence(3000);
    out.Append(data.data(), 3000);

    ASSERT_TRUE(out.ResizeAt(1000, 500));
    EXPECT_EQ(out.GetSize(), 3500u);
    auto grown = Contents(out);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1000, grown.begin()));
    EXPECT_TRUE(std::equal(data.begin() + 1000, data.end(), grown.begin() + 1500));

    ASSERT_TRUE(out.ResizeAt(1500, -500));
    EXPECT_EQ(Contents(out), data);

    EXPECT_TRUE(out.ResizeAt(10, 0));
    EXPECT_FALSE(out.ResizeAt(3001, 4)); // beyond the size
    EXPECT_FALSE(out.ResizeAt(10, -11)); // before the start
    EXPECT_EQ(Contents(out), data);

    // Shrinking over a frame boundary gives the frames back; appending goes on from the new end.
    ASSERT_TRUE(out.ResizeAt(3000, -2000));
    EXPECT_EQ(out.GetSize(), 1000u);
    std::uint8_t tail = 0x77;
    out.Append(&tail, 1);
    EXPECT_EQ(out.GetChar(1000), 0x77);
    EXPECT_EQ(out.GetChar(999), data[999]);
}

TEST(SgOutputTest, ClearAndEmptySends)
{
    SgOutput never;
    never.Clear();
    EXPECT_EQ(never.GetSize(), 0u);
    nettest::TcpPair pair;
    EXPECT_TRUE(never.Send(pair.client, 100)); // nothing to send
    EXPECT_EQ(pair.server.GetPendingReadLength(), 0u);

    SgOutput out;
    auto data = OutputSequence(5000);
    out.Append(data.data(), 5000);
    out.Clear();
    EXPECT_EQ(out.GetSize(), 0u);
    out.Append(data.data(), 10);
    EXPECT_EQ(Contents(out), OutputSequence(10));

    Net::Socket closed;
    EXPECT_FALSE(out.Send(closed, 0));
}

} // namespace
