#include "gearbox/view/fixture_selector.h"

#include "gearbox/model/gearbox_log.h"
#include "gearbox/model/schema.h"
#include "gearbox/model/tree_guard.h"
#include "gearbox/model/tree_node_list.h"

namespace GearBox {

namespace {

// Whether a link leaf of the product branch reads the id.
bool LinksFixture(TreeNode::Ptr const& root, std::uint32_t id)
{
    TreeNode::Ptr const branch = root->Find(Schema::Product::PathNoTrailingSep());
    if (!branch)
        return false;
    for (auto const& [typeKey, type] : branch->GetChildren())
        for (auto const& [entryKey, entry] : type->GetChildren()) {
            auto const leaf = entry->GetChildren().find(Schema::Schema::FixtureId());
            std::uint32_t linked = 0;
            if (leaf == entry->GetChildren().end() || leaf->second->HasChildren() ||
                !leaf->second->ReadUnsignedInt(linked))
                continue;
            OS_LOG(FixtureLogContext(), Os::Log::Debug,
                   "PreviewSelector::FindByFixtureId fixtureId value " << linked << " raw "
                                                                       << leaf->second->GetValueAsCString().c_str());
            if (linked == id)
                return true;
        }
    return false;
}

} // namespace

std::vector<TreeNode::Ptr> FixtureSelector::FindAllFixtures() const
{
    std::vector<TreeNode::Ptr> roots;
    ForEachServerTree([&](TreeNode::Ptr const& root) {
        OS_LOG(FixtureLogContext(), Os::Log::Debug, "FindAllFixtures " << root->GetAbsolutePath().c_str());
        roots.push_back(root);
    });
    return roots;
}

std::vector<TreeNode::Ptr> FixtureSelector::FindFixturesByProtocol(qor::cstring const& protocol) const
{
    std::vector<TreeNode::Ptr> roots;
    ForEachServerTree([&](TreeNode::Ptr const& root) {
        TreeNode::Ptr const node = root->Find(Schema::Product::Protocol());
        if (!node || node->GetValueAsCString() != protocol)
            return;
        OS_LOG(FixtureLogContext(), Os::Log::Debug, "FindFixturesByProtocol " << root->GetAbsolutePath().c_str());
        roots.push_back(root);
    });
    return roots;
}

std::set<Lumadex::FixId> FixtureSelector::FindFixtureIds(TreeNode::Ptr root) const
{
    std::set<Lumadex::FixId> ids;
    if (!root)
        return ids;
    TreeGuard const hold(root);
    TreeNode::Ptr const branch = root->Find(Schema::Product::PathNoTrailingSep());
    if (!branch)
        return ids;
    for (auto const& [typeKey, type] : branch->GetChildren())
        for (auto const& [fixtureKey, fixture] : type->GetChildren()) {
            if (fixtureKey == Schema::Schema::TypeId())
                continue;
            for (auto const& [leafKey, leaf] : fixture->GetChildren()) {
                OS_LOG(FixtureLogContext(), Os::Log::Debug,
                       "FixtureSelector::FindFixtureIds path " << leaf->GetAbsolutePath().c_str() << ", key "
                                                               << leafKey.c_str());
                std::uint32_t id = 0;
                if (leafKey == Schema::Schema::FixtureId() && !leaf->HasChildren() && leaf->ReadUnsignedInt(id))
                    ids.insert(Lumadex::FixId(id));
            }
        }
    return ids;
}

Guid FixtureSelector::FindGearBoxIdByShowFixtureId(Lumadex::FixId const& id) const
{
    OS_LOG(FixtureLogContext(), Os::Log::Debug, "PreviewSelector::FindGearBoxIdByFixtureId");
    FixtureList list = Fixture::EnumerateFixtures();
    for (FixtureList::iterator at(&list, false), end(&list, true); !(at == end); ++at) {
        Fixture const fixture = *at;
        TreeNode::Ptr const root = fixture.GetRootNode();
        if (!root)
            continue;
        TreeGuard const hold(fixture);
        OS_LOG(FixtureLogContext(), Os::Log::Debug,
               "PreviewSelector::FindByFixtureId " << root->GetAbsolutePath().c_str());
        if (LinksFixture(root, id.id))
            return root->GetFixtureGuid();
    }
    Guid none;
    none.SetInvalid();
    return none;
}

qor::cstring FixtureSelector::FindMediaServerIdentity(TreeNode::Ptr node) const
{
    if (!node)
        return {};
    TreeGuard const hold(node);
    if (TreeNode::Ptr const uuid = node->Find(Schema::Product::UUID()))
        return uuid->GetValueAsCString();
    if (TreeNode::Ptr const address = node->Find(Schema::Product::TcpIpAddress()))
        return address->GetValueAsCString();
    return {};
}

} // namespace GearBox
