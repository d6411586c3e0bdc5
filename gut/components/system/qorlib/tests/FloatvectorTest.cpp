#include "system/qorlib/floatvector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FloatvectorTest, ModIsTheEuclideanLength)
{
    EXPECT_FLOAT_EQ((floatvector{3, 4, 0}.Mod()), 5.0f);
    EXPECT_FLOAT_EQ((floatvector{2, -3, 6}.Mod()), 7.0f);
    EXPECT_FLOAT_EQ((floatvector{}.Mod()), 0.0f);
}

TEST(FloatvectorTest, ModNeitherOverflowsNorLosesSmallComponents)
{
    // The squares of these overflow a float.
    EXPECT_FLOAT_EQ((floatvector{3e30f, 4e30f, 0}.Mod()), 5e30f);
    // And of these underflow it.
    EXPECT_FLOAT_EQ((floatvector{3e-30f, 0, 4e-30f}.Mod()), 5e-30f);
}

} // namespace
