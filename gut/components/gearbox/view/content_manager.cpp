#include "gearbox/view/content_manager.h"

#include "gearbox/model/gearbox.h"
#include "gearbox/model/schema.h"
#include "gearbox/model/tree_guard.h"
#include "gearbox/model/tree_node_list.h"
#include "gearbox/view/view_log.h"

#include "cloud/cloud.h"

namespace GearBox {

namespace {

// The object that the id text names: none for an empty text or one whose
// number reads 0xFFFFFFFF.
HFixture ObjectOfText(QString const& idText)
{
    if (idText.isEmpty())
        return HFixture();
    cloud::Guid const id(qor::cstring(idText.toLatin1().toStdString()));
    if (!id.IsValid())
        return HFixture();
    return HFixture(Cloud()->Object(id));
}

HFixture ObjectOfId(cloud::Guid const& id)
{
    return id.IsValid() ? HFixture(Cloud()->Object(id)) : HFixture();
}

void LogRefresh(HFixture const& fixture)
{
    OS_LOG(ContentLogContext(), Os::Log::Debug, "RefreshFunctionPreview for " << fixture->IdText().c_str());
}

} // namespace

bool ContentManager::IsFunctionPreviewReady(TreeNode::Ptr node) const
{
    if (!node)
        return false;
    qor::cstring value;
    {
        TreeGuard const hold(node);
        TreeNode::Ptr const branch = node->Find(Schema::FunctionPreview::PathNoTrailingSep());
        if (!branch || !branch->HasChildren())
            return false;
        auto const status = branch->GetChildren().find(Schema::Schema::Status());
        if (status == branch->GetChildren().end())
            return false;
        value = status->second->GetValueAsCString();
    }
    OS_LOG(ContentLogContext(), Os::Log::Debug, "IsFunctionPreviewReady " << value.c_str());
    return value == Schema::Schema::Ready();
}

bool ContentManager::IsFunctionPreviewReady(QString const& idText) const
{
    HFixture const fixture = ObjectOfText(idText);
    return fixture.IsValid() && IsFunctionPreviewReady(fixture->GetRootNode());
}

void ContentManager::SetFunctionPreviewReady(TreeNode::Ptr node) const
{
    if (!node)
        return;
    if (HFixture const fixture = OwnerOf(node); fixture.IsValid())
        SetFunctionPreviewReadyInternal(fixture, node);
}

void ContentManager::SetFunctionPreviewReady(cloud::Guid const& id) const
{
    HFixture const fixture = ObjectOfId(id);
    if (!fixture.IsValid())
        return;
    if (TreeNode::Ptr const root = fixture->GetRootNode())
        SetFunctionPreviewReadyInternal(fixture, root);
}

void ContentManager::SetFunctionPreviewReady(QString const& idText) const
{
    if (HFixture const fixture = ObjectOfText(idText); fixture.IsValid())
        SetFunctionPreviewReady(fixture->guid);
}

void ContentManager::RefreshFunctionPreview(TreeNode::Ptr node) const
{
    if (!node)
        return;
    if (HFixture const fixture = OwnerOf(node); fixture.IsValid()) {
        LogRefresh(fixture);
        RefreshFunctionPreviewInternal(fixture);
    }
}

void ContentManager::RefreshFunctionPreview(QString const& idText) const
{
    if (HFixture const fixture = ObjectOfText(idText); fixture.IsValid()) {
        LogRefresh(fixture);
        RefreshFunctionPreviewInternal(fixture);
    }
}

MetadataStatistics ContentManager::GetFailedStatistics(cloud::Guid const& id) const
{
    HFixture const fixture = ObjectOfId(id);
    return fixture.IsValid() ? GetFailedStatisticsInternal(fixture) : MetadataStatistics();
}

MetadataStatistics ContentManager::GetFailedStatistics(QString const& idText) const
{
    HFixture const fixture = ObjectOfText(idText);
    return fixture.IsValid() ? GetFailedStatistics(fixture->guid) : MetadataStatistics();
}

void ContentManager::RefreshTest() const
{
    FixtureList list = Fixture::EnumerateFixtures();
    for (FixtureList::iterator at(&list, false), end(&list, true); !(at == end); ++at) {
        Fixture fixture = *at;
        TreeNode::Ptr const root = fixture.GetRootNode();
        if (!root)
            continue;
        bool matches = false;
        {
            TreeGuard const hold(fixture);
            OS_LOG(ContentLogContext(), Os::Log::Debug, "RefreshFunctionPreview " << root->GetAbsolutePath().c_str());
            TreeNode::Ptr const uuid = root->Find(Schema::Product::UUID());
            matches = uuid && uuid->GetValueAsCString() == RefreshTestUuid;
        }
        if (!matches)
            continue;
        OS_LOG(ContentLogContext(), Os::Log::Debug, "RefreshFunctionPreview node found " << RefreshTestUuid);
        fixture.RefreshNode(Schema::FunctionPreview::PathNoTrailingSep());
    }
}

void RefreshFunctionPreviewInternal(HFixture fixture)
{
    if (fixture.IsValid())
        fixture->RefreshNode(Schema::FunctionPreview::PathNoTrailingSep());
}

void SetFunctionPreviewReadyInternal(HFixture fixture, TreeNode::Ptr node)
{
    if (!fixture.IsValid() || !node)
        return;
    bool ready = false;
    bool present = false;
    {
        TreeGuard const hold(fixture);
        if (TreeNode::Ptr const status = node->Find(Schema::FunctionPreview::Status())) {
            present = true;
            ready = status->GetValueAsCString() == Schema::Schema::Ready();
        }
    }
    if (!ready)
        fixture->SetNodeValue(Schema::FunctionPreview::Status(), Schema::Schema::Ready());
    if (present)
        OS_LOG(ContentLogContext(), Os::Log::Debug, "SetFunctionPreviewReady " << Schema::Schema::Ready().c_str());
}

MetadataStatistics GetFailedStatisticsInternal(HFixture fixture)
{
    MetadataStatistics statistics;
    if (!fixture.IsValid())
        return statistics;
    TreeNode::Ptr const root = fixture->GetRootNode();
    if (!root) {
        OS_LOG(ContentLogContext(), Os::Log::Debug, "GetFailedStatistics root node not found");
        return statistics;
    }
    TreeGuard const hold(fixture);
    TreeNode::Ptr const branch = root->Find(Schema::FunctionPreview::Path());
    if (!branch || !branch->HasChildren())
        return statistics;
    auto const status = branch->GetChildren().find(Schema::Schema::Status());
    if (status != branch->GetChildren().end() && status->second->GetValueAsCString() == Schema::Schema::Ready())
        return statistics;
    GetBranchLibraries(branch, statistics, LibraryWalker::Content);
    return statistics;
}

} // namespace GearBox
