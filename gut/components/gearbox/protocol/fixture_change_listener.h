#pragma once

#include "gearbox/view/product.h"

#include "cloud/cloud_guid.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_map.h"
#include "system/ids/gutdeviceid.h"
#include "system/qorlib/string.h"
#include "system/qorlib/thread_safety.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace GearBox {

class ProtocolManager;

using ProductPtr = std::shared_ptr<Product>;
// A show fixture's id to the products of this node that link it, in the
// manager's list order: the first is the one a lookup by id finds.
using FixtureIdMap = std::map<std::uint32_t, std::vector<ProductPtr>>;
// A product by its dotted IPv4 address (no port) and by its UUID; the first
// product of the list keeps a key.
using IdMap = std::map<qor::cstring, ProductPtr, std::less<>>;

// This node's products among the media-server objects: an object whose
// '//Product/RX5KId' names another node is left out, one without it kept.
std::vector<ProductPtr> NodeProducts(std::vector<cloud::Guid> const& fixtures, Gut::Guid const& node);
FixtureIdMap GetFixtureMap(std::vector<cloud::Guid> const& fixtures, Gut::Guid const& node);
IdMap GetIdMap(std::vector<cloud::Guid> const& fixtures, Gut::Guid const& node);
// Unlinks each changed show fixture from every product of the map that
// links it and that none of its patch records matches (as the inserter
// matches them); a deleted fixture, or one in the attic, from all of them.
void Remove(Comm::ObjectMap const& changes, FixtureIdMap map);

// Keeps the show links of this node's media servers in step with the show's
// patch: each change of the show's fixture array links the changed
// fixtures to the servers their CITP and HTTP patch records name, and
// unlinks them from the servers they no longer name. Runs on the thread
// that reports the show's changes.
class FixtureChangeListener : public QObject {
    Q_OBJECT

public:
    // The manager is never owned; null makes every notice do nothing.
    explicit FixtureChangeListener(ProtocolManager* manager);
    // Disconnected first, then waits for a notice under way.
    ~FixtureChangeListener() override;

    // Connects to the show's fixture array (once per array) and reads this
    // node's guid again from its logical node.
    void ConnectListener();
    Gut::Guid GetNodeGuid() const;

public slots:
    void fixtureArrayUpdated(Comm::ObjectMap const& changes);

private:
    mutable qor::checked_mutex m_lock;
    // This node's, from its logical node; invalid until read.
    Gut::Guid m_guid GUT_GUARDED_BY(m_lock);
    QPointer<Comm::Array> m_array GUT_GUARDED_BY(m_lock);
    // Held through each notice; a leaf below the manager's.
    qor::checked_mutex m_running;
    ProtocolManager* m_manager GUT_GUARDED_BY(m_running);
};

} // namespace GearBox
