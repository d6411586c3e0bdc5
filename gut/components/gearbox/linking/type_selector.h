#pragma once

#include "gearbox/model/tree_node.h"

#include "lightinglayer/lumadex/misc/lumadex_ids.h"

#include <set>
#include <vector>

namespace GearBox {

// Which media servers know a show type, which types one server knows, and
// which known types no show fixture is linked to. Stateless: each walk
// holds the tree's lock while it reads it, and is started without holding
// a tree's lock (tree_access.h).
class TypeSelector {
public:
    // Out of line, so that a const selector may be default-initialised.
    TypeSelector();

    // The first child of the type's branch in the node's tree, a node to
    // start further paths from; null without the branch or its children.
    TreeNode::Ptr FindByTypeId(TreeNode::Ptr const& node, Lumadex::TypeId const& typeId) const;
    // The type's branch of every server that has one, in the order the
    // servers are listed.
    std::vector<TreeNode::Ptr> FindByTypeId(Lumadex::TypeId const& typeId) const;
    // The type ids that the type branches of the node's tree record.
    std::set<Lumadex::TypeId> FindTypeIds(TreeNode::Ptr const& node) const;
    // Every type branch, of any server, that links no show fixture: servers
    // in the order listed, branches in key order.
    std::vector<TreeNode::Ptr> FindUnassocitedTypeIds() const;
};

} // namespace GearBox
