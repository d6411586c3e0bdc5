/*
 * Checks the two averages of SampleHistory while it is empty, partly filled and past its twelve
 * samples.
 */
#include "programs/fanmon/SampleHistory.h"

#include <gtest/gtest.h>

TEST(SampleHistoryTest, AveragesTakeTheLastTwelveSamplesTruncated)
{
    SampleHistory history;
    // With no sample recorded the average is 0.
    EXPECT_EQ(history.Average1(), 0);
    EXPECT_EQ(history.Average2(), 0);

    history.Record(60, 41);
    history.Record(61, 40);
    // Two samples are divided by two, not twelve: 121 / 2 = 60.5 gives 60.
    EXPECT_EQ(history.Average1(), 60);
    EXPECT_EQ(history.Average2(), 40);

    for (int i = 0; i < 10; ++i)
        history.Record(48, 40);
    // (60 + 61 + 10 * 48) / 12 = 50.08
    EXPECT_EQ(history.Average1(), 50);
    history.Record(48, 52);
    // The 60 is gone: (61 + 11 * 48) / 12 = 49.08; (40 * 10 + 40 + 52) / 12 = 41
    EXPECT_EQ(history.Average1(), 49);
    EXPECT_EQ(history.Average2(), 41);
    // Twelve new samples push out all the older ones.
    for (int i = 0; i < 12; ++i)
        history.Record(-3, 7);
    EXPECT_EQ(history.Average1(), -3);
    EXPECT_EQ(history.Average2(), 7);
}
