#pragma once

#include "gearbox/entity/fixture_entity.h"
#include "gearbox/entity/layer_entity.h"
#include "gearbox/entity/media_element.h"
#include "gearbox/entity/media_library.h"
#include "gearbox/linking/fixture_inserter.h"
#include "gearbox/model/fixture.h"
#include "system/os/oslog.h"

#include "cloud/cloud_guid.h"
#include "system/qorlib/string.h"
#include "system/qorlib/thread_safety.h"

#include <future>
#include <memory>
#include <vector>

namespace GearBox {

class CitpProtocol;
class KestrineProtocol;
class FixtureChangeListener;

// Makes one new replicated media-server object of a class (Fixture,
// CitpFixture or KestrineFixture) from a discovered server, its product
// branch sent as one list.
class ProductAccessor {
public:
    template <class T>
    Guid Create(FixtureEntity const& entity) const;
};

// The hub of the media servers on a node: it owns the CITP and the HTTP
// adapters, each on a thread of its own, and turns what they find into two
// linked replicated objects per server: the protocol object (CitpFixture or
// KestrineFixture), which holds the server's product, layers and catalogue,
// and the linked object (a plain Fixture), which the show links and the
// function previews go into. The operations the adapters call run on their
// threads, both at once; the node program's run on its main loop and on the
// thread that reports the show's node changes. Every call is virtual, so
// that the adapters' tests put a recording manager in its place.
class ProtocolManager {
public:
    // Starts no thread and touches no object.
    ProtocolManager();
    // Stops the adapters after the listener is gone, so that nothing reaches
    // a manager being destroyed.
    virtual ~ProtocolManager();
    ProtocolManager(ProtocolManager const&) = delete;
    ProtocolManager& operator=(ProtocolManager const&) = delete;

    // Whether a protocol object has the entity's address as its IP address
    // or UUID.
    virtual bool DoesFixtureExist(FixtureEntity const& entity) const;
    // Makes or brings back online the server's two objects; the protocol
    // object's id, or an invalid id when none could be made.
    virtual Guid AddFixture(FixtureEntity const& entity);
    virtual void UpdateFixture(Guid const& id, FixtureEntity const& entity);
    // Marks the server's objects offline; they stay in the model.
    virtual void RemoveFixture(Guid const& id);
    // Links the show's fixtures patched to the server to its linked object.
    virtual void LoadFixtureMapping(Guid const& id);

    // Each layer's DMX source, one message a layer.
    virtual void InsertLayer(Guid const& id, LayerEntity const& layer);
    // Finds the object and writes nothing.
    virtual void UpdateLayer(Guid const& id, LayerEntity const& layer);
    // The records under '//Layers/<i>/' in key order, as one list.
    virtual void UpdateLayerStatus(Guid const& id, LayerStatusEntity const& status);

    virtual void SetMediaLibraries(Guid const& id, MediaLibraries const& libraries);
    virtual void SetMediaElements(Guid const& id, MediaElements const& elements);
    virtual void DeleteLibrary(Guid const& id, MediaLibrary library);
    // Stores the library's image hash.
    virtual void UpdateLibrary(Guid const& id, MediaLibrary library);
    // Stores the element's image hash.
    virtual void UpdateElement(Guid const& id, MediaElement element);

    // Stores this node's id and writes it into the objects that carry no
    // node's id or this node's.
    virtual void UpdateId(qor::string<char> const& id);
    // Collects the objects the model holds, starts the thumbnail service and
    // both adapters.
    virtual void Start();
    // Start's first step: the model's plain, CITP and HTTP objects join the
    // lists, none twice.
    void CollectFixtures();
    // Ends both adapters, waiting up to StopWaitMs for each.
    virtual void Stop();
    // Follows the show's fixture changes from then on; once connected, a
    // call only reads this node's id again.
    virtual void StartListening();

    // Copies: the adapters add to the lists meanwhile.
    std::vector<Guid> GetFixtureList() const;
    std::vector<Guid> GetCitpFixtureList() const;
    qor::cstring GetNodeId() const;

    static constexpr unsigned int StopWaitMs = 5000;

    // The process's one manager, which its program sets when it loads; null
    // while none is set.
    static ProtocolManager* Process();
    static void SetProcess(ProtocolManager* manager);

private:
    // The protocol object, or an empty handle with the operation's Error.
    HFixture ProtocolObject(Guid const& id, char const* operation) const;
    // Appends unless the list has it; true when appended.
    bool Append(std::vector<Guid>& list, Guid const& id) GUT_REQUIRES(m_lock);
    // Ends one adapter through its finished(), on a thread of its own.
    template <class Adapter>
    void Finish(Adapter*& adapter, char const* name);

    mutable qor::checked_mutex m_lock;
    qor::cstring m_nodeId GUT_GUARDED_BY(m_lock);
    // The linked objects and the protocol objects known here.
    std::vector<Guid> m_fixtures GUT_GUARDED_BY(m_lock);
    std::vector<Guid> m_citpFixtures GUT_GUARDED_BY(m_lock);
    // A lookup and the objects it leads to are made by one adapter at a
    // time, so that one address never gets two pairs; taken before m_lock.
    qor::checked_mutex m_addLock;
    // Main loop only.
    CitpProtocol* m_citp = nullptr;
    KestrineProtocol* m_kestrine = nullptr;
    // Ends that outlasted Stop's wait; the destructor waits for them.
    std::vector<std::future<void>> m_endings;
    FixtureInserter m_inserter;
    std::unique_ptr<FixtureChangeListener> m_listener;
};

// "ProtocolManager" below "GearBox".
Os::Log::Context const& ProtocolManagerLogContext();

} // namespace GearBox
