// What a peer sends down a LAN TCP connection: any bytes, then its close.
// The receiving stream takes each message behind its length as a framing
// read by hand says, refuses a length above its limit, and hands a message
// out through reads, peeks and skips of its input buffer exactly as the
// bytes came. Frames go back to the pool, and the pool grows by no more
// than the bytes that came need.
//
// Input: a flags byte (bit 0: the limit of a connection whose sender is not
// validated), a 16-bit seed for the pattern of reads, then the bytes sent.

#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include "system/net/sgvector.h"
#include "system/qorlib/memory_block.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using testsupport::fuzz::Check;

namespace {

constexpr std::size_t MaxMessages = 64;
constexpr std::size_t MaxSteps = 256;

ZubNet::Framework& Lan()
{
    static ZubNet::Framework* framework = new ZubNet::Framework;
    return *framework;
}

std::uint32_t Length(std::string_view at)
{
    auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<std::uint8_t>(at[i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The reads' sizes and kinds, from the seed.
class Pattern {
public:
    explicit Pattern(std::uint16_t seed) : m_state(seed * 2654435761u + 1) {}
    std::uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

private:
    std::uint32_t m_state;
};

// Hands one message out in pieces and checks each against the bytes sent.
void ReadBack(ZubNet::TcpStream& stream, std::string_view message, Pattern& pattern)
{
    std::size_t at = 0;
    std::vector<std::uint8_t> piece;
    for (std::size_t step = 0; step < MaxSteps && at < message.size(); ++step) {
        std::size_t const left = message.size() - at;
        std::uint32_t const r = pattern.Next();
        // Mostly short pieces, now and then one across many frames.
        std::size_t n = r & 0x100 ? 1 + (r >> 9) % left : 1 + (r >> 9) % std::min<std::size_t>(left, 3000);
        piece.assign(n, 0);
        switch (r % 3) {
        case 0: {
            std::size_t const offset = (r >> 4) % (left - n + 1);
            stream.ipeek(static_cast<unsigned int>(offset), piece.data(), static_cast<unsigned int>(n));
            Check(std::memcmp(piece.data(), message.data() + at + offset, n) == 0, "a peek gives the bytes sent");
            break;
        }
        case 1:
            stream.read(piece.data(), static_cast<unsigned int>(n));
            Check(stream.igood() && std::memcmp(piece.data(), message.data() + at, n) == 0,
                  "a read gives the bytes sent");
            at += n;
            break;
        default:
            stream.iforward(static_cast<unsigned int>(n));
            at += n;
            break;
        }
        Check(stream.isize() == static_cast<std::int32_t>(message.size() - at), "what is left to read");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    bool const unvalidated = input.Byte() & 1;
    Pattern pattern(input.Word());
    std::string_view const wire = input.Rest();
    std::uint32_t const limit =
        unvalidated ? ZubNet::TcpStream::UnvalidatedMessageLength : ZubNet::TcpStream::MaxMessageLength;

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    qor::ThreadCachedMemoryBlock const& pool = Net::SgVector::M_frameAllocator;
    std::uint32_t const blocks = pool.CountBlocks();
    std::uint32_t const inUse = Net::SgVector::CountFramesInUse();
    Net::Socket receiving(ends[0], Net::Socket::Tcp);
    std::thread peer([&] {
        for (std::size_t at = 0; at < wire.size();) {
            ssize_t const n = ::send(ends[1], wire.data() + at, wire.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        ::shutdown(ends[1], SHUT_WR);
    });
    {
        ZubNet::TcpStream stream(Lan());
        stream.SetSocket(receiving);
        stream.SetTimeout(5000);
        stream.SetCloseOnReceiveTimeout(false);
        stream.SetReceiveLimit(limit);
        std::size_t at = 0;
        for (std::size_t m = 0; m < MaxMessages; ++m) {
            stream.ioflush();
            bool const fetched = stream.ifetch(0);
            std::size_t const left = wire.size() - at;
            if (left < 4) {
                Check(!fetched && stream.ibad(), "a length cut short fails the input");
                break;
            }
            std::uint32_t const length = Length(wire.substr(at));
            if (length == 0) {
                Check(!fetched && stream.ieof() && receiving.IsValid(), "length 0 leaves the input at its end");
                break;
            }
            if (length > limit) {
                Check(!fetched && stream.ibad() && !receiving.IsValid(), "a length above the limit closes");
                break;
            }
            if (length > left - 4) {
                Check(!fetched && stream.ibad() && !receiving.IsValid(), "a message cut short closes");
                break;
            }
            Check(fetched && stream.isize() == static_cast<std::int32_t>(length), "a message arrives whole");
            ReadBack(stream, wire.substr(at + 4, length), pattern);
            at += 4 + length;
        }
    }
    // A peer still sending is cut off.
    receiving.Close();
    peer.join();
    ::close(ends[1]);
    Check(Net::SgVector::CountFramesInUse() <= inUse, "every frame goes back");
    // Frames for what came, a first batch and what the threads' caches keep.
    std::uint32_t const needed =
        static_cast<std::uint32_t>(wire.size() / Net::SgVector::FrameSize) + 16 + 2 * Net::SgVector::FramesPerBlock;
    Check(pool.CountBlocks() <= blocks + needed / Net::SgVector::FramesPerBlock + 1,
          "the pool grows by what came, not by what was announced");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    auto frame = [](std::string const& body) {
        std::uint32_t const n = static_cast<std::uint32_t>(body.size());
        std::string framed = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        return framed + body;
    };
    auto seed = [](std::uint8_t flags, std::string const& wire) {
        return std::string{char(flags), char(0x12), char(0x34)} + wire;
    };
    std::string announcement(2 + 14 + 83, '\0');
    announcement[0] = char(0x95);
    announcement[1] = char(0x01);
    seeds.Add("announcement", seed(1, frame(announcement)));
    std::string counting(3000, '\0');
    for (std::size_t i = 0; i < counting.size(); ++i)
        counting[i] = char(i * 7);
    seeds.Add("three-messages", seed(0, frame("ab") + frame(counting) + frame(std::string(1, 'z'))));
    std::string large(40000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = char(i * 13 + i / 1420);
    seeds.Add("beyond-a-first-batch", seed(0, frame(large)));
    seeds.Add("cut-short", seed(0, frame(counting).substr(0, 2000)));
}
