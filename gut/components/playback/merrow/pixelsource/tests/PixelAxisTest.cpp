/*
 * Checks when an axis hides the picture and when it asks for a transform. The first test runs a
 * table of angles through visible(), the second changes one field at a time and also checks
 * comparison.
 */
#include "playback/merrow/pixelsource/pixel_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using pb::PixelSource::PixelAxis;

TEST(PixelAxisTest, AnEdgeOnAngleIsNotVisible)
{
    struct Case {
        std::int32_t value;
        bool running;
        double position;
        bool visible;
    };
    // Only 90 and 270 of either sign hide the picture; 450 is not reduced by a full turn and stays
    // visible. The last two positions do not fit an int, so they must not be converted blindly.
    Case const cases[] = {
        {-90, false, 0, false},
        {90, false, 0, false},
        {270, false, 0, false},
        {-270, false, 0, false},
        {89, false, 0, true},
        {180, false, 0, true},
        {450, false, 0, true},
        {0, false, 0, true},
        // A running axis goes by its position, truncated: 90.7 is 90.
        {0, true, 90.7, false},
        {90, true, 12.0, true},
        {0, true, -270.2, false},
        {0, true, 91.0, true},
        {0, true, 1e300, true},
        {0, true, std::numeric_limits<double>::quiet_NaN(), true},
    };
    for (Case const& c : cases) {
        PixelAxis axis;
        axis.m_value = c.value;
        axis.m_running = c.running;
        axis.m_position = c.position;
        EXPECT_EQ(c.visible, axis.visible()) << c.value << " running " << c.running << " at " << c.position;
    }
}

TEST(PixelAxisTest, OnlyAnAmountOffsetOrScaleAsksForATransform)
{
    PixelAxis axis;
    EXPECT_FALSE(axis.needsTransform());
    // Running with a position but no amount is still no reason for a transform.
    axis.m_running = true;
    axis.m_position = 45;
    EXPECT_FALSE(axis.needsTransform());
    // The plus turns each lambda into a plain function pointer, giving the list one element type.
    for (auto set : {+[](PixelAxis& a) { a.m_value = -1; }, +[](PixelAxis& a) { a.m_offset = 3; },
                     +[](PixelAxis& a) { a.m_scale = 0.5; },
                     +[](PixelAxis& a) { a.m_scale = std::numeric_limits<double>::quiet_NaN(); }}) {
        PixelAxis changed;
        set(changed);
        EXPECT_TRUE(changed.needsTransform());
        EXPECT_NE(PixelAxis(), changed);
    }
    PixelAxis copy;
    copy = axis;
    EXPECT_EQ(axis, copy);
    // NaN differs from itself, so an axis holding one is unequal even to itself.
    copy.m_scale = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(copy, copy);
}
