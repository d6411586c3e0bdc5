#include "system/os/ossystemutilities.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "system/os/osprogramrunner.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/ScopedEnv.h"

namespace {

// The fake records its start asynchronously: give it a bounded moment.
std::size_t CallsAfterStart(testsupport::FakeProgram const& fake)
{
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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fake.Calls().empty());
}

TEST_P(OsSystemUtilitiesTest, WithoutTheSwitchTheProgramIsStartedWithoutArguments)
{
    Case const c = GetParam();
    testsupport::FakeProgram fake(c.program);
    testsupport::ScopedEnv env(c.variable, "0");
    EXPECT_TRUE((Os::SystemUtilities().*c.operation)());
    ASSERT_EQ(CallsAfterStart(fake), 1u);
    EXPECT_TRUE(fake.Calls()[0].arguments.empty());
}

TEST_P(OsSystemUtilitiesTest, AProgramThatCannotStartIsAFailure)
{
    Case const c = GetParam();
    testsupport::FakeProgram fake(c.program);
    Os::ProgramRunner::SetPath(c.program, (fake.Dir() / "missing").c_str());
    testsupport::ScopedEnv env(c.variable, "0");
    EXPECT_FALSE((Os::SystemUtilities().*c.operation)());
}

INSTANTIATE_TEST_SUITE_P(HaltAndReboot, OsSystemUtilitiesTest,
                         ::testing::Values(Case{"GUT_NO_SHUTDOWN", "halt", &Os::SystemUtilities::SystemShutdown},
                                           Case{"GUT_NO_REBOOT", "reboot", &Os::SystemUtilities::SystemRestart}),
                         [](::testing::TestParamInfo<Case> const& info) { return std::string(info.param.program); });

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
