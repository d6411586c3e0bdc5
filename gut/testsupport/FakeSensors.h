#pragma once

#include "testsupport/FakeProgram.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

// Points "sensors" at a fake that prints nothing for the whole test program:
// the library's sensor provider runs it whenever the process-wide diagnostics
// are collected, and the real one would set the machine's sensor limits.
// Every test program gets it from the common main.
class FakeSensorsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_sensors = std::make_unique<FakeProgram>("sensors"); }
    void TearDown() override { m_sensors.reset(); }

private:
    std::unique_ptr<FakeProgram> m_sensors;
};

} // namespace testsupport
