#include "system/xtti/field_tracker.h"

#include "system/qorlib/text.h"

#include <gtest/gtest.h>

namespace {

struct Tracker : FieldTracker {};

TEST(FieldTrackerTest, EmptyTrackerFindsNothing)
{
    Tracker t;
    EXPECT_EQ(t.GetNumFields(), 0u);
    unsigned index = 5;
    EXPECT_FALSE(t.ColKeyToFieldIdx(7, index));
    EXPECT_EQ(index, 0xFFFFFFFFu);
    unsigned key = 3;
    EXPECT_FALSE(t.FieldIdxToColKey(0, key));
    EXPECT_EQ(key, 3u);
}

TEST(FieldTrackerTest, KeysFindTheirFieldAndTheLastListingWins)
{
    Tracker t;
    EXPECT_EQ(t.AddField(7, L"Level"), 0u);
    t.AddFieldKey(0, 9);
    unsigned index = 0xFFFFFFFF;
    ASSERT_TRUE(t.ColKeyToFieldIdx(7, index));
    EXPECT_EQ(index, 0u);
    ASSERT_TRUE(t.ColKeyToFieldIdx(9, index));
    EXPECT_EQ(index, 0u);

    // The key index built by the lookups above must be rebuilt after a change.
    EXPECT_EQ(t.AddField(9, L"Colour"), 1u);
    ASSERT_TRUE(t.ColKeyToFieldIdx(9, index));
    EXPECT_EQ(index, 1u);
    ASSERT_TRUE(t.ColKeyToFieldIdx(7, index));
    EXPECT_EQ(index, 0u);
    EXPECT_FALSE(t.ColKeyToFieldIdx(8, index));
    EXPECT_EQ(index, 0xFFFFFFFFu);

    unsigned key = 0;
    ASSERT_TRUE(t.FieldIdxToColKey(0, key));
    EXPECT_EQ(key, 7u);
    ASSERT_TRUE(t.FieldIdxToColKey(1, key));
    EXPECT_EQ(key, 9u);

    t.AddFieldKey(1, 11);
    ASSERT_TRUE(t.ColKeyToFieldIdx(11, index));
    EXPECT_EQ(index, 1u);
    // A key for a field that does not exist changes nothing.
    t.AddFieldKey(2, 12);
    EXPECT_FALSE(t.ColKeyToFieldIdx(12, index));
    EXPECT_EQ(t.GetNumFields(), 2u);
}

TEST(FieldTrackerTest, TitlesByIndex)
{
    Tracker t;
    t.AddField(1, L"Level");
    t.AddField(2, nullptr);
    qor::gtext text(L"untouched");

    ASSERT_TRUE(t.GetFieldText(0, text, 0));
    EXPECT_EQ(text, L"Level");
    // An unknown title empties the text.
    EXPECT_FALSE(t.GetFieldText(0, text, 1));
    EXPECT_EQ(text, L"");
    t.AddFieldName(0, L"Intensity");
    ASSERT_TRUE(t.GetFieldText(0, text, 1));
    EXPECT_EQ(text, L"Intensity");

    // An absent title is an empty one.
    text = qor::gtext(L"x");
    ASSERT_TRUE(t.GetFieldText(1, text, 0));
    EXPECT_EQ(text, L"");
    t.AddFieldName(1, nullptr);
    EXPECT_TRUE(t.GetFieldText(1, text, 1));

    // An unknown field leaves the text alone.
    text = qor::gtext(L"kept");
    EXPECT_FALSE(t.GetFieldText(2, text, 0));
    EXPECT_EQ(text, L"kept");
    t.AddFieldName(2, L"Nowhere");
    EXPECT_EQ(t.GetNumFields(), 2u);
}

TEST(FieldTrackerTest, ClearFieldsForgetsKeys)
{
    Tracker t;
    t.AddField(7, L"Level");
    unsigned index = 0;
    ASSERT_TRUE(t.ColKeyToFieldIdx(7, index));
    t.ClearFields();
    EXPECT_EQ(t.GetNumFields(), 0u);
    EXPECT_FALSE(t.ColKeyToFieldIdx(7, index));
    EXPECT_EQ(t.AddField(8, L"Pan"), 0u);
    EXPECT_FALSE(t.ColKeyToFieldIdx(7, index));
    ASSERT_TRUE(t.ColKeyToFieldIdx(8, index));
    EXPECT_EQ(index, 0u);
}

} // namespace
