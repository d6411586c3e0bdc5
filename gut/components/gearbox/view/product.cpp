/*
 * Reads names, status and show links out of one server's tree and passes changes on to the object
 * that owns it. Reads take the tree's lock, copy out what they need and keep it in the view, where
 * an empty cache means "not read yet". Changes first collect what to alter under the lock, release
 * it, and then call the owning object. A null m_node marks an empty view; ReadLinks and
 * LinkedEntries rely on their callers to have tested it.
 */
#include "gearbox/view/product.h"

#include "gearbox/model/gearbox.h"
#include "gearbox/model/gearbox_log.h"
#include "gearbox/model/schema.h"
#include "gearbox/model/tree_guard.h"

#include "cloud/cloud.h"

namespace GearBox {

namespace {

// The node must not be null. Looks at direct children only, and gives null when the key is absent.
TreeNode::Ptr ChildOf(TreeNode::Ptr const& node, qor::cstring const& key)
{
    auto const found = node->GetChildren().find(key);
    return found == node->GetChildren().end() ? nullptr : found->second;
}

// Each link leaf `depth` levels below the branch (2: a type's, 3: a
// fixture's) that holds a whole number, with the entry that holds it.
template <class Visit>
void ForEachLink(TreeNode::Ptr const& branch, unsigned int depth, Visit visit)
{
    // Any depth other than 3 is handled as a type's. The caller holds the tree's lock during the
    // whole walk, so the visitor also runs under it and should only collect.
    bool const fixtures = depth == 3;
    char const* const name = fixtures ? "fixtureId" : "typeId";
    qor::cstring const& key = fixtures ? Schema::Schema::FixtureId() : Schema::Schema::TypeId();
    auto const visitLeaf = [&](TreeNode::Ptr const& entry) {
        TreeNode::Ptr const leaf = ChildOf(entry, key);
        std::uint32_t id = 0;
        // A missing leaf, one with children or one whose text is not a number is passed over
        // without a visit, so such an entry is neither listed nor removed.
        if (!leaf || leaf->HasChildren() || !leaf->ReadUnsignedInt(id))
            return;
        OS_LOG(FixtureLogContext(), Os::Log::Debug,
               name << " value " << id << " raw " << leaf->GetValueAsCString().c_str());
        visit(entry, id);
    };
    for (auto const& [typeKey, type] : branch->GetChildren()) {
        if (!fixtures) {
            visitLeaf(type);
            continue;
        }
        for (auto const& [fixtureKey, fixture] : type->GetChildren())
            visitLeaf(fixture);
    }
}

} // namespace

Product::Product(TreeNode::Ptr node) : m_node(std::move(node)) {}

Product::Product(cloud::Guid const& id)
{
    // If the handle is invalid, m_node stays null and the view is empty.
    if (HFixture const fixture(Cloud()->Object(id)); fixture.IsValid())
        m_node = fixture->GetRootNode();
}

Product::Product(QString const& idText) : Product(cloud::Guid(qor::cstring(idText.toLatin1().toStdString()))) {}

qor::cstring const& Product::CachedText(qor::cstring& cache, qor::cstring const& path) const
{
    // A leaf that is absent or holds empty text leaves the cache empty, so the next call looks
    // again. The reference returned is to the view's own member and lasts no longer than the view.
    if (!m_node || !cache.empty())
        return cache;
    TreeGuard const hold(m_node);
    if (TreeNode::Ptr const node = m_node->Find(path))
        cache = node->GetValueAsCString();
    return cache;
}

qor::cstring const& Product::GetName() const
{
    return CachedText(m_name, Schema::Product::Name());
}

qor::cstring const& Product::GetUuid()
{
    return CachedText(m_uuid, Schema::Product::UUID());
}

qor::cstring const& Product::GetIpAddress()
{
    return CachedText(m_ipAddress, Schema::Product::TcpIpAddress());
}

Gut::Guid const& Product::GetNodeIdentifier()
{
    if (!m_node || m_nodeIdentifier.IsValid())
        return m_nodeIdentifier;
    // The text is copied under the lock and parsed after it is released. If the result is not
    // valid, the next call reads the tree again.
    qor::cstring text;
    bool found = false;
    {
        TreeGuard const hold(m_node);
        if (TreeNode::Ptr const node = m_node->Find(Schema::Product::RX5KId())) {
            text = node->GetValueAsCString();
            found = true;
        }
    }
    if (found)
        m_nodeIdentifier = Gut::Guid(text);
    return m_nodeIdentifier;
}

HFixture Product::GetFixtureObject() const
{
    return OwnerOf(m_node);
}

bool Product::StatusIs(qor::cstring const& state) const
{
    if (!m_node)
        return false;
    TreeGuard const hold(m_node);
    // Without a status leaf, or with some third state, IsOnline and IsOffline are both false, so
    // neither is the negation of the other.
    TreeNode::Ptr const status = ChildOf(m_node, Schema::Schema::Status());
    return status && status->GetValueAsCString() == state;
}

bool Product::IsOnline() const
{
    return StatusIs(Schema::Schema::Online());
}

bool Product::IsOffline() const
{
    return StatusIs(Schema::Schema::Offline());
}

void Product::SetStatus(qor::cstring const& state)
{
    if (!m_node)
        return;
    HFixture const fixture = GetFixtureObject();
    if (!fixture.IsValid())
        return;
    {
        // This scope ends the lock before SetNodeValue is called below. A status that already
        // reads the wanted state returns here, so no write is made for it.
        TreeGuard const hold(fixture);
        TreeNode::Ptr const status = ChildOf(m_node, Schema::Schema::Status());
        if (!status || status->GetValueAsCString() == state)
            return;
    }
    fixture->SetNodeValue(Schema::Schema::Status(), state);
}

void Product::ToggleOnline()
{
    SetStatus(Schema::Schema::Online());
}

void Product::ToggleOffline()
{
    SetStatus(Schema::Schema::Offline());
}

void Product::ReadLinks(unsigned int depth, std::vector<unsigned int>& ids) const
{
    // Ids are appended, so the vector has to be empty on entry or links would be listed twice;
    // both callers test that first.
    TreeGuard const hold(m_node);
    if (TreeNode::Ptr const branch = m_node->Find(Schema::Product::PathNoTrailingSep()))
        ForEachLink(branch, depth, [&](TreeNode::Ptr const&, std::uint32_t id) { ids.push_back(id); });
}

std::vector<unsigned int> const& Product::GetShowFixtureIds()
{
    // A tree without links is walked again on each call, and so is one whose last cached id has
    // been erased.
    if (m_node && m_showFixtureIds.empty())
        ReadLinks(3, m_showFixtureIds);
    return m_showFixtureIds;
}

std::vector<unsigned int> const& Product::GetShowTypeIds()
{
    if (m_node && m_showTypeIds.empty())
        ReadLinks(2, m_showTypeIds);
    return m_showTypeIds;
}

std::vector<qor::cstring> Product::LinkedEntries(unsigned int depth, Comm::ObjectId id) const
{
    std::vector<qor::cstring> paths;
    TreeGuard const hold(m_node);
    if (TreeNode::Ptr const branch = m_node->Find(Schema::Product::PathNoTrailingSep()))
        ForEachLink(branch, depth, [&](TreeNode::Ptr const& entry, std::uint32_t linked) {
            // The path is that of the entry, not of its id leaf, so removing it takes the whole
            // type or fixture entry away.
            if (linked == id)
                paths.push_back(entry->GetAbsolutePath());
        });
    return paths;
}

void Product::RemoveShowFixtureId(Comm::ObjectId const& id)
{
    if (!m_node)
        return;
    HFixture const fixture = GetFixtureObject();
    if (!fixture.IsValid())
        return;
    // The paths are gathered completely before the first removal, so no node is removed while the
    // walk is still iterating over the children.
    std::vector<qor::cstring> const entries = LinkedEntries(3, id);
    for (qor::cstring const& path : entries)
        fixture->RemoveNode(path);
    // Erases every occurrence: a cache of 7, 9, 7 becomes 9 when 7 is removed.
    if (!entries.empty())
        std::erase(m_showFixtureIds, id);
}

void Product::RemoveShowTypeId(Comm::ObjectId const& id)
{
    if (m_node) {
        if (HFixture const fixture = GetFixtureObject(); fixture.IsValid())
            for (qor::cstring const& path : LinkedEntries(2, id))
                fixture->RemoveNode(path);
    }
    // Reached even when the object has left the store, whereas RemoveShowFixtureId returns early
    // then and leaves its cache as it was.
    std::erase(m_showTypeIds, id);
}

} // namespace GearBox
