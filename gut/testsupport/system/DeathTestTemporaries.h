#pragma once

#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace testsupport {

// The child of a death test dies before any destructor runs, temporary
// folders and all, and so does a RunInChild child killed on its time-out:
// their folders go in a folder of the program that started them, which goes
// at that program's end. A re-run child, which builds its fixture again,
// finds it named in the environment and takes it for its TMPDIR; a forked
// one's TempDirs lie in it (TempDir::KeepForkedChildrenIn). Every test
// program gets it from the common main.
class DeathTestTemporariesEnvironment : public ::testing::Environment {
public:
    static constexpr char PathVariable[] = "GUT_TEST_DEATH_TEMPORARIES";

    void SetUp() override
    {
        char const* const inherited = std::getenv(PathVariable);
        if (inherited && !GTEST_FLAG_GET(internal_run_death_test).empty()) {
            setenv("TMPDIR", inherited, 1);
            return;
        }
        m_folder = std::make_unique<TempDir>();
        setenv(PathVariable, m_folder->Path().c_str(), 1);
        TempDir::KeepForkedChildrenIn(m_folder->Path());
    }
    void TearDown() override
    {
        if (m_folder) {
            TempDir::KeepForkedChildrenIn("");
            unsetenv(PathVariable);
        }
        m_folder.reset();
    }

private:
    std::unique_ptr<TempDir> m_folder;
};

} // namespace testsupport
