/*
 * Checks the buffered TCP stream by passing messages between two connected sockets and by probing
 * its buffers with no peer. Written bytes gather in the output until ocommit sends them; ifetch
 * waits for the requested number of bytes, which the read calls then take from the input. Input
 * and output each carry their own state, which some cases spoil and then clear. Committed output
 * stays in place, so a fresh message needs oflush first.
 */
#include "system/net/tcpstream.h"

#include "system/net/tests/Loopback.h"
#include "system/qorlib/exception.h"
#include "testsupport/system/AllocationCounter.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace {

using Net::Socket;
using Net::TcpStream;

// Both streams stand on the pair's own sockets, so a case can compare them with client and server.
// The time limit makes a lost message fail a case instead of hanging it.
struct StreamPair : nettest::TcpPair {
    TcpStream writer;
    TcpStream reader;

    StreamPair()
    {
        writer.SetSocket(client);
        reader.SetSocket(server);
        writer.SetTimeout(2000);
        reader.SetTimeout(2000);
    }
};

TEST(TcpStreamTest, MessageRoundTrip)
{
    StreamPair p;
    // SetSocket gives the stream the peer's address, not the socket's own.
    EXPECT_EQ(p.writer.GetAddress(), p.client.GetPeerAddress());
    EXPECT_EQ(p.writer.ocapacity(), 93061120);

    p.writer << 0x12345678u << static_cast<unsigned short>(0xBEEF) << qor::string<wchar_t>(L"cue 1");
    std::int32_t size = p.writer.osize();
    // The number takes 4 bytes, the short 2, and the string 4 besides its five characters of 2
    // bytes each: 20 in all. This counts on a two-byte wchar_t.
    EXPECT_EQ(size, 4 + 2 + 4 + 10);
    ASSERT_TRUE(p.writer.ocommit());
    ASSERT_TRUE(p.reader.ifetch(static_cast<unsigned>(size)));
    EXPECT_EQ(p.reader.isize(), size);
    unsigned int word = 0;
    unsigned short half = 0;
    qor::string<wchar_t> text;
    p.reader >> word >> half >> text;
    EXPECT_TRUE(p.reader.igood());
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_EQ(half, 0xBEEF);
    EXPECT_EQ(text, L"cue 1");

    // Sent twice without oflush: the same bytes twice.
    ASSERT_TRUE(p.writer.ocommit());
    ASSERT_TRUE(p.reader.ifetch(static_cast<unsigned>(size)));
    // Reading just 4 of the 20 bytes leaves 16 for iflush to drop.
    p.reader >> word;
    EXPECT_EQ(word, 0x12345678u);
    p.reader.iflush();
    EXPECT_TRUE(p.reader.ieof());
    EXPECT_EQ(p.reader.isize(), 0);
}

TEST(TcpStreamTest, LargeMessageAcrossManyFrames)
{
    StreamPair p;
    std::vector<std::uint8_t> payload(3 * 1024 * 1024 + 17);
    // The shifted term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 512
    // is 1, so a misplaced block shows.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i ^ (i >> 9));
    p.writer.write(payload.data(), static_cast<unsigned>(payload.size()));
    // The fetch runs on its own thread because a commit this large may have to wait until the peer
    // reads. The task refers to p and payload, which are declared before the future and so outlive
    // it.
    auto receiving =
        std::async(std::launch::async, [&] { return p.reader.ifetch(static_cast<unsigned>(payload.size())); });
    EXPECT_TRUE(p.writer.ocommit());
    ASSERT_EQ(receiving.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_TRUE(receiving.get());
    std::vector<std::uint8_t> got(payload.size());
    p.reader.read(got.data(), static_cast<unsigned>(got.size()));
    EXPECT_TRUE(p.reader.igood());
    EXPECT_EQ(got, payload);
}

TEST(TcpStreamTest, InputEdges)
{
    StreamPair p;
    EXPECT_FALSE(p.reader.ifetch(0)); // no framing of its own: a size is needed
    EXPECT_TRUE(p.reader.ieof());

    p.writer.write("abc", 3);
    ASSERT_TRUE(p.writer.ocommit());
    ASSERT_TRUE(p.reader.ifetch(3));
    std::uint8_t buffer[4] = {};
    p.reader.read(buffer, 4); // more than buffered: nothing copied
    EXPECT_TRUE(p.reader.ieof());
    EXPECT_EQ(buffer[0], 0);
    // The failed read did not move the position: once the state is good, the next byte is still
    // 'a', and the peek adds 'b' and 'c' without consuming them.
    p.reader.setigood();
    p.reader.read(buffer, 1);
    p.reader.ipeek(0, buffer + 1, 2); // from the first unread byte
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
    // Two bytes are unread, so a skip of 100 stops at the end and still succeeds. Input already
    // passed can't be brought back.
    EXPECT_TRUE(p.reader.iforward(100));
    EXPECT_EQ(p.reader.isize(), 0);
    EXPECT_FALSE(p.reader.irewind());

    // A time-out shows as bad; the next receive starts good again.
    p.reader.SetTimeout(100);
    EXPECT_FALSE(p.reader.ifetch(10));
    EXPECT_TRUE(p.reader.ibad());
    // The output still holds "abc"; without this flush the commit would send 13 bytes, and the
    // fetch of 10 would begin with the old ones.
    p.writer.oflush();
    p.writer.write("0123456789", 10);
    ASSERT_TRUE(p.writer.ocommit());
    EXPECT_TRUE(p.reader.ifetch(10));
    EXPECT_TRUE(p.reader.igood());
}

TEST(TcpStreamTest, OutputEdges)
{
    TcpStream s;
    s.write("abcdef", 6);
    std::uint8_t const xy[] = {'x', 'y'};
    // Six bytes are written, so two at offset 4 end exactly at the limit, while two at offset 5
    // would need a seventh.
    EXPECT_TRUE(s.replace(4, xy, 2));
    EXPECT_FALSE(s.replace(5, xy, 2)); // nothing written is not a success
    EXPECT_EQ(s.At(4), 'x');
    EXPECT_THROW(s.At(6), qor::boundary);
    char peek[6];
    s.opeek(0, peek, 6);
    EXPECT_EQ(std::string(peek, 6), "abcdxy");
    // Opens two bytes at offset 2: "cdxy" moves up to offset 4 and the size grows from 6 to 8.
    EXPECT_TRUE(s.oresize(2, 2));
    EXPECT_EQ(s.osize(), 8);
    s.opeek(4, peek, 4);
    EXPECT_EQ(std::string(peek, 4), "cdxy");

    // No socket: the output stays good; a datagram socket makes it bad.
    EXPECT_FALSE(s.ocommit());
    EXPECT_TRUE(s.ogood());
    s.SetSocket(Socket(Socket::Udp));
    EXPECT_FALSE(s.ocommit());
    EXPECT_TRUE(s.obad());
    s.write("z", 1); // ignored while not good
    EXPECT_EQ(s.osize(), 8);
    EXPECT_FALSE(s.ocommit()); // "Stream error"
    s.oflush();
    EXPECT_TRUE(s.ogood());
    EXPECT_EQ(s.osize(), 0);
    EXPECT_FALSE(s.ifetch(4));
    EXPECT_TRUE(s.ibad());

    TcpStream none(Socket{});
    EXPECT_EQ(none.GetAddress(), Net::Address());
    EXPECT_FALSE(none.ifetch(4));
    EXPECT_TRUE(none.ibad());
}

TEST(TcpStreamTest, CopiesShareTheSocketNotTheBuffers)
{
    StreamPair p;
    p.writer.write("abc", 3);
    p.writer.setobad();
    // The source has unsent bytes and a bad state, so the copy proves that neither comes along.
    TcpStream copy(p.writer);
    EXPECT_EQ(copy.GetSocket(), p.client);
    EXPECT_EQ(copy.GetTimeout(), 2000u);
    EXPECT_EQ(copy.osize(), 0);
    EXPECT_TRUE(copy.ogood());
    TcpStream assigned;
    assigned.write("xyz", 3);
    // Assignment also discards what the target had written itself.
    assigned = p.writer;
    EXPECT_EQ(assigned.osize(), 0);
    EXPECT_TRUE(assigned.ogood());

    // The constructor from a socket takes its own address.
    TcpStream own(p.client);
    EXPECT_EQ(own.GetAddress(), p.client.GetAddress());
}

TEST(TcpStreamTest, SteadyMessagesAllocateNothing)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    StreamPair p;
    std::vector<std::uint8_t> payload(5000, 0x42), got(5000);
    auto round = [&] {
        p.writer.oflush();
        p.writer.write(payload.data(), 5000);
        return p.writer.ocommit() && p.reader.ifetch(5000) && (p.reader.read(got.data(), 5000), p.reader.igood());
    };
    ASSERT_TRUE(round()); // the first message takes the frame tables and frames
    // Counting starts after the warm-up round and after both vectors exist, so just the steady
    // rounds are measured.
    testsupport::AllocationCounter counter;
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(round());
    EXPECT_EQ(counter.Count(), 0u);
}

} // namespace
