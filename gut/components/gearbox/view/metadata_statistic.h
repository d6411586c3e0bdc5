#pragma once

#include "gearbox/model/tree_node.h"

#include "system/qorlib/string.h"

#include <cstdint>
#include <vector>

namespace GearBox {

// A library node whose declared counts do not match what it holds. A count
// of 0 is not checked; an actual count is given only where it differs.
struct MetadataStatistic {
    // The node's key.
    qor::cstring path;
    std::uint32_t libraryCount = 0;
    std::uint32_t elementCount = 0;
    std::uint32_t actualLibraryCount = 0;
    std::uint32_t actualElementCount = 0;

    bool operator==(MetadataStatistic const&) const = default;
};

// In the order the walk found them.
using MetadataStatistics = std::vector<MetadataStatistic>;

// Who walks which branch, for the lines the walk writes.
enum class LibraryWalker {
    MonitorLibraries,
    MonitorPreviews,
    Content
};

// A library node is one with both a "LibraryCount" and an "ElementCount"
// child. Its sub-branches that are library nodes count against the first,
// its other sub-branches (its elements) against the second; then every
// sub-branch is walked the same way. A node that is no library node is not
// looked into. The caller holds the tree's lock.
void GetLibraries(TreeNode::Ptr const& node, MetadataStatistics& statistics, LibraryWalker walker);

// GetLibraries on each grandchild below each child of the branch that has
// children, in key order: the libraries of each kind, or of each preview.
void GetBranchLibraries(TreeNode::Ptr const& branch, MetadataStatistics& statistics, LibraryWalker walker);

} // namespace GearBox
