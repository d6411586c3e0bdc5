#pragma once

#include "gearbox/model/tree_node.h"

#include "system/qorlib/string.h"

#include <cstdint>
#include <optional>

namespace GearBox {

// How a media server's product branch links it to the show. A child of
// "//Product" is a type branch when it holds a "TypeId" leaf; the other
// children hold the product's own information ("Name", "CITP", ...). Below a
// type branch, each child keyed by a fixture id links that show fixture
// through its "FixtureId" leaf.

// Unsigned decimal digits and nothing else, within 32 bits.
std::optional<std::uint32_t> WholeNumber(qor::cstring const& text);
bool IsTypeBranch(TreeNode const& child);
// The type id of a type branch's "TypeId" leaf, when it is a whole number.
std::optional<std::uint32_t> BranchTypeId(TreeNode const& child);
// The "FixtureId" leaf of a child of a type branch; null without one.
TreeNode const* FixtureIdLeaf(TreeNode const& link);
// The show fixture a child of a type branch links: its "FixtureId" leaf,
// when that holds a whole number.
std::optional<std::uint32_t> LinkedFixtureId(TreeNode const& link);

} // namespace GearBox
