/*
 * Checks BacklightController::PacketToString on a table of byte runs: the length argument, not the
 * size of the vector, decides how many bytes are written, and a length of zero or -1 gives an
 * empty text.
 */
#include "hardware/hardware/flatpanel_controller/backlight_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BacklightControllerTest, PacketToStringWritesEachByteAsTwoDigitsAndABlank)
{
    struct Case {
        std::vector<unsigned char> bytes;
        int length;
        std::string text;
    };
    Case const cases[] = {
        {{}, 0, ""},
        {{0x0A}, 1, "0A "},
        {{0x0A}, -1, ""},
        {{0xBB, 0x00, 0x0B, 0x03, 0x05, 0x00, 0x7F, 0x92}, 8, "BB 00 0B 03 05 00 7F 92 "},
        {{0xFF, 0xA0, 0x09}, 3, "FF A0 09 "},
        {{0xFF, 0xA0, 0x09}, 2, "FF A0 "},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Hardware::BacklightController::PacketToString(c.bytes.data(), c.length), c.text);
}

} // namespace
