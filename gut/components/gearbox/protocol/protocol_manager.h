#pragma once

#include "gearbox/entity/fixture_entity.h"
#include "gearbox/entity/layer_entity.h"
#include "gearbox/entity/media_element.h"
#include "gearbox/entity/media_library.h"

#include "cloud/cloud_guid.h"
#include "system/qorlib/string.h"

namespace GearBox {

// What the protocol adapters ask of the owner of the media-server objects:
// each adapter hands it the records it made of a server's replies, on the
// adapter's own thread. The manager that writes the objects' trees derives
// from it.
class ProtocolManager {
public:
    virtual ~ProtocolManager() = default;

    // Whether a CITP media-server object has the entity's address as its IP
    // address or UUID.
    virtual bool DoesFixtureExist(FixtureEntity const& entity) const = 0;
    // The protocol-specific object's id (made, or an offline one reused), or
    // an invalid id when none could be made.
    virtual cloud::Guid AddFixture(FixtureEntity const& entity) = 0;
    virtual void UpdateFixture(cloud::Guid const& id, FixtureEntity const& entity) = 0;
    virtual void InsertLayer(cloud::Guid const& id, LayerEntity const& layer) = 0;
    // Marks the server's objects offline; they stay in the model.
    virtual void RemoveFixture(cloud::Guid const& id) = 0;
    virtual void SetMediaLibraries(cloud::Guid const& id, MediaLibraries const& libraries) = 0;
    virtual void SetMediaElements(cloud::Guid const& id, MediaElements const& elements) = 0;
    virtual void DeleteLibrary(cloud::Guid const& id, MediaLibrary library) = 0;
    // Stores the library's image hash.
    virtual void UpdateLibrary(cloud::Guid const& id, MediaLibrary library) = 0;
    // Stores the element's image hash.
    virtual void UpdateElement(cloud::Guid const& id, MediaElement element) = 0;

    // What the node program asks of it over its life, on the main thread.
    // Stores this node's id and sets it on every media-server object.
    virtual void UpdateId(qor::string<char> const& id) = 0;
    // Starts and stops the media-server protocol adapters.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Follows the show's fixture changes from then on.
    virtual void StartListening() = 0;

    // The process's one manager, which its program sets when it loads; null
    // while none is set.
    static ProtocolManager* Process();
    static void SetProcess(ProtocolManager* manager);
};

} // namespace GearBox
