#pragma once

// Header-only: include from test programs that collect the process-wide
// diagnostics tree.

#include "testsupport/FakeProgram.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

// Points "sensors" at a fake that prints nothing for the whole test program:
// the library's sensor provider runs it whenever the process-wide diagnostics
// are collected, and the real one would set the machine's sensor limits.
class FakeSensorsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_sensors = std::make_unique<FakeProgram>("sensors"); }
    void TearDown() override { m_sensors.reset(); }

private:
    std::unique_ptr<FakeProgram> m_sensors;
};

} // namespace testsupport

// Write once, at namespace scope, in one source file of a test program.
#define GUT_TESTSUPPORT_FAKE_SENSORS                                                              \
    namespace {                                                                                   \
    [[maybe_unused]] ::testing::Environment* const gut_fake_sensors_environment_ =                \
        ::testing::AddGlobalTestEnvironment(new ::testsupport::FakeSensorsEnvironment);           \
    }
