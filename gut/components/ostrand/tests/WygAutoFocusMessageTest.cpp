/*
 * Runs the autofocus parser over whole, damaged and shortened messages, and its stream operator
 * over parsed ones. Each parse works on a fresh holder filled with marker values, so the tests can
 * tell which fields the parser wrote before it gave up. The parser stores fields as it goes, and a
 * failed parse may therefore leave some of them set and a payload allocated. The holder frees that
 * payload in every case.
 */
#include "ostrand/WygAutoFocusMessage.h"

#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using testsupport::HexBytes;

namespace {

// A record as its holder sets it up, freed as its holder frees it.
struct HeldMessage {
    // 0xEE has bit 7 set, which no accepted byte has, so a field that still holds it was not
    // written.
    WygAutoFocusMessage message{0xEE, 0xEE, 0xEEEEEEEE, nullptr};
    ~HeldMessage() { delete[] message.m_data; }
};

// The checksum is the inverted sum of the bytes before it, cut to seven bits: 10 + 00 + 20 is
// 0x30, which gives 0x4F.
struct ParseCase {
    char const* name;
    char const* bytes;
    bool parses;
    // What the record holds afterwards; nullopt where it is not written.
    std::optional<uint8_t> byte0;
    std::optional<uint8_t> byte2;
    // With nullopt the length is not compared. Three bytes, for example, leave the wrapped value 3
    // - 5 = 0xFFFFFFFE in the field.
    std::optional<uint32_t> length;
    // The payload stored in m_data, nullopt when m_data stays null.
    std::optional<char const*> payload;
};

// clang-format off
ParseCase const parseCases[] = {
    {"empty payload",        "10 00 20 4F F7",          true,  0x10, 0x20, 0u, ""},
    {"three bytes",          "01 00 02 41 42 43 36 F7", true,  0x01, 0x02, 3u, "41 42 43"},
    {"second byte not 0",    "10 01 20 4E F7",          false, 0x10, {},   {}, {}},
    {"payload byte 0x80",    "01 00 02 41 80 43 36 F7", false, 0x01, 0x02, 3u, {}},
    {"first byte 0x80",      "80 00 20 4F F7",          false, {},   {},   {}, {}},
    {"bad checksum",         "01 00 02 41 42 43 37 F7", false, 0x01, 0x02, 3u, "41 42 43"},
    {"bad end byte",         "01 00 02 41 42 43 36 F0", false, 0x01, 0x02, 3u, "41 42 43"},
    {"no bytes",             "",                        false, {},   {},   {}, {}},
    {"one byte",             "10",                      false, 0x10, {},   {}, {}},
    {"two bytes",            "10 00",                   false, 0x10, {},   {}, {}},
    {"three bytes only",     "10 00 20",                false, 0x10, 0x20, {}, {}},
    {"four bytes",           "10 00 20 4F",             false, 0x10, 0x20, {}, {}},
    // One byte too many: the checksum is taken for the payload, 0xF7 for the checksum.
    {"trailing byte",        "10 00 20 4F F7 00",       false, 0x10, 0x20, 1u, "4F"},
};
// clang-format on

TEST(WygAutoFocusMessageTest, ParsesEachInputAsTheTableSays)
{
    for (ParseCase const& c : parseCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> const bytes = HexBytes(c.bytes);
        // A new record for each case, since a parse allocates without freeing an earlier payload.
        HeldMessage held;
        WygAutoFocusMessage& m = held.message;
        EXPECT_EQ(m.ParseAutoFocus(bytes.data(), static_cast<unsigned>(bytes.size())), c.parses);
        EXPECT_EQ(m.m_byte0, c.byte0.value_or(0xEE));
        EXPECT_EQ(m.m_byte2, c.byte2.value_or(0xEE));
        if (c.length) {
            EXPECT_EQ(m.m_length, *c.length);
        }
        if (!c.payload) {
            EXPECT_EQ(m.m_data, nullptr);
            continue;
        }
        // This holds for an empty payload too: an array new of size 0 still returns a non-null
        // pointer.
        ASSERT_NE(m.m_data, nullptr);
        std::vector<uint8_t> const payload = HexBytes(*c.payload);
        EXPECT_EQ(std::vector<uint8_t>(m.m_data, m.m_data + m.m_length), payload);
    }
}

TEST(WygAutoFocusMessageTest, ReadsNoByteBeyondTheGivenLength)
{
    // The whole message lies in the buffer, but the length given ends it
    // before its end byte.
    std::vector<uint8_t> const bytes = HexBytes("01 00 02 41 42 43 36 F7");
    // Stops at 7, as all 8 bytes would parse. At 7 the payload is taken as 41 42, and 0x43 stands
    // where the checksum 0x79 is due.
    for (unsigned length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        // Holds just the first length bytes, so nothing of the message follows them in the copy.
        std::vector<uint8_t> const cut(bytes.begin(), bytes.begin() + length);
        HeldMessage held;
        EXPECT_FALSE(held.message.ParseAutoFocus(cut.data(), length));
    }
}

TEST(WygAutoFocusMessageTest, ValidateByteAddsSevenBitBytesOnly)
{
    // Starts at 10 to show that the byte is added and not assigned: 10 + 127 = 137. The two
    // rejected inputs then leave the sum alone.
    unsigned sum = 10;
    unsigned char const low = 0x7F;
    unsigned char const high = 0x80;
    EXPECT_TRUE(WygAutoFocusMessage::ValidateByte(&low, sum));
    EXPECT_EQ(sum, 137u);
    EXPECT_FALSE(WygAutoFocusMessage::ValidateByte(&high, sum));
    EXPECT_FALSE(WygAutoFocusMessage::ValidateByte(nullptr, sum));
    EXPECT_EQ(sum, 137u);
}

TEST(WygAutoFocusMessageTest, WritesItsFieldsBigEndianWithoutPadding)
{
    // The stream carries neither the zero second byte, nor the checksum, nor the end byte; a
    // four-byte length precedes the payload.
    struct StreamCase {
        char const* message;
        char const* stream;
    };
    StreamCase const cases[] = {
        {"10 00 20 4F F7", "10 20 00 00 00 00"},
        {"01 00 02 41 42 43 36 F7", "01 02 00 00 00 03 41 42 43"},
    };
    for (StreamCase const& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<uint8_t> const bytes = HexBytes(c.message);
        HeldMessage held;
        // The operator needs a parsed record, because it writes m_length bytes from m_data.
        ASSERT_TRUE(held.message.ParseAutoFocus(bytes.data(), static_cast<unsigned>(bytes.size())));
        testsupport::ByteStream out;
        out << held.message;
        EXPECT_EQ(out.Bytes(), HexBytes(c.stream));
    }
}

} // namespace
