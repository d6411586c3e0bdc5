// The process's stack when the process's Qt core ends before the process,
// as a program's does: the stack must end with it, or no thread of its
// would take the call that stops it at the exit. Each run is a child of this
// program, so that its exit is what is seen.

#include "parlo/stack/citp_stack.h"

#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

namespace {

using namespace std::chrono_literals;
using CITP::citp_stack;

constexpr char CitpEndRoleVariable[] = "CITP_END_ROLE";

bool CitpThreadRuns()
{
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == "CITP stack")
            return true;
    }
    return false;
}

// Run by the test below: a Qt core of its own, the process's stack, and the
// core's end before the process returns.
TEST(CitpProcessEndNode, Role)
{
    if (!std::getenv(CitpEndRoleVariable))
        GTEST_SKIP() << "a child of the process-end test, which runs it";
    static int argc = 1;
    static char name[] = "citp-end";
    static char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> core(std::in_place, argc, argv);
    citp_stack::Get();
    // Named once it runs.
    ASSERT_TRUE(testsupport::Eventually(CitpThreadRuns, 5000, 10));
    core.reset();
    // A thread that has ended leaves the task list soon after.
    EXPECT_TRUE(testsupport::Eventually([] { return !CitpThreadRuns(); }, 5000, 10))
        << "the stack outlived the Qt core";
    testsupport::TellParent("role done");
}

TEST(CitpProcessEndTest, AProcessWhoseQtCoreEndedFirstEndsAtOnce)
{
    testsupport::TempDir const dir;
    testsupport::ChildProgram::Options options;
    options.arguments = {"--gtest_filter=CitpProcessEndNode.Role"};
    options.environment = {{CitpEndRoleVariable, "core"}};
    options.errorFile = dir / "child.err";
    testsupport::ChildProgram child(testsupport::OwnProgram(), options);
    ASSERT_TRUE(child.StartError().empty()) << child.StartError();
    EXPECT_TRUE(child.AwaitLine([](std::string const& line) { return line == "role done"; }, 30s));
    int const status = child.AwaitExit(30s);
    std::string output;
    for (testsupport::ChildProgram::Line const& line : child.Lines())
        output += line.text + "\n";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "ended with status " << status << ":\n"
        << output << testsupport::TempDir::ReadFile(options.errorFile);
}

} // namespace
