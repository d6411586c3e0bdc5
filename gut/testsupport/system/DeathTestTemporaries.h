#pragma once

#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace testsupport {

// The re-run child of a death test builds its fixture again, temporary
// folders and all, and dies before any destructor runs: its TMPDIR is a
// folder of the program that started it, named in the environment, which
// goes at that program's end. Every test program gets it from the common
// main.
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
    }
    void TearDown() override
    {
        if (m_folder)
            unsetenv(PathVariable);
        m_folder.reset();
    }

private:
    std::unique_ptr<TempDir> m_folder;
};

} // namespace testsupport
