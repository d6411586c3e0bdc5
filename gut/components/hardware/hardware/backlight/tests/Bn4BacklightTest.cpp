/*
 * Checks the bytes and line speed that each controller make puts on its two serial ports. The
 * fixture links pseudo-terminals to the port names before a test constructs the backlight, which
 * opens them; the test then reads the far ends. The typed suite runs the same tests for both
 * makes, taking the controller, speed and expected packets from the make's struct.
 */
#include "hardware/hardware/backlight/bn4_backlight.h"

#include "hardware/hardware/flatpanel_controller/emotion.h"
#include "hardware/hardware/flatpanel_controller/kontron.h"
#include "system/os/oslogwriter.h"
#include "testsupport/hardware/PseudoTerminal.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

using testsupport::PseudoTerminal;
using Bytes = std::vector<unsigned char>;

struct KontronMake {
    using Controller = Hardware::Kontron;
    static constexpr speed_t Speed = B57600;
    // The packet expected for controller value 255.
    static Bytes Full() { return {0xBB, 0x00, 0x0B, 0x03, 0x05, 0x00, 0xFF, 0x12}; }
    // The packet expected for 127: half of full scale gives 127.5, and the division drops the
    // fraction.
    static Bytes Half() { return {0xBB, 0x00, 0x0B, 0x03, 0x05, 0x00, 0x7F, 0x92}; }
};

struct EmotionMake {
    using Controller = Hardware::Emotion;
    static constexpr speed_t Speed = B115200;
    static Bytes Full()
    {
        return {0x10, 0xFF, 0x01, 0x81, 0x03, 0x06, 0x00, 0xF6, 0x01, 0x01, 0x00, 0x6B, 0x00, 0xFF, 0x00, 0x04};
    }
    static Bytes Half()
    {
        return {0x10, 0xFF, 0x01, 0x81, 0x03, 0x06, 0x00, 0x76, 0x01, 0x01, 0x00, 0x6B, 0x00, 0x7F, 0x00, 0x04};
    }
};

// The two serial ports are pseudo-terminals linked in under the root prefix.
template <class Make>
class Bn4BacklightTest : public ::testing::Test {
protected:
    // The directory must exist before the links can be made in it. m_root is declared before
    // m_prefix because the prefix is initialised from its path.
    Bn4BacklightTest() : m_prefix(m_root.Path())
    {
        mkdir((m_root / "dev").c_str(), 0755);
        symlink(m_left.SlavePath().c_str(), (m_root / "dev/ttyS0").c_str());
        symlink(m_right.SlavePath().c_str(), (m_root / "dev/ttyS1").c_str());
    }

    Os::Log::Writer::Guard m_quiet{"SysLog"};
    PseudoTerminal m_left;
    PseudoTerminal m_right;
    testsupport::TempDir m_root;
    testsupport::ScopedRootPrefix m_prefix;
};

using Makes = ::testing::Types<KontronMake, EmotionMake>;
TYPED_TEST_SUITE(Bn4BacklightTest, Makes);

// Members are reached through this-> because the base class depends on the template parameter.
TYPED_TEST(Bn4BacklightTest, EachSideGoesToItsOwnLine)
{
    Hardware::Bn4Backlight<typename TypeParam::Controller> backlight;
    for (PseudoTerminal const* line : {&this->m_left, &this->m_right}) {
        termios const settings = line->Settings();
        EXPECT_EQ(cfgetospeed(&settings), TypeParam::Speed);
    }

    EXPECT_TRUE(backlight.SetLeftBacklight(AbstractBacklight::FullScale));
    EXPECT_EQ(this->m_left.ReadSent(TypeParam::Full().size()), TypeParam::Full());
    EXPECT_TRUE(backlight.SetRightBacklight(AbstractBacklight::FullScale / 2));
    EXPECT_EQ(this->m_right.ReadSent(TypeParam::Half().size()), TypeParam::Half());

    // No centre screen and no frequencies: nothing is sent.
    EXPECT_TRUE(backlight.SetCenterBacklight(0));
    EXPECT_TRUE(backlight.SetLeftBacklightFrequency(0x02B00000));
    EXPECT_EQ(backlight.GetLeftBacklightFrequency(), 0u);
    EXPECT_EQ(backlight.GetRightBacklightFrequency(), 0u);
    EXPECT_EQ(backlight.GetCenterBacklightFrequency(), 0u);
    // ReadSent has already taken exactly one packet from each line, so a byte left here would come
    // from the calls that should send nothing, or from an overlong packet.
    EXPECT_TRUE(this->m_left.Drain().empty());
    EXPECT_TRUE(this->m_right.Drain().empty());
}

TYPED_TEST(Bn4BacklightTest, LineThatDidNotOpenReportsFailure)
{
    // Removed before the backlight is constructed, since that is when the ports are opened.
    ASSERT_EQ(unlink((this->m_root / "dev/ttyS1").c_str()), 0);
    Hardware::Bn4Backlight<typename TypeParam::Controller> backlight;
    EXPECT_FALSE(backlight.SetRightBacklight(AbstractBacklight::FullScale));
    // The left port works without the right one. Level 0 is still a packet on the line, which the
    // drain below confirms.
    EXPECT_TRUE(backlight.SetLeftBacklight(0));
    EXPECT_FALSE(this->m_left.Drain().empty());
}

} // namespace
