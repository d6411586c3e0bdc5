/*
 * Runs the fanmon binary as a child process on a fake fan tree and judges it from outside, by the
 * lines it prints, the values it leaves in the chip files, its stderr and its exit status. Each
 * test prepares the tree, starts the daemon through Running, waits for an effect to appear and
 * then stops it with SIGTERM. The tree root and the length of the pauses reach the child through
 * its environment.
 */
#include "testsupport/fanmon/FakeFanTree.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/Eventually.h"

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using testsupport::ChildProgram;
using testsupport::Eventually;
using testsupport::FakeFanTree;
using testsupport::TempDir;
using namespace std::chrono_literals;

namespace {

char const* const program = FANMON_PATH;

// The daemon on a fake tree, its waits cut to the given fraction.
struct Running {
    Running(FakeFanTree const& tree, std::vector<std::string> arguments, char const* scale)
        : child(program, ChildProgram::Options{std::move(arguments),
                                               {{"FANMON_ROOT", tree.Root()}, {"FANMON_PAUSE_SCALE", scale}},
                                               errors / "stderr"})
    {}
    std::string Errors() const { return TempDir::ReadFile(errors / "stderr"); }
    // Waits up to ten seconds for a line equal to the whole text; a line that merely contains it
    // does not count.
    bool Saw(std::string const& line)
    {
        return child.AwaitLine([&](std::string const& l) { return l == line; }, 10s);
    }
    // Stops it as a service manager would; its exit status.
    int Stop()
    {
        child.Signal(SIGTERM);
        int const status = child.AwaitExit(10s);
        // A child ended by a signal has no exit status; it gives -1, so a crash cannot pass for a
        // clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Must stay declared before child: members are built in this order, and the child's options
    // already use the directory for its stderr file.
    TempDir errors;
    ChildProgram child;
};

// With the fans at 3000 and the outputs at 90, no fan counts as stopped, so a pass sets its value
// without a kick. The 90 also differs from each value the threshold cases expect.
void SetTurning(FakeFanTree const& tree)
{
    for (std::string const fan : {"1", "2", "3"}) {
        tree.SetChipFile("fan" + fan + "_input", "3000\n");
        tree.SetChipFile("pwm" + fan, "90\n");
    }
}

} // namespace

TEST(FanmonProgramTest, ItReportsTheCoresAndLeavesFullSpeedWhenStopped)
{
    FakeFanTree const tree(FakeFanTree::Chip, true);
    // SetCore takes the raw file text in thousandths of a degree, while SetCoreDegrees below takes
    // whole degrees: 43 is reported as 43000.
    tree.SetCore(2, "41500\n");
    Running fanmon(tree, {}, "0.01");
    ASSERT_EQ(fanmon.child.StartError(), "");
    EXPECT_TRUE(fanmon.Saw("Core 1 temperature reading 40000"));
    EXPECT_TRUE(fanmon.Saw("Core 2 temperature reading 41500"));
    EXPECT_EQ(tree.ChipFile("pwm1_enable"), "1");
    // Waiting for 0 first makes the 255 checked after the stop a change that the daemon itself
    // wrote.
    EXPECT_TRUE(Eventually([&] { return tree.ChipFile("pwm3") == "0"; }, 10000));
    tree.SetCoreDegrees(1, 43);
    EXPECT_TRUE(fanmon.Saw("Core 1 temperature reading 43000"));
    EXPECT_EQ(fanmon.Stop(), 0);
    for (char const* pwm : {"pwm1", "pwm2", "pwm3"})
        EXPECT_EQ(tree.ChipFile(pwm), "255") << pwm;
    EXPECT_EQ(fanmon.Errors(), "");
}

TEST(FanmonProgramTest, OnlyTheFirstArgumentSetsTheThreshold)
{
    struct Case {
        // The second case keeps 125 although -t=60 follows, and in the third an unknown first
        // argument hides -t=30 without a message. In the last, 29 is refused, and the fan stays
        // off at 40 degrees as it does without a threshold.
        std::vector<std::string> arguments;
        // With the cores at 40 degrees: off below the threshold, row 6 at 30.
        std::string front;
        std::string errors;
    };
    for (Case const& c : std::vector<Case>{
             {{"-t=30"}, "125", ""},
             {{"-t=30", "-t=60"}, "125", ""},
             {{"-x", "-t=30"}, "0", ""},
             {{"-t=29"}, "0", "Invalid threshold 29\n"},
         }) {
        FakeFanTree const tree;
        SetTurning(tree);
        // The first pass comes at once, the next one only after ten seconds.
        Running fanmon(tree, c.arguments, "1");
        EXPECT_TRUE(Eventually([&] { return tree.ChipFile("pwm3") == c.front; }, 10000)) << c.arguments[0];
        EXPECT_EQ(fanmon.Errors(), c.errors) << c.arguments[0];
        EXPECT_EQ(fanmon.Stop(), 0);
    }
}

TEST(FanmonProgramTest, AStopSignalEndsAKickAtOnce)
{
    FakeFanTree const tree;
    tree.SetCoreDegrees(1, 55);
    // Real time: the kicks of the front and back fans would hold 15 s.
    Running fanmon(tree, {}, "1");
    // The value 40 starts the countdown of a kick, so the signal is sent while one is under way;
    // without that, the time measured below would prove nothing.
    ASSERT_TRUE(Eventually([&] { return tree.ChipFile("pwm3") == "40"; }, 10000, 10));
    auto const signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(fanmon.Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 6s);
    for (char const* pwm : {"pwm1", "pwm2", "pwm3"})
        EXPECT_EQ(tree.ChipFile(pwm), "255") << pwm;
}
