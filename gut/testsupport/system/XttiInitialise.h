#pragma once

// Header-only: include from tests that link libsystem.

#include "system/xtti/xtti.h"

#include <gtest/gtest.h>

namespace testsupport {

// Closes the type registry before the first test, after every static
// registration of the program (its own test types included) has run.
class XttiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { xtti::initialise(); }
};

} // namespace testsupport

// Write once, at namespace scope, in one source file of a test program.
#define GUT_TESTSUPPORT_XTTI_INITIALISE                                                           \
    namespace {                                                                                   \
    [[maybe_unused]] ::testing::Environment* const gut_xtti_environment_ =                        \
        ::testing::AddGlobalTestEnvironment(new ::testsupport::XttiEnvironment);                  \
    }
