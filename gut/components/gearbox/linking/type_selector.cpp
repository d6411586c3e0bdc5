/*
 * Answers which type branches exist below //Product, in the tree of a given node or over all
 * servers. Searches from a node take a TreeHold and then look up a path from the root, so any node
 * of the tree will do. The others go through ForEachServerTree, which locks one tree at a time and
 * sets the order of the results. A missing node, branch or server gives null or an empty result.
 */
#include "gearbox/linking/type_selector.h"

#include "gearbox/linking/linking_log.h"
#include "gearbox/linking/product_links.h"
#include "gearbox/linking/tree_access.h"
#include "gearbox/model/schema.h"

namespace GearBox {

TypeSelector::TypeSelector() = default;

namespace {

// The branch's own TypeId leaf is no candidate; one other child that LinkedFixtureId accepts is
// enough.
bool LinksAFixture(TreeNode const& branch)
{
    for (auto const& [key, child] : branch.GetChildren())
        if (child && key != Schema::Schema::TypeId() && LinkedFixtureId(*child))
            return true;
    return false;
}

} // namespace

TreeNode::Ptr TypeSelector::FindByTypeId(TreeNode::Ptr const& node, Lumadex::TypeId const& typeId) const
{
    OS_LOG(TypeLogContext(), Os::Log::Debug, "TypeSelector::FindByTypeId");
    if (!node)
        return nullptr;
    // Taken before the lookup and kept until the return, since the loop below walks the children
    // in place.
    TreeHold const hold(node);
    TreeNode::Ptr const branch = node->Find(Schema::Product::TypeId(typeId).Path());
    if (!branch)
        return nullptr;
    for (auto const& [key, child] : branch->GetChildren())
        if (child) {
            OS_LOG(TypeLogContext(), Os::Log::Debug,
                   "TypeSelector::FindByFixtureId " << child->GetAbsolutePath().c_str());
            return child;
        }
    return nullptr;
}

std::vector<TreeNode::Ptr> TypeSelector::FindByTypeId(Lumadex::TypeId const& typeId) const
{
    OS_LOG(TypeLogContext(), Os::Log::Debug, "TypeSelector::FindByTypeId");
    qor::cstring const path = Schema::Product::TypeId(typeId).Path();
    std::vector<TreeNode::Ptr> branches;
    ForEachServerTree([&](TreeNode::Ptr const& root) {
        OS_LOG(TypeLogContext(), Os::Log::Debug, "TypeSelector::FindByFixtureId " << root->GetAbsolutePath().c_str());
        // Takes the branch itself, with or without children, where the overload above needs a
        // child to return.
        if (TreeNode::Ptr branch = root->Find(path))
            branches.push_back(std::move(branch));
    });
    return branches;
}

std::set<Lumadex::TypeId> TypeSelector::FindTypeIds(TreeNode::Ptr const& node) const
{
    std::set<Lumadex::TypeId> typeIds;
    if (!node)
        return typeIds;
    TreeHold const hold(node);
    TreeNode::Ptr const product = node->Find(Schema::Product::PathNoTrailingSep());
    if (!product)
        return typeIds;
    // Branches recording the same number fall together in the set, and one without a readable
    // number is passed over.
    for (auto const& [key, branch] : product->GetChildren())
        if (branch)
            if (std::optional<std::uint32_t> const typeId = BranchTypeId(*branch))
                typeIds.insert(Lumadex::TypeId(*typeId));
    return typeIds;
}

std::vector<TreeNode::Ptr> TypeSelector::FindUnassocitedTypeIds() const
{
    OS_LOG(TypeLogContext(), Os::Log::Debug, "TypeSelector::FindUnassocitedTypeIds");
    std::vector<TreeNode::Ptr> unlinked;
    ForEachServerTree([&](TreeNode::Ptr const& root) {
        OS_LOG(TypeLogContext(), Os::Log::Debug, "TypeSelector::FindByFixtureId " << root->GetAbsolutePath().c_str());
        TreeNode::Ptr const product = root->Find(Schema::Product::PathNoTrailingSep());
        // Ends only this tree's visit; the walk goes on with the next server.
        if (!product)
            return;
        for (auto const& [key, branch] : product->GetChildren())
            if (branch && IsTypeBranch(*branch) && !LinksAFixture(*branch))
                unlinked.push_back(branch);
    });
    return unlinked;
}

} // namespace GearBox
