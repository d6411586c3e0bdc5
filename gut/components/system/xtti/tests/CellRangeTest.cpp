#include "system/xtti/cell_range.h"

#include "system/xtti/tests/DataSetTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using dataset_test::Cell;
using testing::ElementsAre;

namespace {

constexpr std::uint32_t NoBound = CellRange::unbounded;

struct MergeCase {
    char const* what;
    CellRange a;
    CellRange b;
    bool merged;
    CellRange result; // a after the merge
};

TEST(CellRangeTest, MergeGrowsOnlyIntoRectangles)
{
    MergeCase const cases[] = {
        {"adjacent fields of one row", {2, 0, 2, 3}, {2, 4, 2, 5}, true, {2, 0, 2, 5}},
        {"a gap of one field", {2, 0, 2, 3}, {2, 5, 2, 6}, false, {2, 0, 2, 3}},
        {"adjacent fields before", {2, 4, 2, 5}, {2, 0, 2, 3}, true, {2, 0, 2, 5}},
        {"overlapping fields", {2, 0, 2, 3}, {2, 2, 2, 7}, true, {2, 0, 2, 7}},
        {"contained fields", {2, 0, 2, 9}, {2, 3, 2, 4}, true, {2, 0, 2, 9}},
        {"adjacent rows of one field", {0, 1, 3, 1}, {4, 1, 6, 1}, true, {0, 1, 6, 1}},
        {"adjacent rows before", {4, 1, 6, 1}, {0, 1, 3, 1}, true, {0, 1, 6, 1}},
        {"a gap of one row", {0, 1, 3, 1}, {5, 1, 6, 1}, false, {0, 1, 3, 1}},
        {"same cell", {3, 3, 3, 3}, {3, 3, 3, 3}, true, {3, 3, 3, 3}},
        {"rows and fields differ", {0, 0, 1, 1}, {2, 2, 3, 3}, false, {0, 0, 1, 1}},
        {"diagonal neighbours", {0, 0, 0, 0}, {1, 1, 1, 1}, false, {0, 0, 0, 0}},
        {"touching fields, other rows", {0, 0, 1, 1}, {0, 2, 2, 3}, false, {0, 0, 1, 1}},
        {"highest bounded field", {0, 0, 0, 0xFFFFFFFD}, {0, 0xFFFFFFFE, 0, 0xFFFFFFFE}, true, {0, 0, 0, 0xFFFFFFFE}},
        {"unbounded rows in this", {NoBound, 1, NoBound, 1}, {0, 1, 3, 1}, false, {NoBound, 1, NoBound, 1}},
        {"unbounded rows in other", {0, 1, 3, 1}, {NoBound, 1, NoBound, 1}, false, {0, 1, 3, 1}},
        {"unbounded last field", {2, 0, 2, NoBound}, {2, 0, 2, 3}, false, {2, 0, 2, NoBound}},
        {"unbounded first field in other", {2, 0, 2, 3}, {2, NoBound, 2, 5}, false, {2, 0, 2, 3}},
    };
    for (MergeCase const& c : cases) {
        CellRange a = c.a;
        EXPECT_EQ(a.merge(c.b), c.merged) << c.what;
        EXPECT_EQ(a, c.result) << c.what;
    }
}

TEST(CellRangesTest, BlockMergedCellByCellEndsAsOneRange)
{
    CellRanges ranges;
    for (unsigned row = 0; row < 2; ++row)
        for (unsigned field = 0; field < 3; ++field)
            ranges.merge(Cell(row, field));
    EXPECT_THAT(ranges, ElementsAre(CellRange(0, 0, 1, 2)));
}

TEST(CellRangesTest, GrownLastRangeFoldsIntoTheOneBefore)
{
    CellRanges ranges;
    ranges.merge(CellRange(0, 0, 0, 2));
    ranges.merge(Cell(1, 0));
    ranges.merge(Cell(1, 1));
    EXPECT_THAT(ranges, ElementsAre(CellRange(0, 0, 0, 2), CellRange(1, 0, 1, 1)));
    ranges.merge(Cell(1, 2));
    EXPECT_THAT(ranges, ElementsAre(CellRange(0, 0, 1, 2)));
}

TEST(CellRangesTest, OnlyTheEndOfTheListIsTried)
{
    CellRanges ranges;
    ranges.merge(Cell(0, 0));
    ranges.merge(Cell(5, 5));
    // Adjacent to the first range, but only the last one is tried.
    ranges.merge(Cell(0, 1));
    EXPECT_THAT(ranges, ElementsAre(Cell(0, 0), Cell(5, 5), Cell(0, 1)));
    // Unbounded ranges never merge, not even with themselves.
    ranges.merge(CellRange(NoBound, 1, NoBound, 1));
    ranges.merge(CellRange(NoBound, 1, NoBound, 1));
    EXPECT_EQ(ranges.size(), 5u);
}

TEST(CellRangesTest, MergingAListMergesItsRangesInOrder)
{
    CellRanges ranges{Cell(0, 0)};
    ranges.merge(CellRanges{Cell(0, 1), Cell(0, 2), Cell(3, 3)});
    EXPECT_THAT(ranges, ElementsAre(CellRange(0, 0, 0, 2), Cell(3, 3)));

    // A list merged into itself ends.
    CellRanges self{Cell(0, 0), Cell(2, 2)};
    self.merge(self);
    EXPECT_THAT(self, ElementsAre(Cell(0, 0), Cell(2, 2), Cell(0, 0), Cell(2, 2)));
}

TEST(CellRangesTest, ExtentIsTheBoundingRectangle)
{
    struct Case {
        CellRanges ranges;
        CellRange extent;
    } const cases[] = {
        {{}, {NoBound, NoBound, NoBound, NoBound}},
        {{Cell(3, 4)}, Cell(3, 4)},
        {{CellRange(5, 1, 6, 2), CellRange(0, 7, 1, 8)}, {0, 1, 6, 8}},
        // Unbounded bounds compare as the largest numbers.
        {{CellRange(NoBound, 1, NoBound, 1), Cell(2, 0)}, {2, 0, NoBound, 1}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.ranges.extent(), c.extent);
}

} // namespace
