/*
 * Checks process start-up, clean-up and reboot with fake programs and a substitute root.
 * Initialise is judged by what it leaves behind: the core limit, the thread name, the recorded
 * sysctl calls, the signal handling and a watchdog that accepts threads until Cleanup.
 * Process-wide state changes along the way, so the order of the steps matters.
 */
#include "system/os/osinitialise.h"

#include "system/os/osprogramrunner.h"
#include "system/os/osthread.h"
#include "system/os/osthreadname.h"
#include "system/os/oswatchdog.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

using testing::ElementsAre;

TEST(OsInitialiseTest, PreparesTheProcessInOrder)
{
    testsupport::TempDir root; // no watchdog device in it
    testsupport::ScopedRootPrefix prefix(root.Path());
    // The fake reports failure, yet two calls are expected, so a failing sysctl must not cut
    // start-up short.
    testsupport::FakeProgram sysctl("sysctl", 1);

    Os::Initialise();

    rlimit core{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, RLIM_INFINITY);
    EXPECT_EQ(Os::ThreadName::Get(Os::Thread::GetId()), L"Main");
    auto const calls = sysctl.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_THAT(calls[0].arguments, ElementsAre("-w", "net.core.rmem_max=1048576"));
    EXPECT_THAT(calls[1].arguments, ElementsAre("-w", "net.core.rmem_default=1048576"));
    // The default action of SIGHUP would end the test process here.
    EXPECT_EQ(raise(SIGHUP), 0); // still here: the hang-up is caught
    EXPECT_NE(Os::Watchdog::RegisterThread(), nullptr);
    Os::Watchdog::UnregisterThread();

    Os::Cleanup();
    EXPECT_EQ(Os::Watchdog::RegisterThread(), nullptr);
}

TEST(OsInitialiseTest, RebootRunsShutdownUnlessSuppressed)
{
    testsupport::FakeProgram shutdown("shutdown", 1);
    // Never the real command: the path must be the fake's before anything runs.
    ASSERT_EQ(Os::ProgramRunner::GetPath("shutdown"), shutdown.Path());

    ASSERT_EQ(setenv("GUT_NO_REBOOT", "1", 1), 0);
    Os::Reboot();
    EXPECT_TRUE(shutdown.Calls().empty());

    // "0" lets it through; the fake reports failure, so Reboot returns at once.
    ASSERT_EQ(setenv("GUT_NO_REBOOT", "0", 1), 0);
    Os::Reboot();
    // Suppression is back on before the assertions below, which could leave the test early.
    ASSERT_EQ(setenv("GUT_NO_REBOOT", "1", 1), 0);
    auto const calls = shutdown.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(calls[0].arguments, ElementsAre("-r", "0"));
}
