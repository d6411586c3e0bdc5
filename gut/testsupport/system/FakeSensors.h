#pragma once

#include "system/os/osprogramrunner.h"
#include "testsupport/system/FakeProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace testsupport {

// Points "sensors" at a fake that prints nothing for the whole test program:
// the library's sensor provider runs it whenever the process-wide diagnostics
// are collected, and the real one would set the machine's sensor limits.
// Every test program gets it from the common main.
//
// The re-run child of a death test uses the fake of the program that started
// it, named in the environment: the child dies before any tear-down, and a
// fake of its own would leave its folder behind.
class FakeSensorsEnvironment : public ::testing::Environment {
public:
    static constexpr char PathVariable[] = "GUT_TEST_FAKE_SENSORS";

    void SetUp() override
    {
        char const* const inherited = std::getenv(PathVariable);
        if (inherited && !GTEST_FLAG_GET(internal_run_death_test).empty()) {
            Os::ProgramRunner::SetPath("sensors", inherited);
            return;
        }
        m_sensors = std::make_unique<FakeProgram>("sensors");
        setenv(PathVariable, m_sensors->Path().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_sensors)
            unsetenv(PathVariable);
        m_sensors.reset();
    }

private:
    std::unique_ptr<FakeProgram> m_sensors;
};

} // namespace testsupport
