/*
 * Checks which options move the curve and which row a temperature selects, at the borders between
 * rows and beyond both ends of the table.
 */
#include "programs/fanmon/FanTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string OptionErrors(FanTable& table, char const* argument)
{
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* const errors = open_memstream(&data, &size);
    table.ApplyOption(argument, errors);
    // Closed before the text is copied, because only a flush or close makes data and size valid.
    // The buffer is the caller's to free afterwards.
    std::fclose(errors);
    std::string text(data, size);
    std::free(data);
    return text;
}

} // namespace

TEST(FanTableTest, TheOptionReBasesTheCurve)
{
    struct Case {
        char const* argument;
        int threshold;
        std::string errors;
    };
    for (Case const& c : std::vector<Case>{
             {"-t=60", 60, ""},
             {"-t=74", 74, ""},
             {"-t=30", 30, ""},
             {"-t= 62x", 62, ""},
             {"-t=75", 55, ""},
             {"-t=99999999999999999999", 55, ""},
             {"-t=", 55, ""},
             {"-t=abc", 55, ""},
             {"--t=60", 55, ""},
             {"60", 55, ""},
             {"-t=29", 55, "Invalid threshold 29\n"},
             {"-t=0", 55, "Invalid threshold 0\n"},
             {"-t=-5", 55, "Invalid threshold -5\n"},
         }) {
        // A new table for each case, so that an ignored or refused option must show the default of
        // 55.
        FanTable table;
        EXPECT_EQ(OptionErrors(table, c.argument), c.errors) << c.argument;
        EXPECT_EQ(table.Threshold(), c.threshold) << c.argument;
        // The first row and the end row must keep 1 and 0 whatever the threshold, since RowFor
        // relies on both.
        EXPECT_EQ(table.Row(0).temperature, 1) << c.argument;
        for (int k = 1; k <= FanTable::HottestRow; ++k)
            EXPECT_EQ(table.Row(k).temperature, c.threshold + 2 * (k - 1)) << c.argument << " row " << k;
        EXPECT_EQ(table.Row(FanTable::HottestRow + 1).temperature, 0) << c.argument;
    }
}

TEST(FanTableTest, ATemperatureTakesTheFirstRowAtOrAboveIt)
{
    FanTable table;
    struct Case {
        int temperature;
        int row;
    };
    // 1 still matches row 0, while 2 goes on to row 1 at 55. 68 lies between rows 7 and 8, at 67
    // and 69, and takes the higher.
    for (Case const& c : std::vector<Case>{
             {-20, 0}, {0, 0}, {1, 0}, {2, 1}, {55, 1}, {56, 2}, {57, 2}, {68, 8}, {79, 13}, {80, 13}, {90, 13}}) {
        FanRow const& row = table.RowFor(c.temperature);
        // Compared by address, as RowFor returns a reference into the table itself and not a copy.
        EXPECT_EQ(&row, &table.Row(c.row)) << c.temperature;
    }
    FanRow const& row = table.RowFor(56);
    EXPECT_EQ(row.front, 5300);
    EXPECT_EQ(row.middle, 0);
    EXPECT_EQ(row.back, 5300);
    FanRow const& top = table.RowFor(90);
    EXPECT_EQ(top.front, 8800);
    EXPECT_EQ(top.middle, 8800);
    EXPECT_EQ(top.back, 8800);
}
