#pragma once

#include "gearbox/model/fixture.h"
#include "gearbox/model/tree_node.h"
#include "gearbox/model/tree_node_list.h"

#include "cloud/cloud_handles.h"

#include "system/os/oslock.h"

#include <optional>

namespace GearBox {

// Both walks find the objects in the model's store, whose table lock comes
// before any tree's (the store writes an object out under it): a caller
// holding a tree's lock must not start one.

// Calls `visit(root)` for the tree of each plain media-server object, in
// the list's order, while that tree's lock is held; an object without a
// tree is skipped.
template <class Visit>
void ForEachServerTree(Visit&& visit)
{
    FixtureList list = Fixture::EnumerateFixtures();
    FixtureList::iterator const end(&list, true);
    for (FixtureList::iterator it(&list, false); !(it == end); ++it) {
        Fixture const fixture = *it;
        Os::Key const hold(fixture.TreeLock());
        if (TreeNode::Ptr const root = fixture.GetRootNode())
            visit(root);
    }
}

// Holds, while it lives, the lock of the media-server object whose tree
// holds the node: the object its root is stamped with, in the model's
// store. A tree of no object there is its maker's alone and walked as it is.
class TreeHold {
public:
    explicit TreeHold(TreeNode::Ptr const& node);
    TreeHold(TreeHold const&) = delete;
    TreeHold& operator=(TreeHold const&) = delete;

private:
    cloud::HObject<Fixture> m_owner;
    std::optional<Os::Key> m_hold;
};

} // namespace GearBox
