/*
 * Checks the list that Enumerate returns and the unusual behaviour of its iterator. The list is a
 * snapshot, with a mode that tells an existing node without children from a path that was not
 * found. Iterators take a pointer to the list and a flag for the end position, and also accept an
 * undefined or null list.
 */
#include "gearbox/model/tree_node.h"
#include "gearbox/model/tree_node_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using GearBox::TreeNode;
using GearBox::TreeNodeList;

namespace {

std::vector<std::string> Walked(TreeNodeList& list)
{
    std::vector<std::string> keys;
    for (TreeNodeList::iterator it(&list, false), end(&list, true); !(it == end); ++it)
        keys.push_back((*it)->GetKey());
    return keys;
}

TEST(TreeNodeListTest, EnumerateYieldsTheChildrenAsTheyWereInKeyOrder)
{
    TreeNode::Ptr const root = std::make_shared<TreeNode>();
    for (char const* key : {"c", "a", "b"})
        root->ResolvePath(key, true);
    TreeNodeList list = root->Enumerate("//");
    EXPECT_EQ(list.GetMode(), TreeNodeList::ChildrenMode);
    // Removed after the list was made, to show that the list does not follow the tree.
    root->Remove("c");
    EXPECT_EQ(Walked(list), (std::vector<std::string>{"a", "b", "c"})) << "the list keeps what it copied";

    TreeNodeList leaf = root->Enumerate("a");
    EXPECT_EQ(leaf.GetMode(), TreeNodeList::ChildrenMode);
    EXPECT_TRUE(Walked(leaf).empty());
    TreeNodeList missing = root->Enumerate("nowhere");
    EXPECT_EQ(missing.GetMode(), TreeNodeList::UndefinedMode);
    EXPECT_TRUE(Walked(missing).empty());
}

TEST(TreeNodeListTest, AdvancingReturnsThePositionBeforeTheMove)
{
    TreeNode::Ptr const root = std::make_shared<TreeNode>();
    root->ResolvePath("a", true);
    root->ResolvePath("b", true);
    TreeNodeList list = root->Enumerate("");
    TreeNodeList::iterator first(&list, false);
    // The prefix increment returns the old position: here the result stays on "a" while first
    // moves on to "b".
    TreeNodeList::iterator const before = ++first;
    EXPECT_EQ((*before)->GetKey(), "a");
    EXPECT_EQ((*first)->GetKey(), "b");

    TreeNodeList undefined;
    TreeNodeList::iterator nothing(&undefined, false);
    EXPECT_EQ(*nothing, nullptr);
    // Advancing over an undefined list is allowed, and the returned iterator belongs to no list.
    TreeNodeList::iterator const advanced = ++nothing;
    EXPECT_TRUE(advanced == TreeNodeList::iterator(nullptr, false)) << "no list equals no list";
    EXPECT_FALSE(advanced == TreeNodeList::iterator(&undefined, false));
    EXPECT_FALSE(TreeNodeList::iterator(&list, false) == TreeNodeList::iterator(&undefined, false));
    EXPECT_TRUE(TreeNodeList::iterator(&undefined, false) == TreeNodeList::iterator(&undefined, true));
}

} // namespace
