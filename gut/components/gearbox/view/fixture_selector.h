#pragma once

#include "gearbox/model/fixture.h"
#include "gearbox/model/tree_node.h"

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/string.h"

#include <set>
#include <vector>

namespace GearBox {

// Read-only questions about the media-server objects of this node's store,
// each answered afresh by a walk of every object in enumeration order,
// whichever processor node owns it. Each tree is read under its lock.
//
// A show link is a leaf keyed "FixtureId", three levels below the product
// branch, holding a whole decimal number; any other text links nothing.
class FixtureSelector {
public:
    // The root of every object.
    std::vector<TreeNode::Ptr> FindAllFixtures() const;
    // The roots of the objects whose product protocol is exactly the text.
    std::vector<TreeNode::Ptr> FindFixturesByProtocol(qor::cstring const& protocol) const;
    // The show fixtures linked to the object of that root.
    std::set<Lumadex::FixId> FindFixtureIds(TreeNode::Ptr root) const;
    // The first object, in enumeration order, that links the show fixture;
    // the invalid id when none does.
    Guid FindGearBoxIdByShowFixtureId(Lumadex::FixId const& id) const;
    // The object's UUID when it has one (even empty), else its address,
    // else empty.
    qor::cstring FindMediaServerIdentity(TreeNode::Ptr node) const;
};

} // namespace GearBox
