#include "system/qorlib/ordered_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<int> Elements(qor::OrderedSet<int> const& set)
{
    return {set.begin(), set.end()};
}

// Insertion order is kept and a second insertion of an element changes
// nothing, wherever the element stands.
TEST(OrderedSetTest, KeepsInsertionOrderAndEachElementOnce)
{
    qor::OrderedSet<int> set;
    EXPECT_TRUE(set.insert(4));
    EXPECT_TRUE(set.insert(2));
    EXPECT_TRUE(set.insert(9));
    EXPECT_FALSE(set.insert(4));
    EXPECT_FALSE(set.insert(9));
    EXPECT_TRUE(set.insert(1));
    EXPECT_EQ(Elements(set), (std::vector<int>{4, 2, 9, 1}));
    EXPECT_EQ(set.size(), 4u);
    EXPECT_TRUE(set.contains(9));
    EXPECT_FALSE(set.contains(3));
    EXPECT_EQ(set[2], 9);
}

// Removing an element keeps the others' order, and the element may then be
// inserted again, at the end.
TEST(OrderedSetTest, EraseThenInsertAgainGoesToTheEnd)
{
    qor::OrderedSet<int> set;
    for (int i : {5, 6, 7})
        set.insert(i);
    EXPECT_TRUE(set.erase(5));
    EXPECT_FALSE(set.erase(5));
    EXPECT_TRUE(set.insert(5));
    EXPECT_EQ(Elements(set), (std::vector<int>{6, 7, 5}));
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_TRUE(set.insert(7));
    EXPECT_EQ(Elements(set), (std::vector<int>{7}));
}

// A copy holds both halves: it refuses the original's elements and later
// changes to one leave the other as it was.
TEST(OrderedSetTest, CopyCopiesTheOrderAndTheSet)
{
    qor::OrderedSet<std::string> original;
    original.insert("list 4");
    original.insert("scene 2");
    qor::OrderedSet<std::string> copy = original;
    EXPECT_TRUE(copy == original);
    EXPECT_FALSE(copy.insert("list 4"));
    EXPECT_TRUE(copy.insert("group 1"));
    EXPECT_EQ(original.size(), 2u);
    EXPECT_FALSE(copy == original);
    original = copy;
    EXPECT_EQ(original.list(), (std::vector<std::string>{"list 4", "scene 2", "group 1"}));
}

// Equality is by the order in which the comparison finds equal elements,
// with a comparison other than the element's own.
TEST(OrderedSetTest, OrdersByTheGivenComparison)
{
    struct ByLength {
        bool operator()(std::string const& a, std::string const& b) const { return a.size() < b.size(); }
    };
    qor::OrderedSet<std::string, ByLength> set;
    EXPECT_TRUE(set.insert("ab"));
    EXPECT_FALSE(set.insert("cd"));
    EXPECT_TRUE(set.insert("x"));
    EXPECT_TRUE(set.erase("zz"));
    EXPECT_EQ(set.list(), (std::vector<std::string>{"x"}));
}

} // namespace
