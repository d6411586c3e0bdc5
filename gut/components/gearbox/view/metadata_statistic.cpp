/*
 * Walks a branch of a server's tree and records each library whose declared counts disagree with
 * what lies below it. GetBranchLibraries goes two levels down and starts GetLibraries on each node
 * there; GetLibraries then descends by itself, appending to the one list the caller passes in.
 * That list is not cleared here, so several branches can be gathered into it. The walker changes
 * the log lines, not the result.
 */
#include "gearbox/view/metadata_statistic.h"

#include "gearbox/model/schema.h"
#include "gearbox/view/view_log.h"

namespace GearBox {

namespace {

bool IsLibraryNode(TreeNode::Children const& children)
{
    return children.contains(Schema::Schema::LibraryCount()) && children.contains(Schema::Schema::ElementCount());
}

} // namespace

void GetLibraries(TreeNode::Ptr const& node, MetadataStatistics& statistics, LibraryWalker walker)
{
    if (!node || !node->HasChildren())
        return;
    TreeNode::Children const& children = node->GetChildren();
    auto const libraryCount = children.find(Schema::Schema::LibraryCount());
    auto const elementCount = children.find(Schema::Schema::ElementCount());
    if (libraryCount == children.end() || elementCount == children.end())
        return;
    std::uint32_t const libraries = libraryCount->second->GetValueAsUnsignedInt();
    std::uint32_t const elements = elementCount->second->GetValueAsUnsignedInt();
    std::uint32_t subLibraries = 0;
    std::uint32_t subElements = 0;
    // Only children that have children of their own are counted, so count and name leaves fall
    // out. A library that declares 2 elements and holds one branch `a` with a Name leaf gets
    // subElements 1.
    for (auto const& [key, child] : children)
        if (child->HasChildren())
            ++(IsLibraryNode(child->GetChildren()) ? subLibraries : subElements);
    bool const librariesDiffer = libraries != 0 && libraries != subLibraries;
    bool const elementsDiffer = elements != 0 && elements != subElements;
    // The record is added before the sub-branches are walked, so a parent precedes its
    // descendants. An actual count of 0 can also mean that nothing was found: a library declaring
    // 4 libraries and holding none is recorded with 4 and 0.
    if (librariesDiffer || elementsDiffer)
        statistics.push_back({node->GetKey(), libraries, elements, librariesDiffer ? subLibraries : 0,
                              elementsDiffer ? subElements : 0});
    if (walker != LibraryWalker::Content)
        OS_LOG(MonitorLibrariesLogContext(), Os::Log::Debug,
               "Fixture " << node->GetFixtureGuid() << ", libraryCount " << libraries << ", elementCount " << elements
                          << ", path " << node->GetAbsolutePath().c_str());
    else
        OS_LOG(ContentLogContext(), Os::Log::Debug,
               "GetLibraries found library libraryCount " << libraries << ", elementCount " << elements << ", path "
                                                          << node->GetAbsolutePath().c_str());
    // Elements are passed on too, but return at once because they lack one or both count children.
    for (auto const& [key, child] : children)
        if (child->HasChildren())
            GetLibraries(child, statistics, walker);
}

void GetBranchLibraries(TreeNode::Ptr const& branch, MetadataStatistics& statistics, LibraryWalker walker)
{
    // The branch must not be null; only GetLibraries tests its node.
    for (auto const& [key, child] : branch->GetChildren()) {
        if (!child->HasChildren())
            continue;
        if (walker == LibraryWalker::MonitorLibraries)
            OS_LOG(MonitorValidateLogContext(), Os::Log::Debug,
                   "IsMetadataComplete Enumerating child " << child->GetAbsolutePath().c_str() << ", key "
                                                           << key.c_str() << ", has " << child->GetChildren().size()
                                                           << " children");
        else if (walker == LibraryWalker::MonitorPreviews)
            OS_LOG(MonitorValidateLogContext(), Os::Log::Debug,
                   "IsMetadataComplete Enumerating child " << child->GetAbsolutePath().c_str() << ", has "
                                                           << child->GetChildren().size() << " children");
        else
            OS_LOG(ContentLogContext(), Os::Log::Debug,
                   "GetFailedStatistics Enumerating child " << child->GetAbsolutePath().c_str() << ", has "
                                                            << child->GetChildren().size() << " children");
        // In a preview branch the child is a preview such as 299:0,300:0 and the grandchild a
        // library such as Clips. Counts on the child itself are not compared.
        for (auto const& [grandKey, grandchild] : child->GetChildren())
            GetLibraries(grandchild, statistics, walker);
    }
}

} // namespace GearBox
