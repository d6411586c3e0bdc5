#pragma once

#include "gearbox/model/fixture.h"
#include "gearbox/model/tree_node.h"
#include "gearbox/view/metadata_statistic.h"

#include "cloud/cloud_guid.h"

#include <QString>

namespace GearBox {

// How a console manages the function-preview content of a media server:
// whether its previews are ready, marking them ready, asking for them again
// and the library nodes of its FunctionPreview branch that do not match
// their counts. It holds nothing: every call reads or writes the replicated
// objects, each tree under its lock and every write through the object. A
// server is named by a node of its tree, its id or its id text; whatever
// names no object with a tree gives false, an empty list or nothing.
class ContentManager {
public:
    // True exactly when '//FunctionPreview/Status' reads "Ready".
    bool IsFunctionPreviewReady(TreeNode::Ptr node) const;
    bool IsFunctionPreviewReady(QString const& idText) const;
    // Writes "Ready" unless the status reads it already.
    void SetFunctionPreviewReady(TreeNode::Ptr node) const;
    void SetFunctionPreviewReady(cloud::Guid const& id) const;
    void SetFunctionPreviewReady(QString const& idText) const;
    // Every node that holds the object is told to fetch its libraries again.
    void RefreshFunctionPreview(TreeNode::Ptr node) const;
    void RefreshFunctionPreview(QString const& idText) const;
    // None while the FunctionPreview branch reads "Ready".
    MetadataStatistics GetFailedStatistics(cloud::Guid const& id) const;
    MetadataStatistics GetFailedStatistics(QString const& idText) const;

    // For tests only: refreshes every plain object whose product UUID is
    // RefreshTestUuid.
    void RefreshTest() const;
    static constexpr char const* RefreshTestUuid = "dd9b11ce-a3c8-40df-a37f-70efa3c6e1ee";
};

void RefreshFunctionPreviewInternal(HFixture fixture);
// The status leaf is looked up from the node, and written through the object.
void SetFunctionPreviewReadyInternal(HFixture fixture, TreeNode::Ptr node);
MetadataStatistics GetFailedStatisticsInternal(HFixture fixture);

} // namespace GearBox
