#pragma once

#include "gearbox/model/tree_node.h"

#include "lightinglayer/lumadex/library/lumadex_preview_package.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"

#include <vector>

namespace GearBox {

// The function-preview nodes that media servers offer for a function
// reference key, found by the show type or the show fixture linked to
// them. Stateless: each walk holds the tree's lock while it reads it, and is
// started without holding a tree's lock (tree_access.h).
class PreviewSelector {
public:
    // Out of line, so that a const selector may be default-initialised.
    PreviewSelector();

    // The key's preview node of every server that knows the type, in the
    // order the servers are listed; at most one a server.
    std::vector<TreeNode::Ptr> FindByTypeId(Lumadex::TypeId const& typeId, Lumadex::FuncPreviewKey const& key) const;
    // The key's preview node of the server that links the fixture, or null:
    // of several such servers the last listed that has the node.
    TreeNode::Ptr FindByFixtureId(Lumadex::FixId const& fixId, Lumadex::FuncPreviewKey const& key) const;
    // The children of the function-preview branch of the node's tree.
    std::vector<TreeNode::Ptr> FindFunctionPreviews(TreeNode::Ptr const& node) const;
};

} // namespace GearBox
