/*
 * Checks the text that a level change leaves in the PWM file, the failure answers and the log
 * message. The fixture builds the file's path under a temporary root, so the real class runs
 * unchanged and the tests read the file back. Its starting content, "old", shows whether a call
 * wrote to it.
 */
#include "hardware/hardware/backlight/linux/vd4_backlight.h"

#include "system/os/oslogwriter.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

// The hardware monitor's PWM file is a plain file under the root prefix.
class Velden4BacklightTest : public ::testing::Test {
protected:
    Velden4BacklightTest() : m_prefix(m_root.Path())
    {
        std::filesystem::create_directories(m_root / "sys/devices/platform/w83627ehf.656");
        // Four bytes, as long as the text of a level. The file is opened without truncation, so a
        // longer start would leave a tail behind the new value.
        m_pwm = m_root.WriteFile("sys/devices/platform/w83627ehf.656/pwm3", "old\n");
    }

    Os::Log::Writer::Guard m_quiet{"SysLog"};
    TempDir m_root;
    testsupport::ScopedRootPrefix m_prefix;
    std::string m_pwm;
    Velden4Backlight m_backlight;
};

TEST_F(Velden4BacklightTest, RightLevelIsWrittenInvertedAsThreeColumns)
{
    struct Case {
        uires16 level;
        char const* text;
    };
    // The inverted value is cut, not rounded: half and one tenth give 127.5 and 229.5 before the
    // division drops the fraction.
    Case const cases[] = {
        {0, "255\n"},
        {AbstractBacklight::FullScale, "  0\n"},
        {AbstractBacklight::FullScale / 2, "127\n"},
        {AbstractBacklight::FullScale / 10, "229\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_TRUE(m_backlight.SetRightBacklight(c.level));
        EXPECT_EQ(TempDir::ReadFile(m_pwm), c.text);
    }
}

TEST_F(Velden4BacklightTest, OtherScreensAndFrequenciesLeaveTheFileAlone)
{
    EXPECT_TRUE(m_backlight.SetLeftBacklight(0));
    EXPECT_TRUE(m_backlight.SetCenterBacklight(0));
    EXPECT_TRUE(m_backlight.SetLeftBacklightFrequency(0x02B00000));
    EXPECT_TRUE(m_backlight.SetRightBacklightFrequency(0x02B00000));
    EXPECT_TRUE(m_backlight.SetCenterBacklightFrequency(0x02B00000));
    EXPECT_EQ(m_backlight.GetLeftBacklightFrequency(), 0u);
    EXPECT_EQ(m_backlight.GetRightBacklightFrequency(), 0u);
    EXPECT_EQ(m_backlight.GetCenterBacklightFrequency(), 0u);
    EXPECT_EQ(TempDir::ReadFile(m_pwm), "old\n");
}

TEST_F(Velden4BacklightTest, FileThatCannotBeOpenedOrWrittenIsAFailure)
{
    // The backlight opens the file without O_CREAT, so a missing file fails instead of being
    // created.
    ASSERT_EQ(unlink(m_pwm.c_str()), 0);
    EXPECT_FALSE(m_backlight.SetRightBacklight(0));

    // A device that takes no data: the open succeeds and the write fails.
    ASSERT_EQ(symlink("/dev/full", m_pwm.c_str()), 0);
    EXPECT_FALSE(m_backlight.SetRightBacklight(0));
}

TEST_F(Velden4BacklightTest, LevelAndRawTextAreLoggedAtDebug)
{
    // The context is made by the first change.
    m_backlight.SetRightBacklight(0);
    // Recording starts after the first change, so only the message of the second is compared.
    testsupport::ScopedLogRecorder recorder;
    testsupport::ScopedLogMask debug("Velden4Backlight.Set", Os::Log::All);
    m_backlight.SetRightBacklight(AbstractBacklight::FullScale);
    // The level appears as its raw fixed-point number, 100 × 65536. The raw value keeps its
    // padding and newline, hence three spaces before the 0 and the line break before the bracket.
    EXPECT_EQ(recorder->Texts(), (std::vector<std::string>{"Setting right backlight to 6553600(raw value is   0\n)"}));
}

} // namespace
