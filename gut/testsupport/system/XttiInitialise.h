#pragma once

// Header-only: the test main registers it in every test program, once.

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
