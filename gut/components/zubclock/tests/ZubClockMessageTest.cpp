/*
 * Pins the wire format of the two clock messages against bytes written out by hand. The first test
 * compares the encoders' output with those bytes and then decodes the handwritten bytes, not the
 * output, so an error shared by encoder and decoder cannot cancel out. The second damages valid
 * messages in one respect each and expects the matching error.
 */
#include "zubclock/zubclock_message.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ZubClock::Message;

// Nearly every byte differs from its neighbours, so a swapped or shifted field shows up in the
// comparison. Header spells out the same guid and must change with it.
Gut::Guid MakeGuid()
{
    Gut::DeviceId device;
    for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
        device[i] = static_cast<std::uint8_t>(0xA0 + i);
    return Gut::Guid(0x01020304, 0x0A0B0C0D, device);
}

// Two type bytes, then the guid with its high bytes first: 0x01020304 at offsets 2 to 5,
// 0x0A0B0C0D at 6 to 9, the device from 10. That makes 16 bytes, which puts the command at offset
// 16.
std::vector<std::uint8_t> const Header = {0x98, 0x00, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B,
                                          0x0C, 0x0D, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, std::vector<std::uint8_t> const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ZubClockMessage, RequestAndReplyBytesAndBack)
{
    struct Case {
        char const* name;
        std::vector<std::uint8_t> encoded;
        std::vector<std::uint8_t> expected;
        std::uint8_t command;
        std::uint32_t syncTime;
        // Stays 0 for a request, which carries no such field.
        std::uint32_t serverTime;
    };
    auto const sync = EncodeSync(MakeGuid(), 0x11223344);
    auto const reply = EncodeSyncReply(MakeGuid(), 0x11223344, 0xFFEEDDCC);
    auto const zeros = EncodeSyncReply(MakeGuid(), 0, 0);
    Case const cases[] = {
        {"sync", {sync.begin(), sync.end()}, Join(Header, {0x00, 0x11, 0x22, 0x33, 0x44}), CommandSync, 0x11223344, 0},
        {"reply",
         {reply.begin(), reply.end()},
         Join(Header, {0x01, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xEE, 0xDD, 0xCC}),
         CommandSyncReply,
         0x11223344,
         0xFFEEDDCC},
        {"reply of zeros",
         {zeros.begin(), zeros.end()},
         Join(Header, {0x01, 0, 0, 0, 0, 0, 0, 0, 0}),
         CommandSyncReply,
         0,
         0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.encoded, c.expected);
        Result const result = Decode(c.expected.data(), c.expected.size());
        // Has to be fatal, as the lines below dereference the message.
        ASSERT_TRUE(result.message);
        EXPECT_EQ(result.message->sender, MakeGuid());
        EXPECT_EQ(result.message->command, c.command);
        EXPECT_EQ(result.message->syncTime, c.syncTime);
        EXPECT_EQ(result.message->serverTime, c.serverTime);
    }
    // 16 header bytes, 1 command and 4 of time give 21; a reply's second time makes 25.
    EXPECT_EQ(sync.size(), 21u);
    EXPECT_EQ(reply.size(), 25u);
}

TEST(ZubClockMessage, BadInputIsRefusedWithItsError)
{
    auto const sync = EncodeSync(MakeGuid(), 7);
    auto const reply = EncodeSyncReply(MakeGuid(), 7, 9);
    std::vector<std::uint8_t> const fullSync(sync.begin(), sync.end());
    std::vector<std::uint8_t> const fullReply(reply.begin(), reply.end());
    auto cut = [](std::vector<std::uint8_t> v, std::size_t size) {
        v.resize(size);
        return v;
    };
    auto patched = [](std::vector<std::uint8_t> v, std::size_t at, std::uint8_t value) {
        v[at] = value;
        return v;
    };
    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
        Error error;
    };
    // Short means that not even the command can be read, so 16 bytes fail that way. With a known
    // command, a length too small for it is Malformed: 20 of 21, or 24 of 25.
    Case const cases[] = {
        {"empty", {}, Error::Short},
        {"header only", cut(fullSync, 16), Error::Short},
        {"other type", patched(fullSync, 1, 0x01), Error::WrongType},
        {"command 2", patched(fullSync, 16, 2), Error::BadCommand},
        {"command 0x30", patched(fullSync, 16, 0x30), Error::BadCommand},
        {"sync cut", cut(fullSync, 20), Error::Malformed},
        {"reply cut in its server time", cut(fullReply, 24), Error::Malformed},
        // A reply's command on a request's length.
        {"reply of request length", patched(fullSync, 16, 1), Error::Malformed},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty vector's data() may be null, so the size has to be checked before any byte is
        // read.
        Result const result = Decode(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(result.message);
        EXPECT_EQ(result.error, c.error);
    }
    // A request followed by bytes a newer peer added still reads.
    std::vector<std::uint8_t> longer = fullSync;
    longer.push_back(0x55);
    EXPECT_TRUE(Decode(longer.data(), longer.size()).message);
}

} // namespace
