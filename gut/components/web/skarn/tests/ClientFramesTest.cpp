#include "web/skarn/tufao/clientframes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A client frame's bytes with a payload of `length` bytes of 'p', masked or not.
std::string Frame(std::uint64_t length, bool masked = true)
{
    std::string frame(1, static_cast<char>(0x81));
    char const mask = masked ? static_cast<char>(0x80) : 0;
    if (length < 126) {
        frame += static_cast<char>(mask | static_cast<char>(length));
    } else if (length < 65536) {
        frame += static_cast<char>(mask | 126);
        frame += static_cast<char>(length >> 8);
        frame += static_cast<char>(length & 0xFF);
    } else {
        frame += static_cast<char>(mask | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((length >> shift) & 0xFF);
    }
    if (masked)
        frame += "\x01\x02\x03\x04";
    // An unmasked head's payload is never read: a few bytes stand for it.
    return frame + std::string(masked ? length : std::min<std::uint64_t>(length, 8), 'p');
}

TEST(ClientFramesTest, FindsTheFirstUnmaskedHeadWhateverThePiecesTheStreamComesIn)
{
    struct Case {
        char const* name;
        std::string stream;
        bool fine;
    };
    // A payload of unmasked-looking bytes is skipped, never read as a head.
    std::string const lookalike = Frame(0) + std::string("\x81\x05", 2);
    std::vector<Case> const cases = {
        {"empty masked frame", Frame(0), true},
        {"7-bit, 16-bit and 64-bit lengths", Frame(125) + Frame(126) + Frame(65535) + Frame(65536), true},
        {"unmasked alone", Frame(5, false), false},
        {"unmasked behind masked ones", Frame(3) + Frame(300) + Frame(5, false), false},
        {"a payload holding a head's bytes", Frame(2).substr(0, 6) + std::string("\x81\x05", 2), true},
        {"after a frame without payload", lookalike, false},
    };
    for (Case const& c : cases) {
        Tufao::ClientFrames whole;
        EXPECT_EQ(whole.Take(c.stream.data(), c.stream.size()), c.fine) << c.name;
        Tufao::ClientFrames bytewise;
        bool fine = true;
        for (char const byte : c.stream)
            fine = bytewise.Take(&byte, 1);
        EXPECT_EQ(fine, c.fine) << c.name << ", a byte at a time";
    }
}

TEST(ClientFramesTest, AnUnmaskedHeadIsRememberedAndSkippedPayloadCounts)
{
    Tufao::ClientFrames frames;
    std::string const head = Frame(70000).substr(0, 14);
    ASSERT_TRUE(frames.Take(head.data(), head.size()));
    EXPECT_EQ(frames.PayloadLeft(), 70000u);
    frames.SkipPayload(69999);
    EXPECT_EQ(frames.PayloadLeft(), 1u);
    // The payload's last byte, then an unmasked head: refused from then on.
    std::string const rest = "p" + Frame(1, false);
    EXPECT_FALSE(frames.Take(rest.data(), rest.size()));
    std::string const good = Frame(1);
    EXPECT_FALSE(frames.Take(good.data(), good.size()));
    EXPECT_EQ(frames.PayloadLeft(), 0u);
}

} // namespace
