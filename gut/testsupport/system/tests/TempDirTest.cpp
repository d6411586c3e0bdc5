#include "testsupport/system/TempDir.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/DeathTestTemporaries.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {
namespace {

// A forked child that ends without its destructors, as a death test's does,
// leaves its folder in the program's, which goes at the program's end; the
// program's own folders stay where TMPDIR says.
TEST(TempDirTest, AForkedChildsFolderLiesInTheProgramsFolder)
{
    char const* const program = std::getenv(DeathTestTemporariesEnvironment::PathVariable);
    ASSERT_NE(program, nullptr);
    TempDir const report;
    std::string const said = report / "made";
    ASSERT_EQ(RunInChild([&]() -> int {
                  TempDir const made;
                  report.WriteFile("made", made.Path());
                  _exit(0);
              }),
              0);
    std::string const made = TempDir::ReadFile(said);
    EXPECT_EQ(made.rfind(std::string(program) + "/gut-test-", 0), 0u) << made;
    EXPECT_TRUE(std::filesystem::is_directory(made)) << made;
    EXPECT_NE(report.Path().rfind(std::string(program) + "/", 0), 0u) << report.Path();
    std::filesystem::remove_all(made);
}

} // namespace
} // namespace testsupport
