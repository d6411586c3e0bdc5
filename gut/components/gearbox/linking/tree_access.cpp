/*
 * Locks the tree a node belongs to: climbs to the root, finds the owning object by the root's guid
 * and keeps its tree lock until the hold ends.
 */
#include "gearbox/linking/tree_access.h"

#include "gearbox/model/gearbox.h"

#include "cloud/cloud.h"

namespace GearBox {

TreeHold::TreeHold(TreeNode::Ptr const& node)
{
    if (!node)
        return;
    TreeNode::Ptr root = node;
    while (TreeNode::Ptr parent = root->GetParent())
        root = std::move(parent);
    cloud::Guid const& guid = root->GetFixtureGuid();
    if (!guid.IsValid() || !GearBox::Cloud()->IsInitialized())
        return;
    // The member m_owner is declared before m_hold, so the lock is let go before the handle.
    m_owner = cloud::HObject<Fixture>(GearBox::Cloud()->Object(guid));
    if (m_owner.IsValid())
        m_hold.emplace(m_owner->TreeLock());
}

} // namespace GearBox
