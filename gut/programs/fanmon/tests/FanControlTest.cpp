/*
 * Runs passes of the control over a fake tree of sensor and chip files and checks the outputs,
 * messages and waits they leave. A test first sets core readings and fan files on a Daemon, then
 * runs passes and reads the files back. The steps of a kick are seen through the recording pause,
 * which keeps what the outputs held at each hold. Fan 3 is the front one, fan 1 the middle and fan
 * 2 the back.
 */
#include "programs/fanmon/FanControl.h"

#include "testsupport/fanmon/FakeFanTree.h"
#include "testsupport/fanmon/RecordingPause.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testsupport::FakeFanTree;
using testsupport::RecordingPause;
using namespace std::chrono_literals;

namespace {

// What the daemon prints, kept in memory.
class Captured {
public:
    Captured() : m_file(open_memstream(&m_data, &m_size)) {}
    ~Captured()
    {
        // Closed before the buffer is freed, since closing still flushes into it.
        std::fclose(m_file);
        std::free(m_data);
    }
    // A copy would close the stream and free the buffer a second time.
    Captured(Captured const&) = delete;
    Captured& operator=(Captured const&) = delete;

    std::FILE* File() const { return m_file; }
    std::string Text() const
    {
        // The data pointer and the size are only brought up to date by a flush or a close.
        std::fflush(m_file);
        return std::string(m_data, m_size);
    }

private:
    // Both stand before m_file because members are initialized in order of declaration. After it,
    // their initializers would run once open_memstream had their addresses and could wipe what it
    // stored.
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_file;
};

// The daemon on a fake tree, its PWM outputs watched at every hold (front,
// middle, back).
struct Daemon {
    explicit Daemon(std::string const& chip = FakeFanTree::Chip, bool enableFiles = false)
        : tree(chip, enableFiles), files(FanFiles::Locate(tree.Root())),
          pause({tree.ChipPath("pwm3"), tree.ChipPath("pwm1"), tree.ChipPath("pwm2")}),
          control(table, files, pause, out.File(), errors.File())
    {}

    void SetFan(char const* number, int speed, int pwm) const
    {
        tree.SetChipFile(std::string("fan") + number + "_input", std::to_string(speed) + "\n");
        // The line end marks a value put there by the test. ValueFile::Write adds none, so "60\n"
        // means the output was not written and "60" that it was.
        tree.SetChipFile(std::string("pwm") + number, std::to_string(pwm) + "\n");
    }
    void SetAllFans(int speed, int pwm) const
    {
        for (char const* fan : {"1", "2", "3"})
            SetFan(fan, speed, pwm);
    }
    // Front, middle, back.
    std::vector<std::string> Pwms() const
    {
        return {tree.ChipFile("pwm3"), tree.ChipFile("pwm1"), tree.ChipFile("pwm2")};
    }
    // The values the front output held, hold by hold.
    std::vector<std::string> FrontHolds() const
    {
        std::vector<std::string> values;
        for (RecordingPause::Held const& held : pause.Holds())
            values.push_back(held.contents[0]);
        return values;
    }
    void Passes(int count)
    {
        for (int i = 0; i < count; ++i)
            control.Pass();
    }

    // The order of these members matters: files needs the tree's root, pause needs its paths, and
    // control is handed the table, files, pause and both streams, so it comes last.
    FakeFanTree tree;
    FanTable table;
    FanFiles files;
    RecordingPause pause;
    Captured out;
    Captured errors;
    FanControl control;
};

// Both ends are included: 40 to 26 gives 15 values. A start below the end gives none.
std::vector<std::string> Countdown(int from, int to)
{
    std::vector<std::string> values;
    for (int v = from; v >= to; --v)
        values.push_back(std::to_string(v));
    return values;
}

} // namespace

TEST(FanControlTest, TheFirstReadingsSetTheRowOfTheHotterCore)
{
    Daemon daemon;
    daemon.tree.SetCoreDegrees(1, 40);
    // This core is the hotter one at 56 whole degrees, between row 1 at 55 and row 2 at 57, so the
    // higher row applies.
    daemon.tree.SetCore(2, "56250\n");
    daemon.SetFan("3", 5000, 100);
    daemon.SetFan("1", 0, 0);
    daemon.SetFan("2", 5400, 100);
    daemon.control.Pass();
    // Row 2 (57 degrees): 5300, 0 and 5300 wanted. The front is 300 short, three
    // steps up; the middle is wanted off; the back is within 150 of it.
    EXPECT_THAT(daemon.Pwms(), ElementsAre("103", "0", "100\n"));
    // Both first readings are printed, in the thousandths of a degree the files hold.
    EXPECT_EQ(daemon.out.Text(), "Core 1 temperature reading 40000\nCore 2 temperature reading 56250\n");
    EXPECT_EQ(daemon.errors.Text(), "");
}

// The output moves by one for each 100 RPM of difference, truncated, and a fan up to 150 too fast
// is left alone. At 55 degrees a speed of 5300 takes 60 to 57, and 5199 takes off just one. A
// speed of 8000 at 40 would come to 10 and stops at 25, while 1000 at 250 and 56 degrees would
// come to 293 and stops at 255.
TEST(FanControlTest, EachFanMovesTowardsItsWantedSpeed)
{
    struct Case {
        char const* what;
        int core;
        int speed;
        int pwm;
        std::string written;
    };
    // Core 55 wants 5000 RPM of the front fan, core 90 (past the top row) 8800.
    for (Case const& c : std::vector<Case>{
             {"a hot core gives a turning fan full speed", 90, 3000, 60, "255"},
             {"a fan above the top speed wanted is left alone within 150", 90, 8900, 60, "60\n"},
             {"a speed within 150 above the wanted one is left alone", 55, 5100, 60, "60\n"},
             {"at 150 above it still is", 55, 5150, 60, "60\n"},
             {"one above it is lowered by the step", 55, 5300, 60, "57"},
             {"the step is truncated", 55, 5199, 60, "59"},
             {"lowering stops at the lowest turning value", 55, 8000, 40, "25"},
             {"raising stops at full speed", 56, 1000, 250, "255"},
             {"a stopped fan at a turning value is taken as stalled", 55, 0, 25, "255"},
             {"a stalled fan far above", 55, 0, 180, "255"},
         }) {
        Daemon daemon;
        daemon.tree.SetCoreDegrees(1, c.core);
        daemon.SetFan("3", c.speed, c.pwm);
        // The other two fans turn fast at an output of 100, so neither needs a kick and a recorded
        // hold could only come from the front fan.
        daemon.SetFan("1", 8800, 100);
        daemon.SetFan("2", 8800, 100);
        daemon.control.Pass();
        EXPECT_EQ(daemon.tree.ChipFile("pwm3"), c.written) << c.what;
        EXPECT_TRUE(daemon.pause.Holds().empty()) << c.what;
    }
}

TEST(FanControlTest, AStoppedFanIsKickedFromFortyDownToItsValue)
{
    Daemon daemon;
    daemon.tree.SetCoreDegrees(1, 55);
    // The back fan already turns at the 5000 wanted of it and the middle one is wanted off, which
    // leaves the front kick as the only source of holds.
    daemon.SetFan("2", 5000, 100);
    daemon.control.Pass();
    // The last value, 25, is written without a hold after it, so the 15 holds end at 26 and take
    // 7.5 seconds.
    EXPECT_THAT(daemon.FrontHolds(), ElementsAreArray(Countdown(40, 26)));
    for (RecordingPause::Held const& held : daemon.pause.Holds())
        EXPECT_EQ(held.time, 500ms);
    EXPECT_EQ(daemon.pause.Total(), 7500ms);
    EXPECT_THAT(daemon.Pwms(), ElementsAre("25", "0", "100\n"));
}

TEST(FanControlTest, AKickFromATurningValueRampsUpToFortyFirst)
{
    Daemon daemon;
    daemon.tree.SetCoreDegrees(1, 55);
    // 500 RPM short of 5000: five steps up, from 30 to 35.
    daemon.SetFan("3", 4500, 30);
    daemon.SetFan("2", 5000, 0);
    daemon.control.Pass();
    std::vector<std::string> expected;
    for (int v = 31; v <= 40; ++v)
        expected.push_back(std::to_string(v));
    // 40 appears twice in a row, as the end of the way up and as the start of the way down. The
    // way down ends one above the new value of 35.
    for (std::string const& v : Countdown(40, 36))
        expected.push_back(v);
    EXPECT_THAT(daemon.FrontHolds(), ElementsAreArray(expected));
    EXPECT_EQ(daemon.tree.ChipFile("pwm3"), "35");
}

TEST(FanControlTest, TheLongestKickHoldsTheLoopFourteenAndAHalfSeconds)
{
    Daemon daemon;
    daemon.tree.SetCoreDegrees(1, 55);
    // 100 RPM short: one step up, from 25 to 26.
    daemon.SetFan("3", 4900, 25);
    daemon.SetFan("2", 5000, 0);
    daemon.control.Pass();
    // From 25, the lowest turning value, the way up holds 26 to 40, which is 15 steps, and the way
    // down 40 to 27, which is 14.
    EXPECT_EQ(daemon.pause.Holds().size(), 29u);
    EXPECT_EQ(daemon.pause.Total(), 14500ms);
    EXPECT_EQ(daemon.tree.ChipFile("pwm3"), "26");
}

TEST(FanControlTest, CoolCoresAtTheStartSwitchTheFansOffOnce)
{
    Daemon daemon;
    daemon.SetAllFans(3000, 90);
    daemon.control.Pass();
    EXPECT_THAT(daemon.Pwms(), ElementsAre("0", "0", "0"));
    // Put back by hand after the switch-off. Were the idle passes to write the output again, the
    // line end would be gone.
    daemon.SetFan("3", 3000, 90);
    daemon.Passes(30);
    EXPECT_EQ(daemon.tree.ChipFile("pwm3"), "90\n");
}

TEST(FanControlTest, AHotSpellCoolsDownThroughTheAverages)
{
    Daemon daemon;
    daemon.tree.SetCoreDegrees(1, 60);
    daemon.SetFan("3", 1000, 100);
    daemon.control.Pass();
    // Row 4 (61 degrees): 4900 RPM short of 5900, 49 steps up.
    EXPECT_EQ(daemon.tree.ChipFile("pwm3"), "149");

    // Below the threshold: which passes write the front output.
    daemon.tree.SetCoreDegrees(1, 40);
    std::vector<int> regulated;
    std::vector<int> off;
    for (int pass = 1; pass <= 19; ++pass) {
        // Set afresh before every pass, so that the output read afterwards shows what this pass
        // alone did.
        daemon.SetFan("3", 1000, 100);
        daemon.control.Pass();
        std::string const pwm = daemon.tree.ChipFile("pwm3");
        // Three outcomes are told apart: 0 is a switch-off, the untouched text a pass that held
        // still, and anything else a regulated speed.
        if (pwm == "0")
            off.push_back(pass);
        else if (pwm != "100\n")
            regulated.push_back(pass);
    }
    // Passes 1 to 4 leave the output alone and the next 14 regulate it. The average spans twelve
    // samples, so the reading of 60 has long dropped out by pass 19.
    std::vector<int> expected;
    for (int pass = 5; pass <= 18; ++pass)
        expected.push_back(pass);
    EXPECT_EQ(regulated, expected);
    // By pass 19 both averages are 40, below 50.
    EXPECT_THAT(off, ElementsAre(19));

    // Idle again: nothing more happens until a core reaches the threshold.
    daemon.SetFan("3", 1000, 100);
    // More passes than the 19 of one period, so a period started by mistake would show.
    daemon.Passes(25);
    EXPECT_EQ(daemon.tree.ChipFile("pwm3"), "100\n");
}

TEST(FanControlTest, AveragesNearTheThresholdStartANewPeriod)
{
    Daemon daemon;
    daemon.tree.SetCoreDegrees(1, 60);
    daemon.control.Pass();
    // 52 degrees stays within five of the threshold: never switched off.
    daemon.tree.SetCoreDegrees(1, 52);
    std::vector<int> regulated;
    // Twice 19 passes. The average of 52 is not below 50, so pass 19 leads into another period
    // where a cooler core would have the fans switched off.
    for (int pass = 1; pass <= 38; ++pass) {
        daemon.SetFan("3", 1000, 100);
        daemon.control.Pass();
        std::string const pwm = daemon.tree.ChipFile("pwm3");
        EXPECT_NE(pwm, "0") << "pass " << pass;
        if (pwm != "100\n")
            regulated.push_back(pass);
    }
    // Two periods of 19 passes: held 4, regulated 14, then the period's end.
    std::vector<int> expected;
    for (int start : {0, 19})
        for (int pass = 5; pass <= 18; ++pass)
            expected.push_back(start + pass);
    EXPECT_EQ(regulated, expected);
}

TEST(FanControlTest, ReadingLinesComeOnlyForAChangeOfAWholeDegree)
{
    Daemon daemon;
    // In whole degrees these are 45, 45, 46, 46 and 45, so the first, third and fifth print a
    // line, each with its full reading. Core 2 stays at 40 and prints once.
    for (char const* reading : {"45000\n", "45999\n", "46000\n", "46100", "45900\n"}) {
        daemon.tree.SetCore(1, reading);
        daemon.control.Pass();
    }
    EXPECT_EQ(daemon.out.Text(), "Core 1 temperature reading 45000\n"
                                 "Core 2 temperature reading 40000\n"
                                 "Core 1 temperature reading 46000\n"
                                 "Core 1 temperature reading 45900\n");
}

TEST(FanControlTest, TheSecondChipDirectoryServesWhenTheFirstIsMissing)
{
    Daemon daemon(FakeFanTree::FallbackChip);
    // 656 is the port 0x290 in decimal.
    EXPECT_EQ(daemon.files.directory, daemon.tree.Root() + "/sys/devices/platform/w83627ehf.656/");
    daemon.tree.SetCoreDegrees(2, 90);
    daemon.SetFan("3", 3000, 60);
    daemon.control.Pass();
    EXPECT_EQ(daemon.tree.ChipFile("pwm3"), "255");
}

TEST(FanControlTest, AnUnreadableCoreCountsAsHot)
{
    Daemon daemon;
    daemon.SetAllFans(3000, 60);
    // Core 1 stays at a cool 40, so only the missing file of core 2 can bring the fans up.
    FakeFanTree::Remove(daemon.tree.CorePath(2));
    daemon.control.Pass();
    // The top row: full speed for every fan, and no switching off first.
    EXPECT_THAT(daemon.Pwms(), ElementsAre("255", "255", "255"));
    EXPECT_EQ(daemon.errors.Text(), "Error opening " + daemon.tree.CorePath(2) + "\n");
    EXPECT_EQ(daemon.out.Text(), "Core 1 temperature reading 40000\n");

    // A file that opens but holds no number gives a different message from one that is missing.
    daemon.tree.SetCore(2, "no sensor\n");
    // Lowered again, since the 255 left by the first pass would prove nothing about the second.
    daemon.SetFan("3", 3000, 60);
    daemon.control.Pass();
    EXPECT_EQ(daemon.tree.ChipFile("pwm3"), "255");
    // Only the end is compared because the stream still holds the message of the first pass.
    EXPECT_THAT(daemon.errors.Text(), ::testing::EndsWith("Error reading " + daemon.tree.CorePath(2) + "\n"));
}

TEST(FanControlTest, UnreadableFanFilesFailSafe)
{
    Daemon daemon;
    daemon.tree.SetCoreDegrees(1, 60);
    // The front fan's speed cannot be read: stalled at a turning value.
    FakeFanTree::Remove(daemon.tree.ChipPath("fan3_input"));
    // Writes the speed and the output. The next line then spoils the speed alone and leaves the
    // output at 60.
    daemon.SetFan("2", 3000, 60);
    daemon.tree.SetChipFile("fan2_input", "?\n");
    daemon.tree.SetChipFile("pwm3", "60\n");
    // The middle output is missing: the others are set all the same.
    FakeFanTree::Remove(daemon.tree.ChipPath("pwm1"));
    daemon.control.Pass();
    EXPECT_EQ(daemon.tree.ChipFile("pwm3"), "255");
    EXPECT_EQ(daemon.tree.ChipFile("pwm2"), "255");
    // The order of the messages counts too: the back fan's speed is read before the middle output
    // is opened.
    EXPECT_EQ(daemon.errors.Text(), "Unable to open file " + daemon.tree.ChipPath("fan3_input") + "\n" +
                                        "Unable to read file " + daemon.tree.ChipPath("fan2_input") + "\n" +
                                        "Unable to open file " + daemon.tree.ChipPath("pwm1") + "\n");
}

TEST(FanControlTest, AnUnreadableOutputIsTakenAtFullSpeed)
{
    Daemon daemon;
    daemon.tree.SetCoreDegrees(1, 55);
    daemon.SetFan("3", 4500, 0);
    // Comes after SetFan, which writes this file as well and would replace the garbage.
    daemon.tree.SetChipFile("pwm3", "garbage");
    daemon.SetFan("2", 5000, 0);
    daemon.control.Pass();
    EXPECT_EQ(daemon.tree.ChipFile("pwm3"), "255");
    // Taken at 255, the output cannot go higher for the 500 RPM missing, and no kick follows.
    EXPECT_TRUE(daemon.pause.Holds().empty());
    EXPECT_EQ(daemon.errors.Text(), "Unable to read file " + daemon.tree.ChipPath("pwm3") + "\n");
}

TEST(FanControlTest, EnableFilesThatExistAreSetToManual)
{
    Daemon daemon(FakeFanTree::Chip, true);
    // One enable file is taken away so that the same call meets both present and missing ones.
    FakeFanTree::Remove(daemon.tree.ChipPath("pwm2_enable"));
    daemon.control.EnableManual();
    EXPECT_EQ(daemon.tree.ChipFile("pwm1_enable"), "1");
    EXPECT_EQ(daemon.tree.ChipFile("pwm3_enable"), "1");
    // A missing enable file must neither be created nor reported.
    EXPECT_NE(::access(daemon.tree.ChipPath("pwm2_enable").c_str(), F_OK), 0) << "made an enable file";
    EXPECT_EQ(daemon.errors.Text(), "");
}

TEST(FanControlTest, StoppingEndsAKickAtOnceAndLeavesFullSpeed)
{
    Daemon daemon;
    daemon.tree.SetCoreDegrees(1, 55);
    // The third hold reports the stop, so the front output stays at 38 on its way down to 25.
    daemon.pause.StopAfter(3);
    daemon.control.Pass();
    EXPECT_THAT(daemon.FrontHolds(), ElementsAre("40", "39", "38"));
    // The kick stopped there: the back fan was not started.
    EXPECT_THAT(daemon.Pwms(), ElementsAre("38", "0\n", "0\n"));
    // Works although the pause is already stopping, as main needs: it calls this after its loop
    // has ended.
    EXPECT_TRUE(daemon.control.FullSpeed());
    EXPECT_THAT(daemon.Pwms(), ElementsAre("255", "255", "255"));

    FakeFanTree::Remove(daemon.tree.ChipPath("pwm1"));
    // One missing output makes the result false, which main turns into a failing exit code, and
    // the file must not be created by the attempt.
    EXPECT_FALSE(daemon.control.FullSpeed());
    EXPECT_EQ(::access(daemon.tree.ChipPath("pwm1").c_str(), F_OK), -1);
}
