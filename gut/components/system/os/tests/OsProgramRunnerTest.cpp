/*
 * Runs fake programs through the runner and checks what reaches them and what comes back:
 * arguments, paths, open descriptors, exit status and the collecting of ended children. The fakes
 * record their calls and exit with a chosen code or run a short script. Programs are named by
 * table entries, whose paths a test can redirect for a while.
 */
#include "system/os/osprogramrunner.h"

#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/FatalErrorCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

using Os::ProgramRunner;
using testing::ElementsAre;

namespace {

// Signal 0 delivers nothing and only asks whether the process exists. An error other than ESRCH
// counts as still there, and reaching the limit answers false.
bool Gone(int pid, std::chrono::milliseconds limit)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // A zombie still answers; a collected child does not.
        if (kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(OsProgramRunnerTest, ArgumentsArriveOneByOneWithoutAShell)
{
    testsupport::FakeProgram sysctl("sysctl", 7);
    int code = -1;
    // A shell would split, expand or drop several of these, such as the blank, the empty argument,
    // $HOME, the semicolon and the star.
    ASSERT_TRUE(ProgramRunner::Run(
        "sysctl", {"-w", "two words", "", "quote\"d", "back\\slash", "$HOME", "a;rm -rf x", "*"}, code));
    EXPECT_EQ(code, 7);
    auto const calls = sysctl.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(calls[0].arguments,
                ElementsAre("-w", "two words", "", "quote\"d", "back\\slash", "$HOME", "a;rm -rf x", "*"));
}

TEST(OsProgramRunnerTest, PathsComeFromTheTableAndCanBePointedElsewhere)
{
    EXPECT_EQ(ProgramRunner::GetPath("sysctl"), "/sbin/sysctl");
    EXPECT_EQ(ProgramRunner::GetPath("sh"), "/bin/sh");
    {
        testsupport::FakeProgram shutdown("shutdown");
        EXPECT_EQ(ProgramRunner::GetPath("shutdown"), shutdown.Path());
    }
    EXPECT_EQ(ProgramRunner::GetPath("shutdown"), "/sbin/shutdown");

    // No scope object undoes this path, so the null below must restore the table's entry for later
    // tests.
    ProgramRunner::SetPath("dialogue", "/nonexistent/dialogue");
    EXPECT_EQ(ProgramRunner::Start("dialogue", {}), 0);
    int code = -1;
    // A failed start makes Run answer false and leaves the code untouched.
    EXPECT_FALSE(ProgramRunner::Run("dialogue", {"-icon=1"}, code));
    EXPECT_EQ(code, -1);
    ProgramRunner::SetPath("dialogue", nullptr);
    EXPECT_EQ(ProgramRunner::GetPath("dialogue"), "/usr/bin/dialogue");
}

TEST(OsProgramRunnerTest, MisuseIsFatal)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            ProgramRunner::GetPath("rm");
        },
        "Unknown program rm");
    // The expected text is a regular expression, hence the escaped bars and brackets. A null path
    // passes this check; a relative one does not.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            ProgramRunner::SetPath("sysctl", "bin/sysctl");
        },
        "Verify: '!path \\|\\| path\\[0\\] == '/'' is FALSE");
}

TEST(OsProgramRunnerTest, ChildKeepsNoDescriptorAboveTwo)
{
    int const inherited = open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    ASSERT_GT(inherited, 2);
    // The script exits with 9 if it finds the inherited descriptor and with 8 if its standard
    // error is missing, so the code names the failure.
    testsupport::FakeProgram probe("sysctl", 0,
                                   "[ -e /proc/$$/fd/" + std::to_string(inherited) +
                                       " ] && exit 9\n"
                                       "[ -e /proc/$$/fd/2 ] || exit 8");
    int code = -1;
    EXPECT_TRUE(ProgramRunner::Run("sysctl", {}, code));
    EXPECT_EQ(code, 0);
    close(inherited);
}

TEST(OsProgramRunnerTest, ReapedChildDoesNotLinger)
{
    // The delay keeps the child running when Reap is called.
    testsupport::FakeProgram slow("dialogue", 0, "sleep 0.2");
    int const pid = ProgramRunner::Start("dialogue", {"-icon=1"});
    ASSERT_GT(pid, 0);
    // Nothing here waits for the child, so Reap alone must get it collected; a zombie would make
    // the poll run out.
    ProgramRunner::Reap(pid);
    EXPECT_TRUE(Gone(pid, std::chrono::seconds(5)));
    ASSERT_EQ(slow.Calls().size(), 1u);
    EXPECT_EQ(slow.Calls()[0].pid, pid);
}

TEST(OsProgramRunnerTest, WaitGivesTheExitStatusOnlyForANormalExit)
{
    // The script kills itself, so there is no exit status to report.
    testsupport::FakeProgram killed("sysctl", 0, "kill -9 $$");
    int code = -1;
    EXPECT_FALSE(ProgramRunner::Run("sysctl", {}, code));
    EXPECT_EQ(code, -1);
    // 0 is what Start returns on failure, and waiting for it simply fails.
    EXPECT_FALSE(ProgramRunner::Wait(0, code));
}
