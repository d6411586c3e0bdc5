/*
 * Exercises the memory behind tree nodes at three levels: raw elements taken from an arena, nodes
 * that outlive the top of their tree, and nodes freed on one thread while another makes more. An
 * arena stays usable until its maker has released it and the last element has come back. Leaks and
 * early frees are not asserted directly; the tests drive the paths on which they would happen.
 */
#include "gearbox/model/tree_node.h"
#include "gearbox/model/tree_node_arena.h"
#include "system/qorlib/thread_safety.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

using GearBox::TreeNode;
using GearBox::TreeNodeArena;

namespace {

TEST(TreeNodeArenaTest, ElementsNeverOverlapAcrossBlocksAndComeBackLastGivenFirst)
{
    TreeNodeArena* const arena = TreeNodeArena::Make();
    // Enough for blocks of every size, the first ones among them.
    constexpr std::size_t count = 1000;
    std::vector<unsigned char*> taken;
    for (std::size_t i = 0; i < count; ++i) {
        auto* const element = static_cast<unsigned char*>(arena->Take(24));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(element) % alignof(std::max_align_t), 0u);
        // Each element is filled with its own number's low byte, so element 257 holds 1. The check
        // waits until all are written, when an overlap with a later element would show.
        std::memset(element, static_cast<int>(i & 0xFF), 24);
        taken.push_back(element);
    }
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(taken[i][23], static_cast<unsigned char>(i & 0xFF)) << "element " << i << " was overwritten";
    std::vector<unsigned char*> sorted = taken;
    std::sort(sorted.begin(), sorted.end());
    // Sorted by address, neighbours must lie at least one element size apart.
    for (std::size_t i = 1; i < count; ++i)
        ASSERT_GE(sorted[i] - sorted[i - 1], 24);

    arena->Give(taken[10]);
    arena->Give(taken[20]);
    EXPECT_EQ(arena->Take(24), taken[20]);
    // Both elements are taken again, so the list once more names each held element exactly once
    // for the final loop.
    EXPECT_EQ(arena->Take(24), taken[10]);
    // Held by its elements: the blocks go with the last one given back.
    arena->Release();
    for (unsigned char* element : taken)
        arena->Give(element);
}

TEST(TreeNodeArenaTest, NodesOutliveTheTopNodeOfTheirTree)
{
    TreeNode::Ptr leaf;
    std::weak_ptr<TreeNode> sibling;
    {
        auto const root = std::make_shared<TreeNode>();
        // The leaf is held strongly and its sibling weakly, so only the leaf survives the root.
        leaf = root->ResolvePath("//a/b/c", true);
        sibling = root->ResolvePath("//a/b/d", true);
        root->SetValue("//a/b/c", qor::cstring("kept"), true);
    }
    EXPECT_TRUE(sibling.expired());
    EXPECT_EQ(leaf->GetValueAsCString(), "kept");
    // Its arena lives on with it, and it still makes nodes there.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(leaf->SetValue("x/" + std::to_string(i), qor::cstring("v"), true));
    EXPECT_EQ(leaf->GetChildren().at("x")->GetChildren().size(), 100u);
    leaf.reset();
}

TEST(TreeNodeArenaTest, NodesGoBackOnOtherThreadsWhileTheTreeGrows)
{
    auto const root = std::make_shared<TreeNode>();
    qor::checked_mutex lock;
    std::condition_variable changed;
    std::deque<TreeNode::Ptr> handed;
    bool done = false;
    std::thread dropper([&] {
        qor::checked_lock key(lock);
        while (!done || !handed.empty()) {
            changed.wait(key.native(), [&]() GUT_REQUIRES(lock) { return done || !handed.empty(); });
            while (!handed.empty()) {
                TreeNode::Ptr node = std::move(handed.front());
                handed.pop_front();
                // The lock is let go while the node is dropped, so that freeing can run at the
                // same time as the other thread's allocations.
                key.unlock();
                node.reset();
                key.lock();
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Number 123 becomes "//n23/123", so the 2000 leaves share 50 middle nodes, which stay.
        std::string const path = "//n" + std::to_string(i % 50) + "/" + std::to_string(i);
        TreeNode::Ptr node = root->ResolvePath(path, true);
        node->RemoveFromParent(true);
        {
            qor::checked_lock const key(lock);
            handed.push_back(std::move(node));
        }
        changed.notify_one();
    }
    {
        qor::checked_lock const key(lock);
        // Set under the lock, so the waiting thread cannot test its condition and then miss the
        // notification.
        done = true;
    }
    changed.notify_one();
    dropper.join();
    EXPECT_EQ(root->GetChildren().size(), 50u);
    for (auto const& [key, child] : root->GetChildren())
        EXPECT_FALSE(child->HasChildren());
}

} // namespace
