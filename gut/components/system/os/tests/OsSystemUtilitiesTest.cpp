/*
 * Runs the shutdown and restart operations against a fake halt or reboot and checks when that
 * program is started: "1" or "yes" in the switch variable makes the operation succeed without a
 * call, "0" lets the program start. The parameterised tests take the variable, the program and the
 * operation from one Case, and set up the fake before they call the operation. Another test spawns
 * this same executable with a nearly empty environment to see that both switches are set there
 * too.
 */
#include "system/os/ossystemutilities.h"

#include <gtest/gtest.h>

#include <spawn.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "system/os/osprogramrunner.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/ScopedEnv.h"

namespace {

// The fake records its start asynchronously: give it a bounded moment.
std::size_t CallsAfterStart(testsupport::FakeProgram const& fake)
{
    // At most 200 waits of 10 ms, about two seconds; a program that was not started gives 0 then,
    // so the caller's check fails instead of hanging.
    for (int i = 0; i < 200 && fake.Calls().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fake.Calls().size();
}

struct Case {
    char const* variable;
    char const* program;
    bool (Os::SystemUtilities::*operation)() const;
};

class OsSystemUtilitiesTest : public ::testing::TestWithParam<Case> {};

TEST_P(OsSystemUtilitiesTest, TheSwitchKeepsTheMachineUp)
{
    Case const c = GetParam();
    testsupport::FakeProgram fake(c.program);
    {
        testsupport::ScopedEnv env(c.variable, "1");
        EXPECT_TRUE((Os::SystemUtilities().*c.operation)());
    }
    {
        testsupport::ScopedEnv env(c.variable, "yes");
        EXPECT_TRUE((Os::SystemUtilities().*c.operation)());
    }
    // A start is recorded with a delay, so an immediate look could find no calls even if the
    // program had been started.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fake.Calls().empty());
}

TEST_P(OsSystemUtilitiesTest, WithoutTheSwitchTheProgramIsStartedWithoutArguments)
{
    Case const c = GetParam();
    testsupport::FakeProgram fake(c.program);
    testsupport::ScopedEnv env(c.variable, "0");
    EXPECT_TRUE((Os::SystemUtilities().*c.operation)());
    // Has to be an ASSERT: the next line indexes the first call, which must exist.
    ASSERT_EQ(CallsAfterStart(fake), 1u);
    EXPECT_TRUE(fake.Calls()[0].arguments.empty());
}

TEST_P(OsSystemUtilitiesTest, AProgramThatCannotStartIsAFailure)
{
    Case const c = GetParam();
    testsupport::FakeProgram fake(c.program);
    Os::ProgramRunner::SetPath(c.program, (fake.Dir() / "missing").c_str());
    // With "0" the switch is off, so the false result comes from the failed start.
    testsupport::ScopedEnv env(c.variable, "0");
    EXPECT_FALSE((Os::SystemUtilities().*c.operation)());
}

INSTANTIATE_TEST_SUITE_P(HaltAndReboot, OsSystemUtilitiesTest,
                         ::testing::Values(Case{"GUT_NO_SHUTDOWN", "halt", &Os::SystemUtilities::SystemShutdown},
                                           Case{"GUT_NO_REBOOT", "reboot", &Os::SystemUtilities::SystemRestart}),
                         [](::testing::TestParamInfo<Case> const& info) { return std::string(info.param.program); });

// CTest hands most test programs only the first variable of their
// environment list: the common main sets both switches itself, so a program
// started with neither, as root, still never halts or reboots the machine.
TEST(OsSystemUtilitiesSwitchTest, ATestProgramStartedWithoutTheSwitchesRunsWithBoth)
{
    constexpr char ChildMark[] = "GUT_TEST_SWITCH_CHILD";
    // The same body runs in parent and child. The mark sends the child into the checks and keeps
    // it from spawning a further child.
    if (std::getenv(ChildMark)) {
        EXPECT_STREQ(std::getenv("GUT_NO_SHUTDOWN"), "1");
        EXPECT_STREQ(std::getenv("GUT_NO_REBOOT"), "1");
        return;
    }
    ::testing::TestInfo const& test = *::testing::UnitTest::GetInstance()->current_test_info();
    // Limits the child to this one test, so its exit code speaks for the two switches alone.
    std::string filter = std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name();
    std::string mark = std::string(ChildMark) + "=1";
    char self[] = "/proc/self/exe";
    char* const arguments[] = {self, filter.data(), nullptr};
    // The mark is the whole environment: neither switch is inherited from the parent, so the
    // values the child sees were set within its own process.
    char* const environment[] = {mark.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self, nullptr, nullptr, arguments, environment), 0);
    EXPECT_EQ(testsupport::detail::AwaitChild(child, std::chrono::steady_clock::now() + std::chrono::seconds(60)), 0)
        << "the child saw a switch missing";
}

TEST(OsSystemUtilitiesDirectoriesTest, HaveNoAnswerOnThisPlatform)
{
    Os::SystemUtilities utilities;
    EXPECT_EQ(utilities.GetHomeDirectory(), L"");
    EXPECT_EQ(utilities.GetSystemTempDirectory(), L"");
    EXPECT_EQ(utilities.GetModuleFilename(), L"");
    EXPECT_EQ(utilities.GetModuleFileVersion(L"libsystem"), L"");
    EXPECT_NE(Os::SystemUtilities::M_pImpl, nullptr);
}

} // namespace
