/*
 * Drives Emotion against a pseudo-terminal: what the class sends on the slave side is read back
 * from the other end and compared byte by byte. The tests cover the packets, the line chosen when
 * none is given, and a line that does not exist. Emotion opens its line as it is constructed, so
 * the terminal, the link and the root prefix have to be in place before it is made.
 */
#include "hardware/hardware/flatpanel_controller/emotion.h"

#include "testsupport/hardware/PseudoTerminal.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <numeric>
#include <vector>

namespace {

using Hardware::Emotion;
using testsupport::PseudoTerminal;
using Bytes = std::vector<unsigned char>;

TEST(EmotionTest, SendsEachPacketWholeOnTheLine)
{
    struct Case {
        unsigned char operation;
        unsigned char target;
        unsigned int value;
        Bytes packet;
    };
    Case const cases[] = {
        // The backlight level.
        {0x81,
         0x6B,
         127,
         {0x10, 0xFF, 0x01, 0x81, 0x03, 0x06, 0x00, 0x76, 0x01, 0x01, 0x00, 0x6B, 0x00, 0x7F, 0x00, 0x04}},
        {0x81,
         0x6B,
         255,
         {0x10, 0xFF, 0x01, 0x81, 0x03, 0x06, 0x00, 0xF6, 0x01, 0x01, 0x00, 0x6B, 0x00, 0xFF, 0x00, 0x04}},
        // A 16-bit value goes low byte first.
        {0x81,
         0x6B,
         0x3A7F,
         {0x10, 0xFF, 0x01, 0x81, 0x03, 0x06, 0x00, 0xB0, 0x01, 0x01, 0x00, 0x6B, 0x00, 0x7F, 0x3A, 0x90}},
        // Only the low 16 bits of a value go out; the 16-bit sum carries.
        {0xFF,
         0xFF,
         0x1FFFF,
         {0x10, 0xFF, 0x01, 0xFF, 0x03, 0x06, 0x00, 0x07, 0x04, 0x01, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xDF}},
    };
    PseudoTerminal line;
    Emotion emotion(line.SlavePath(), Emotion::DefaultSpeed);
    termios const settings = line.Settings();
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B115200));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        // The level rows go through SetBacklightLevel and the last row through SetOperation, so
        // both entry points are checked.
        if (c.operation == 0x81 && c.target == 0x6B)
            EXPECT_EQ(emotion.SetBacklightLevel(c.value), 0);
        else
            EXPECT_EQ(emotion.SetOperation(c.operation, c.target, c.value), 0);
        Bytes const sent = line.ReadSent(16);
        EXPECT_EQ(sent, c.packet);
        // The bytes of a whole packet add up to a multiple of 256; for level 127 they come to 768,
        // three times 256.
        EXPECT_EQ(std::accumulate(sent.begin(), sent.end(), 0u) % 256, 0u);
    }
    EXPECT_TRUE(line.Drain().empty());
    // Still 0 after levels were sent, so this does not report the last level set.
    EXPECT_EQ(emotion.GetBacklightLevel(), 0u);
}

TEST(EmotionTest, DefaultLineIsTheFirstSerialPortUnderTheRootPrefix)
{
    PseudoTerminal line;
    testsupport::TempDir root;
    ASSERT_EQ(mkdir((root / "dev").c_str(), 0755), 0);
    ASSERT_EQ(symlink(line.SlavePath().c_str(), (root / "dev/ttyS0").c_str()), 0);
    testsupport::ScopedRootPrefix prefix(root.Path());

    Emotion emotion;
    termios const settings = line.Settings();
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B115200));
    EXPECT_EQ(emotion.SetBacklightLevel(127), 0);
    EXPECT_EQ(line.ReadSent(16).size(), 16u);
}

TEST(EmotionTest, MissingLineFailsEverySendWithoutThrowing)
{
    testsupport::TempDir dir;
    Emotion emotion(dir / "ttyS9", Emotion::DefaultSpeed);
    // The constructor does not report the failed open; it shows here, as EBADF from the send.
    EXPECT_EQ(emotion.SetBacklightLevel(127), EBADF);
    EXPECT_EQ(emotion.GetBacklightLevel(), 0u);
}

} // namespace
