#pragma once

#include "gearbox/model/fixture.h"
#include "gearbox/model/tree_node.h"
#include "gearbox/model/tree_node_list.h"

#include "system/qorlib/thread_safety.h"

namespace GearBox {

// The store's processing takes its own locks before an object's tree lock,
// and an object writes itself out under the store's: a walk that looks
// objects up in the store is never started under a tree lock, and nothing
// written to an object goes out under one.

// The object in the model's store whose tree holds the node (the one its
// root is stamped with); empty when there is none there.
HFixture OwnerOf(TreeNode::Ptr const& node);

// Holds the tree lock of a media-server object for a scope, so that a walk
// of its tree never meets a replicated change half applied. A tree of no
// object in the store takes no replicated change and is walked as it is.
class TreeGuard {
public:
    // The object (a copy shares its lock) outlives the guard.
    explicit TreeGuard(Fixture const& fixture) GUT_NO_THREAD_SAFETY_ANALYSIS;
    // The handle keeps the object and its lock alive meanwhile.
    explicit TreeGuard(HFixture const& fixture) GUT_NO_THREAD_SAFETY_ANALYSIS;
    // The node's owner, looked up first.
    explicit TreeGuard(TreeNode::Ptr const& node);
    ~TreeGuard() GUT_NO_THREAD_SAFETY_ANALYSIS;
    TreeGuard(TreeGuard const&) = delete;
    TreeGuard& operator=(TreeGuard const&) = delete;

private:
    HFixture m_owner;
    Os::CriticalSection const* m_lock = nullptr;
};

// Calls `visit(root)` for the tree of each plain media-server object, in the
// list's order, while that tree's lock is held; an object without a tree is
// skipped.
template <class Visit>
void ForEachServerTree(Visit&& visit)
{
    FixtureList list = Fixture::EnumerateFixtures();
    FixtureList::iterator const end(&list, true);
    for (FixtureList::iterator it(&list, false); !(it == end); ++it) {
        Fixture const fixture = *it;
        TreeGuard const hold(fixture);
        if (TreeNode::Ptr const root = fixture.GetRootNode())
            visit(root);
    }
}

} // namespace GearBox
