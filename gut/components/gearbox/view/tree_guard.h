#pragma once

#include "gearbox/model/fixture.h"
#include "gearbox/model/tree_node.h"

#include "system/qorlib/thread_safety.h"

namespace GearBox {

// The media-server object that owns the node's tree, from the model's store;
// empty when it has left the store. Never called under a tree lock: the
// store's processing takes its own locks before an object's.
HFixture OwnerOf(TreeNode::Ptr const& node);

// Holds the tree lock of a media-server object for a scope, so that a walk
// of its tree never meets a replicated change half applied. Nothing written
// to any object may go out under it: a message sent under a tree lock would
// take the store's locks after it. An object gone from the store takes no
// more replicated changes, and its tree is walked without a lock.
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

} // namespace GearBox
