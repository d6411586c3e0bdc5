/*
 * Checks CdTime's split of a count into clock fields, its building from signed fields, and its
 * sums across zero.
 */
#include "hardware/hardware/cdplayer/cd_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using Hardware::CdTime;

TEST(CdTimeTest, SplitsTheMagnitudeOfTheCount)
{
    struct Case {
        int count;
        int hour, minute, second, frame;
        bool negative;
    };
    // This is 283504 frames, or 1:02:03 and frame 4.
    int const t1234 = 1 * 270000 + 2 * 4500 + 3 * 75 + 4;
    // The table covers both sides of the carries: 74 stays a frame, 75 is one second, and 61
    // minutes on top of 30 hours read as 31 h 1 min. INT_MIN has the magnitude 2147483648, which
    // fits only in 64 bits.
    for (Case const& c : std::vector<Case>{{t1234, 1, 2, 3, 4, false},
                                           {-t1234, 1, 2, 3, 4, true},
                                           {0, 0, 0, 0, 0, false},
                                           {74, 0, 0, 0, 74, false},
                                           {75, 0, 0, 1, 0, false},
                                           {4499, 0, 0, 59, 74, false},
                                           {270000 * 30 + 4500 * 61, 31, 1, 0, 0, false},
                                           {-1, 0, 0, 0, 1, true},
                                           {INT_MIN, 7953, 38, 35, 23, true}}) {
        SCOPED_TRACE(c.count);
        CdTime t;
        t.SetRawFrameCount(c.count);
        EXPECT_EQ(t.GetRawFrameCount(), c.count);
        EXPECT_EQ(t.GetHour(), c.hour);
        EXPECT_EQ(t.GetMinute(), c.minute);
        EXPECT_EQ(t.GetSecond(), c.second);
        EXPECT_EQ(t.GetFrame(), c.frame);
        EXPECT_EQ(t.IsNegative(), c.negative);
    }

    CdTime t;
    t.Set(1, 2, 3, 4);
    EXPECT_EQ(t.GetRawFrameCount(), t1234);
    // One minute back and five frames forward: -4500 + 5.
    t.Set(0, -1, 0, 5); // signed fields
    EXPECT_EQ(t.GetRawFrameCount(), -4495);

    CdTime a, b;
    a.SetRawFrameCount(100);
    b.SetRawFrameCount(250);
    // The result passes below zero and must come back: 100 - 250 + 250 + 250 = 350.
    a.Subtract(b);
    EXPECT_EQ(a.GetRawFrameCount(), -150);
    a.Add(b);
    a.Add(b);
    EXPECT_EQ(a.GetRawFrameCount(), 350);
}
