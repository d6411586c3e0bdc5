/*
 * Looks through the media servers' trees for preview nodes, starting from a show type, a show
 * fixture or a node already in hand. The two searches by key build the preview path once, visit
 * the server roots through ForEachServerTree, check the product branch of each root for the link,
 * and look the path up in that same tree. The fixture search reads the links with the helpers of
 * product_links. The search from a node takes no key and lists whatever the preview branch holds.
 */
#include "gearbox/linking/preview_selector.h"

#include "gearbox/linking/linking_log.h"
#include "gearbox/linking/product_links.h"
#include "gearbox/linking/tree_access.h"
#include "gearbox/model/schema.h"

namespace GearBox {

PreviewSelector::PreviewSelector() = default;

std::vector<TreeNode::Ptr> PreviewSelector::FindByTypeId(Lumadex::TypeId const& typeId,
                                                         Lumadex::FuncPreviewKey const& key) const
{
    OS_LOG(PreviewLogContext(), Os::Log::Debug, "PreviewSelector::FindByFixtureId");
    qor::cstring const typePath = Schema::Product::TypeId(typeId).Path();
    qor::cstring const previewPath = Schema::FunctionPreview::Media::PreviewPath(key);
    std::vector<TreeNode::Ptr> previews;
    ForEachServerTree([&](TreeNode::Ptr const& root) {
        OS_LOG(PreviewLogContext(), Os::Log::Debug,
               "PreviewSelector::FindByFixtureId " << root->GetAbsolutePath().c_str());
        // The type's path is a gate: a server without it adds nothing, even when it holds a
        // preview under this key. The return leaves the lambda, so the walk goes on with the next
        // root.
        if (!root->Find(typePath))
            return;
        if (TreeNode::Ptr preview = root->Find(previewPath))
            previews.push_back(std::move(preview));
    });
    return previews;
}

TreeNode::Ptr PreviewSelector::FindByFixtureId(Lumadex::FixId const& fixId, Lumadex::FuncPreviewKey const& key) const
{
    OS_LOG(PreviewLogContext(), Os::Log::Debug, "PreviewSelector::FindByFixtureId");
    qor::cstring const previewPath = Schema::FunctionPreview::Media::PreviewPath(key);
    TreeNode::Ptr result;
    // The result outlives the single visit. If two servers link fixture 12 and just the first has
    // the preview, the second leaves the first one's node standing.
    ForEachServerTree([&](TreeNode::Ptr const& root) {
        OS_LOG(PreviewLogContext(), Os::Log::Debug,
               "PreviewSelector::FindByFixtureId " << root->GetAbsolutePath().c_str());
        TreeNode::Ptr const product = root->Find(Schema::Product::PathNoTrailingSep());
        if (!product)
            return;
        for (auto const& [typeKey, branch] : product->GetChildren()) {
            if (!branch || !IsTypeBranch(*branch))
                continue;
            for (auto const& [linkKey, link] : branch->GetChildren()) {
                if (!link)
                    continue;
                TreeNode const* const leaf = FixtureIdLeaf(*link);
                if (!leaf)
                    continue;
                std::optional<std::uint32_t> const linked = WholeNumber(leaf->GetValueAsCString());
                // Text that is no number is logged as value 0, so the raw text beside it tells it
                // from a real 0.
                OS_LOG(PreviewLogContext(), Os::Log::Debug,
                       "PreviewSelector::FindByFixtureId fixtureId value " << (linked ? *linked : 0u) << " raw "
                                                                           << leaf->GetValueAsCString().c_str());
                // A text that is no number links nothing, not fixture 0.
                if (!linked)
                    continue;
                if (*linked != unsigned(fixId))
                    continue;
                // Every branch is walked: a later server's node wins.
                if (TreeNode::Ptr preview = root->Find(previewPath))
                    result = std::move(preview);
            }
        }
    });
    return result;
}

std::vector<TreeNode::Ptr> PreviewSelector::FindFunctionPreviews(TreeNode::Ptr const& node) const
{
    std::vector<TreeNode::Ptr> previews;
    if (!node)
        return previews;
    // Taken after the null check and kept until the return, so that the lookup and the copying of
    // the children fall under one hold.
    TreeHold const hold(node);
    TreeNode::Ptr const branch = node->Find(Schema::FunctionPreview::PathNoTrailingSep());
    if (!branch)
        return previews;
    for (auto const& [key, child] : branch->GetChildren())
        if (child)
            previews.push_back(child);
    return previews;
}

} // namespace GearBox
