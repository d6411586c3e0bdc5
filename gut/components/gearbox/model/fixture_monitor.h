#pragma once

#include "cloud/cloud_guid.h"

#include "system/qorlib/string.h"

#include <list>
#include <memory>

namespace GearBox {

// What the media-server objects tell the metadata monitor: objects linked
// and paths of their trees created, updated or removed. The monitor lives
// above this layer, which reaches it through the factory that the monitor's
// layer fills when it loads.
class FixtureMonitor {
public:
    using Factory = std::shared_ptr<FixtureMonitor> (*)();

    virtual ~FixtureMonitor();

    virtual void AddFixture(cloud::Guid const& fixture) = 0;
    virtual void NodeCreated(cloud::Guid const& fixture, qor::cstring const& path) = 0;
    virtual void NodeCreated(cloud::Guid const& fixture, std::list<qor::cstring> const& paths) = 0;
    virtual void NodeUpdated(cloud::Guid const& fixture, qor::cstring const& path) = 0;
    virtual void NodeUpdated(cloud::Guid const& fixture, std::list<qor::cstring> const& paths) = 0;
    virtual void NodeRemoved(cloud::Guid const& fixture, qor::cstring const& path) = 0;

    // A new monitor from the factory; none while no factory is set.
    static std::shared_ptr<FixtureMonitor> Create();
    // Null clears it; the factory it replaced.
    static Factory SetFactory(Factory factory);
};

} // namespace GearBox
