#include "system/qorlib/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

long double Degrees(long double radians)
{
    return radians * 180.0L / 3.14159265358979323846264338327950288L;
}

TEST(FixedTablesTest, SquareRootsFollowTheirFormula)
{
    EXPECT_EQ(_sqrt_lut[0], 0x8000000u);
    EXPECT_EQ(_sqrt_lut[36], 10u << 24);
    for (int i = 0; i < 192; ++i) {
        long double const root = std::sqrt(64.0L + i), next = std::sqrt(65.0L + i);
        EXPECT_EQ(_sqrt_lut[i], std::llround(root * 16777216.0L)) << i;
        EXPECT_EQ(_dsqrt_lut[i], std::llround((next - root) * 16777216.0L)) << i;
    }
}

TEST(FixedTablesTest, ArcSinesFollowTheirFormula)
{
    EXPECT_EQ(_atrig_lut[0], 0);
    EXPECT_EQ(_atrig_lut[128], 1966050); // 30 degrees, scaled by 65535
    for (int i = 0; i < 183; ++i) {
        long double const angle = Degrees(std::asin(i / 256.0L)), next = Degrees(std::asin((i + 1) / 256.0L));
        EXPECT_EQ(_atrig_lut[i], std::llround(angle * 65535.0L)) << i;
        EXPECT_EQ(_datrig_lut[i], std::llround((next - angle) * 65535.0L)) << i;
    }
}

// The way callers use the tables: an interpolated root of any normalised
// value stays within a few units of the exact root.
TEST(FixedTablesTest, InterpolatedRootIsClose)
{
    for (std::uint32_t s = 0x40000000u; s >= 0x40000000u; s += 0x00F0F0F1u) {
        std::uint32_t const i = (s >> 24) - 64;
        std::uint32_t const root = _sqrt_lut[i] + UMulUIRes24(_dsqrt_lut[i], s & 0xFFFFFFu);
        long double const exact = std::sqrt(static_cast<long double>(s) / 16777216.0L) * 16777216.0L;
        EXPECT_NEAR(static_cast<long double>(root), exact, 2048) << s; // the chord error, about 1e-4
        EXPECT_LE(root, exact + 1) << s;                               // the chord lies below a concave curve
    }
}

} // namespace
