#pragma once

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_push_queues.h"
#include "system/comm/database/comm_store_result.h"
#include "system/comm/database/comm_subscription.h"
#include "system/comm/schema/comm_schema.h"
#include "system/comm/service/comm_service.h"
#include "system/os/oslog.h"
#include "system/os/osrwlock.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Comm {

class Database;
class SubscriptionManager;

// A host's say in what one client receives of an array: called with the
// array's objects just before they are written into a reply to that client.
class ObjectStreamFilter {
public:
    virtual void FilterObjects(Gut::Guid const& client, ObjectMap& objects) = 0;

protected:
    ~ObjectStreamFilter() = default;
};

// A service that only routes: its children are reached through it.
class Router : public Service {
    Q_OBJECT

public:
    Router(std::uint32_t id, qor::gstring const& name) : Service(id, name, nullptr) {}

    bool Initialize(Task::Progress& progress) override { return InitializeServices(progress); }
    bool Finalize(Task::Progress& progress) override { return FinalizeServices(progress); }
};

// The service through which a database makes its arrays, one per schema,
// and reaches them: they hang below its router (service 0) under their
// schema ids. Beside the router its subscription manager (service 1) knows
// which clients the active server pushes each save to.
class ArrayManager : public Service {
    Q_OBJECT

public:
    static constexpr std::uint32_t ServiceId = 10;
    static constexpr std::uint32_t RouterId = 0;

    ArrayManager(std::uint32_t id, Database& database);
    ~ArrayManager() override;

    // An array for every schema of the database, in the schemas' order (an
    // array kept from an earlier open of the same schema serves again),
    // then the arrays brought up in ascending id; the first array that
    // cannot be made ends it.
    bool Initialize(Task::Progress& progress) override;
    // Ends the pushes under way, then brings the children down.
    bool Finalize(Task::Progress& progress) override;

    // False, told to the progress, when the schema's id has an array
    // already or its factory makes none.
    bool CreateArray(SchemaRef const& schema, Task::Progress& progress);
    // Null when no array has the id.
    ArrayRef GetArray(unsigned int id) const;
    // Moves on whenever an array is registered or removed.
    std::uint64_t GetArraysStamp() const { return m_router->GetServicesStamp(); }
    SubscriptionManager& GetSubscriptionManager() const { return *m_subManager; }

    // The commit of a change set: raised one version, then merged here and
    // pushed to the subscribers when this database is the active server,
    // else sent to the active server and, once it took it, merged here too
    // unless this is a server. A change set that is not taken gives back
    // the ids its new objects were allocated.
    bool SaveObjects(SchemaObjectMap map, Task::Progress& progress);
    // Sends a change set to the active server: whether it took it.
    bool SendSaveObjects(SchemaObjectMap const& map, Task::Progress& progress);
    // Validates the change set against every array it names and merges it
    // only when all of them take it, all under the arrays' locks; then
    // announces it, or the arrays that refused it.
    bool SaveToArrays(SchemaObjectMap const& map, Gut::Guid const& saver);
    // Queues, in the save's turn, a push of the arrays each client subscribes
    // to of those of the map, for every client that subscribes to any; the
    // absent clients that subscribe to any miss it, and are sent to fetch
    // their arrays again once they are back. True.
    bool SaveToClients(SchemaObjectMap const& map, Gut::GuidList const& clients, Gut::GuidList const& absent,
                       PushQueues::Ticket turn);
    // A subscriber is on the LAN again: one that missed pushes is sent to
    // fetch its arrays again.
    void SubscriberReturned(Gut::Guid const& client) { m_pushes.Returned(client); }
    // The bound of each client's push queue, for the pushes queued from here on.
    void SetPushBound(PushQueues::Bound const& bound) { m_pushes.SetBound(bound); }
    // A push's whole message (its header, the command and its body) as the
    // push queues keep it.
    PushQueues::Message WritePushMessage(SchemaObjectMap const& map, Subscription const& arrays) const;
    // A push's body: for each of the arrays, ascending, its id and its part
    // of the map, whole when the array is cached on sync (or not held here),
    // else its ids with the deleted marker or the not-loaded one; then the end word.
    void WritePush(qor::ostream& stream, SchemaObjectMap const& map, Subscription const& arrays) const;

    // Fills, for every array id of the map, that array's whole object map
    // from the active server; a server fetches nothing this way.
    bool InitObjects(SchemaObjectMap& map, Task::Progress& progress);

    // Fills the entries of the map that hold no object from the active
    // server; a server loads nothing this way.
    bool LoadObjects(SchemaObjectMap& map);

    // At most one filter per array; the caller unregisters it before it goes.
    bool RegisterObjectStreamFilter(unsigned int arrayId, ObjectStreamFilter& filter);
    bool UnregisterObjectStreamFilter(unsigned int arrayId);
    void FilterObjectMap(Gut::Guid const& client, unsigned int arrayId, ObjectMap& objects) const;

    enum Command : unsigned short {
        InitObjectsCommand = 1,
        LoadObjectsCommand = 2,
        SaveObjectsCommand = 3
    };
    enum : unsigned short {
        // An InitObjects that names an array this database does not hold, or
        // that could not be read.
        UnknownInitArray = 2,
        UnreadableInit = 3,
        // A LoadObjects that could not be read, or whose objects an array could not give.
        UnreadableLoad = 4,
        FailedLoad = 5,
        // A SaveObjects that could not be read, or that the arrays or the
        // active server's store refused.
        UnreadableSave = 6,
        RefusedSave = 7,
    };

Q_SIGNALS:
    // The arrays that refused a save, or that a resync named: a client
    // fetches them again.
    void validationFailed(Comm::ArrayIdList const& arrays);
    // The whole arrays the server sent.
    void objectsInitialized(Comm::SchemaObjectMap const& map);
    void objectsSaved(Comm::SchemaObjectMap const& map, Gut::Guid const& saver);

private:
    using Arrays = std::vector<ArrayRef>;

    // The arrays of the map that this database holds, in ascending id.
    Arrays ArraysOf(SchemaObjectMap const& map) const;
    // Holds the locks of the arrays from `next` on, last taken first released,
    // while every array validates its part and, when all pass, merges it and
    // takes the save's push turn when one is asked for. A save that takes a
    // turn is the active server's: it is merged only once the database kept
    // it, and `stored` says why not.
    bool ValidateAndMerge(Arrays const& arrays, std::size_t next, SchemaObjectMap const& map, ArrayIdList& failed,
                          PushQueues::Ticket* turn, StoreResult& stored);
    // SaveToArrays, taking the push turn of a save that is merged.
    bool Save(SchemaObjectMap const& map, Gut::Guid const& saver, PushQueues::Ticket* turn, StoreResult& stored);
    // Array::ReleaseObjectIds for each array of a change set not taken.
    void ReleaseObjectIds(SchemaObjectMap const& map) const;

    // The push that a client that missed pushes refuses in every array it
    // subscribes to, so that it fetches them again: each holds the deleted
    // marker under an id that no object has. Null for a client that
    // subscribes to nothing.
    PushQueues::Message WriteResync(Gut::Guid const& client, Subscription& arrays) const;
    // The announcements of a save, after every lock is released: nothing
    // for one the store did not keep.
    void Announce(Arrays const& arrays, SchemaObjectMap const& map, Gut::Guid const& saver, ArrayIdList const& failed,
                  bool saved);
    // Whether a push is the active server's resync: each array it names
    // holds only the deleted marker under the reserved end id.
    static bool IsResync(SchemaObjectMap const& map);
    // A resync at a client or a backup: answered as a refusal, and each
    // array it names that is held here is fetched again, as after a push
    // its check refused, with one Info line in place of the refusal's.
    bool TakeResync(Net::Stream& stream, SchemaObjectMap const& map, Gut::Guid const& sender);
    bool ProcessSaveObjects(Net::Stream& stream, Gut::Guid const& sender);
    bool SendInitObjects(SchemaObjectMap& map, Task::Progress& progress);
    // The named arrays' objects (only their ids where an array is not cached
    // on sync), and the sender subscribed to them once all were read.
    bool ProcessInitObjects(Net::Stream& stream, Gut::Guid const& sender);
    bool SendLoadObjects(SchemaObjectMap& map);
    bool ProcessLoadObjects(Net::Stream& stream, Gut::Guid const& sender);

    Database& m_database;
    qor::counted_ref<SubscriptionManager> m_subManager;
    ServiceRef m_router;
    mutable Os::RwLock m_filterLock{10};
    std::map<unsigned int, ObjectStreamFilter*> m_filters;
    CommandFunctor<ArrayManager> m_initFunc;
    CommandFunctor<ArrayManager> m_loadFunc;
    CommandFunctor<ArrayManager> m_saveFunc;
    PushQueues m_pushes;
};

// "Comm.ArrayManager".
Os::Log::Context const& ArrayManagerLogContext();

} // namespace Comm
