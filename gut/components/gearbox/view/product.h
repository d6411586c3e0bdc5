#pragma once

#include "gearbox/model/fixture.h"
#include "gearbox/model/tree_node.h"

#include "cloud/cloud_guid.h"

#include "system/comm/object/comm_types.h"
#include "system/ids/gutdeviceid.h"
#include "system/qorlib/string.h"

#include <QString>

#include <vector>

namespace GearBox {

// A view of one media-server object's product branch that caches what it
// reads: a cached text or id, once read non-empty, is never read again. It
// never writes the tree itself: every change goes through the object's
// replicated operations, so that it reaches every node. One thread uses a
// view at a time; each read holds the tree's lock.
//
// A show link is a leaf keyed "FixtureId" (or a type's "TypeId") holding a
// whole decimal number: any other text names no show object.
class Product {
public:
    // Names no object.
    Product() = default;
    // The root node of an object's tree, as GetRootNode gives it.
    explicit Product(TreeNode::Ptr node);
    // An id or id text naming no media-server object gives an empty view.
    explicit Product(cloud::Guid const& id);
    explicit Product(QString const& idText);

    TreeNode::Ptr GetNode() const { return m_node; }

    qor::cstring const& GetName() const;
    qor::cstring const& GetUuid();
    qor::cstring const& GetIpAddress();
    // The DMX-processor node that owns the server's objects; invalid until
    // the tree names one.
    Gut::Guid const& GetNodeIdentifier();
    // Invalid for an empty view and once the object has left the store.
    HFixture GetFixtureObject() const;

    bool IsOnline() const;
    bool IsOffline() const;
    // Each writes its one state, only where a status is stored and differs.
    void ToggleOnline();
    void ToggleOffline();

    // In the tree's order, as often as the tree links them.
    std::vector<unsigned int> const& GetShowFixtureIds();
    std::vector<unsigned int> const& GetShowTypeIds();
    // Removes every entry that links the show fixture; the cache drops the
    // id only when the tree held one.
    void RemoveShowFixtureId(Comm::ObjectId const& id);
    // Removes every entry of the show type; the cache drops the id always.
    void RemoveShowTypeId(Comm::ObjectId const& id);

private:
    qor::cstring const& CachedText(qor::cstring& cache, qor::cstring const& path) const;
    bool StatusIs(qor::cstring const& state) const;
    void SetStatus(qor::cstring const& state);
    // The absolute paths of the entries whose link leaf reads `id`, `depth`
    // levels below the product branch.
    std::vector<qor::cstring> LinkedEntries(unsigned int depth, Comm::ObjectId id) const;
    void ReadLinks(unsigned int depth, std::vector<unsigned int>& ids) const;

    TreeNode::Ptr m_node;
    std::vector<unsigned int> m_showFixtureIds;
    std::vector<unsigned int> m_showTypeIds;
    mutable qor::cstring m_name;
    qor::cstring m_uuid;
    qor::cstring m_ipAddress;
    Gut::Guid m_nodeIdentifier;
};

} // namespace GearBox
