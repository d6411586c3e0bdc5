#include "hardware/hardware/midi/midi_message.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Hardware::Midi;

TEST(MidiMessageTest, LengthTables)
{
    EXPECT_EQ((std::vector<int>(noteMessageLength, noteMessageLength + 16)),
              (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 2, 2, 3, 0}));
    EXPECT_EQ((std::vector<int>(systemMessageLength, systemMessageLength + 16)),
              (std::vector<int>{128, 2, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(MidiMessageTest, EncodeShortMessage)
{
    struct Case {
        std::uint32_t message;
        bool running;
        unsigned char last;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> const cases{
        {0x7F3C90, true, 0, {0x90, 0x3C, 0x7F}},
        {0x7F3C90, true, 0x90, {0x3C, 0x7F}}, // running status: data bytes only
        {0x7F3C90, false, 0x90, {0x90, 0x3C, 0x7F}},
        {0x7F3C90, true, 0x91, {0x90, 0x3C, 0x7F}}, // another channel
        {0x05C2, true, 0xC2, {0x05}},
        {0x05C2, true, 0, {0xC2, 0x05}},
        {0xFF0005C2, true, 0, {0xC2, 0x05}}, // bits above the message are not sent
        {0xF8, true, 0xF8, {0xF8}},          // system statuses always go whole
        {0x25F1, true, 0xF1, {0xF1, 0x25}},
        {0x2010F2, true, 0, {0xF2, 0x10, 0x20}},
        {0xF7, true, 0, {0xF7}},
        // Not short messages: the start of a system-exclusive message needs
        // more than the packed value holds; a data byte is no status.
        {0x0201F0, true, 0, {}},
        {0x3C, true, 0, {}},
        {0x00, false, 0, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.message);
        EncodedShortMessage const e = EncodeShortMessage(c.message, c.running, c.last);
        ASSERT_LE(e.offset + e.count, 3u);
        EXPECT_EQ(std::vector<unsigned char>(e.bytes + e.offset, e.bytes + e.offset + e.count), c.bytes);
    }
}
