/*
 * Finds the store object that owns a node by climbing to the root and reading its guid, and holds
 * that object's tree lock for the guard's lifetime.
 */
#include "gearbox/model/tree_guard.h"

#include "gearbox/model/gearbox.h"

#include "cloud/cloud.h"

namespace GearBox {

HFixture OwnerOf(TreeNode::Ptr const& node)
{
    if (!node)
        return HFixture();
    TreeNode::Ptr root = node;
    while (TreeNode::Ptr parent = root->GetParent())
        root = std::move(parent);
    cloud::Guid const& id = root->GetFixtureGuid();
    if (!id.IsValid() || !Cloud()->IsInitialized())
        return HFixture();
    return HFixture(Cloud()->Object(id));
}

TreeGuard::TreeGuard(Fixture const& fixture) : m_lock(&fixture.TreeLock())
{
    m_lock->Lock();
}

TreeGuard::TreeGuard(HFixture const& fixture) : m_owner(fixture)
{
    // An invalid handle leaves m_lock null: nothing is locked, and the destructor has nothing to
    // release.
    if (m_owner.IsValid()) {
        m_lock = &m_owner->TreeLock();
        m_lock->Lock();
    }
}

TreeGuard::TreeGuard(TreeNode::Ptr const& node) : TreeGuard(OwnerOf(node)) {}

TreeGuard::~TreeGuard()
{
    if (m_lock)
        m_lock->Unlock();
}

} // namespace GearBox
