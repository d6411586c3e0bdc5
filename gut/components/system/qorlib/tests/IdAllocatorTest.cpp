/*
 * Tests an allocator that hands out rising ids and recycles freed ones late. The constructor and
 * Init take the width in bits, the holdback, the capacity of the recycler and the first id.
 * Allocate prefers the oldest waiting id, but only while more ids wait than the holdback;
 * otherwise it takes a fresh one. The tests use small limits so each next id can be worked out by
 * hand.
 */
#include "system/qorlib/id_allocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(IdAllocatorTest, HandsOutTheRangeBelowItsLimit)
{
    IdAllocator ids(8, 2, 10, 1);
    unsigned int id = 0;
    // Eight bits end at 254, since 255, all ones, is never handed out.
    for (unsigned int expected = 1; expected <= 254; ++expected) {
        ASSERT_TRUE(ids.Allocate(id));
        ASSERT_EQ(id, expected);
    }
    EXPECT_FALSE(ids.Allocate(id));
}

TEST(IdAllocatorTest, DefaultAllocatorHandsOutNothing)
{
    IdAllocator ids;
    unsigned int id = 77;
    // A failed Allocate leaves the caller's variable as it was.
    EXPECT_FALSE(ids.Allocate(id));
    EXPECT_EQ(id, 77u);
    // Freed ids are never reused by it either: its holdback is unlimited.
    ids.Init(4, 0xFFFFFFFF, 100, 1);
    ASSERT_TRUE(ids.Allocate(id));
    ids.Free(id);
    ASSERT_TRUE(ids.Allocate(id));
    EXPECT_EQ(id, 2u);
}

TEST(IdAllocatorTest, FreedIdReturnsOnlyBehindTheHoldback)
{
    // Ids 1 to 10 are taken first, so the next fresh one is 11. With three ids waiting, 1 is
    // recycled; that leaves two, no more than the holdback, so 12 is fresh again.
    IdAllocator ids(8, 2, 10, 1);
    unsigned int id = 0;
    for (int i = 0; i < 10; ++i)
        ids.Allocate(id);

    ids.Free(1);
    ids.Free(2);
    ASSERT_TRUE(ids.Allocate(id));
    EXPECT_EQ(id, 11u) << "two waiting ids are not more than the holdback";

    ids.Free(3);
    ASSERT_TRUE(ids.Allocate(id));
    EXPECT_EQ(id, 1u) << "the oldest freed id comes back first";
    ASSERT_TRUE(ids.Allocate(id));
    EXPECT_EQ(id, 12u);
}

TEST(IdAllocatorTest, IdsBelowTheRangeAreIgnored)
{
    IdAllocator ids(8, 0, 10, 1);
    // Free reports success but does not queue the id: with a holdback of 0, a queued 0 would come
    // back next.
    EXPECT_TRUE(ids.Free(0));
    unsigned int id = 0;
    ASSERT_TRUE(ids.Allocate(id));
    EXPECT_EQ(id, 1u);
}

TEST(IdAllocatorTest, FullRecyclerRefusesAndFlagsOverflow)
{
    IdAllocator ids(16, 100, 10, 1);
    // Ids that were never allocated are accepted too; only the capacity of 10 limits the recycler.
    for (unsigned int i = 1; i <= 10; ++i)
        ASSERT_TRUE(ids.Free(i));
    EXPECT_FALSE(ids.IsOverflowed());
    EXPECT_FALSE(ids.Free(11));
    EXPECT_TRUE(ids.IsOverflowed());

    ids.ClearRecycler();
    EXPECT_FALSE(ids.IsOverflowed());
    // Both ends are included, so 20 to 29 fills all ten places.
    EXPECT_TRUE(ids.Free(20, 29));
    EXPECT_FALSE(ids.Free(30, 40));
    EXPECT_TRUE(ids.IsOverflowed());
}

TEST(IdAllocatorTest, RangeFreeStopsAtTheFirstRefusal)
{
    IdAllocator ids(16, 2, 3, 1);
    // The capacity of 3 is used up by 5, 6 and 7, and 8 is refused.
    EXPECT_FALSE(ids.Free(5, 9));
    // 5, 6 and 7 went in, newest first; the oldest waiting comes out first.
    unsigned int id = 0;
    ASSERT_TRUE(ids.Allocate(id));
    EXPECT_EQ(id, 5u);
}

TEST(IdAllocatorTest, SetUsedMovesTheNextFreshId)
{
    IdAllocator ids(8, 2, 10, 1);
    ids.SetUsed(100);
    unsigned int id = 0;
    ASSERT_TRUE(ids.Allocate(id));
    EXPECT_EQ(id, 101u);
    // A value below the current position does not move it back, so no id is issued twice; one
    // beyond the range exhausts it.
    ids.SetUsed(50);
    ASSERT_TRUE(ids.Allocate(id));
    EXPECT_EQ(id, 102u);
    ids.SetUsed(1000);
    EXPECT_FALSE(ids.Allocate(id));
}

TEST(IdAllocatorTest, FullWidthRangeEndsBelowAllOnes)
{
    IdAllocator ids(32, 0, 10, 0xFFFFFFFD);
    unsigned int id = 0;
    ASSERT_TRUE(ids.Allocate(id));
    EXPECT_EQ(id, 0xFFFFFFFDu);
    ASSERT_TRUE(ids.Allocate(id));
    EXPECT_EQ(id, 0xFFFFFFFEu);
    EXPECT_FALSE(ids.Allocate(id));
    // The id after this one would wrap to 0, yet the allocator must stay exhausted.
    ids.SetUsed(0xFFFFFFFF);
    EXPECT_FALSE(ids.Allocate(id));
}

TEST(IdAllocatorTest, ClearStartsOverAndInitKeepsWaitingIds)
{
    IdAllocator ids(8, 0, 10, 5);
    unsigned int id = 0;
    ids.Allocate(id);
    ids.Allocate(id);
    ids.Free(5);
    // Moves the fresh range to 20 but keeps 5 in the recycler, from where it is served first.
    ids.Init(8, 0, 10, 20);
    ASSERT_TRUE(ids.Allocate(id));
    EXPECT_EQ(id, 5u);
    ids.Free(21);
    // Also drops the waiting 21, which would otherwise come out before 20.
    ids.Clear();
    ASSERT_TRUE(ids.Allocate(id));
    EXPECT_EQ(id, 20u);
}

} // namespace
