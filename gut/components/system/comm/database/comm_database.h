#pragma once

// moc cannot read the standard library's concepts, which the maps' ids
// reach; it needs no more of them than their names.
#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#endif
#include "system/comm/database/comm_store_result.h"
#include "system/comm/schema/comm_schema_manager.h"
#include "system/comm/service/comm_service.h"
#include "system/ids/gutdeviceid.h"
#include "system/net/address.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"

#include <atomic>
#include <cstdint>

namespace Comm {

class ArrayManager;
class StateManager;

// The order of libcomm's locks. A thread that holds several took them in
// this order, from the outermost, and never waits for an earlier one while it
// holds a later one:
//   1. DatabaseManager::m_registration, across a change of the database
//      table and the routing switch that follows it; or, never with it, a
//      datastore's Datastore::m_takeLock, while a backup takes an update or
//      applies those it kept while it started;
//   2. the arrays' locks (Array::GetLock), in ascending array id, while a
//      commit is validated, kept (Database::PersistCommit) and merged; or,
//      never with them, IdMapperManager::m_applyLock, while a backup applies
//      an update or refills its mappers;
//   3. the datastore manager's m_groupLock, then m_journalLock, then
//      m_passLock, while a save is written; its m_threadLock, held while the
//      commit thread is started or joined, with none of these;
//   4. a datastore's: DatastoreDirectory::m_commitLock, then its
//      m_writeLock (also held alone across a copy sent to a backup), then
//      the store's m_lock (DatastoreDirectory's, DatastoreInMemory's), then
//      Datastore::m_pendingLock or DatastoreDirectory::m_fileLock;
//   5. StateManager::m_lock, which the role checks take also while an
//      earlier one is held, then its DiscoverTimer's;
//   6. IdMapperManager::m_lock, then an IdMapper's;
//   7. PushQueues' lock, as a push enters a client's queue or the pool takes
//      one, and as a client's resync is written (from leaves alone) or the
//      LAN framework is asked whether it knows the client; its retry timer
//      is started and stopped outside it, but from inside the timer's own
//      pass, where the stop waits for nothing;
//   8. the leaves, under which no other lock of libcomm is taken:
//      Service::m_lock (the service and command tables), Datastore::m_keptLock
//      (the updates a start keeps), Datastore::m_unsentLock (the changes that
//      failed to reach a backup), Database::m_lock
//      (the schemas), SubscriptionManager::m_lock, the datastore manager's
//      m_rootLock and m_damageLock, SyncWriter's lock, PostedSignals' lock
//      and an ObjectMonitor's state lock.
// The condition variables wait on the lock beside them; the datastore
// manager's m_commitSemaphore only counts the passes due and is no lock.
// clang's -Wthread-safety checks which lock guards which member.

// The root of one object database: the top service of its tree, under the
// database manager with its local id as service id, and the owner of its
// schemas. Local id 0 is a database of this process alone, which takes no
// part in LAN traffic. The client and the server databases derive from it
// and say how it opens and closes and where its objects come from.
//
// Its state manager (service 0) knows the servers of its instance; the
// server queries bring it up on first use, and answer no server while it
// cannot come up.
class Database : public Service {
    Q_OBJECT

public:
    Database(std::uint32_t localId, bool server);
    ~Database() override;

    bool IsServer() const { return m_server; }
    bool IsClient() const { return !m_server; }
    bool IsLocal() const { return GetId() == 0; }

    bool RegisterSchema(SchemaRef const& schema);
    // False when no schema has the id.
    bool UnregisterSchema(unsigned int id);
    SchemaManager::SchemaList GetSchema() const;
    // Null when no schema has the id.
    SchemaRef GetSchema(unsigned int id) const;

    // Reports "Initializing database %1" (or "Finalizing") to the progress,
    // then brings the tree below up (or down).
    bool Initialize(Task::Progress& progress) override;
    bool Finalize(Task::Progress& progress) override;

    // Registers the database with the process's database manager and brings
    // its state manager up, unless that is up already.
    bool InitStateManager() const;
    // The active server, or the null guid when none is known.
    Gut::Guid GetServerId() const;
    // The usable servers of the instance, the active one first.
    Gut::GuidList GetServerIds() const;
    // The backups an update of this server goes to: the usable servers of the
    // instance but this one. Empty, with a Debug line in the context saying
    // why, when this is not the active server or has no backup.
    Gut::GuidList GetUpdateTargets(Os::Log::Context const& context) const;
    // The server the node says it uses, or the null guid.
    Gut::Guid GetServerId(Gut::Guid const& node) const;
    // The address of the active server last lost to a node-down, or 0.
    Net::HostIp GetLastKnownServerIp() const;
    // Whether this program's application is the active server; false without one.
    bool IsActiveServer() const;
    // A server of the instance as the state manager knows them now: the role
    // checks of the LAN's receive threads start no discovery.
    bool IsInstanceServer(Gut::Guid const& sender) const override;
    // The active server as the state manager knows it now, the same way.
    bool IsActiveServer(Gut::Guid const& sender) const override;
    // Whether this node is that server, with or without an application.
    // This node's guid on the LAN its state manager speaks on.
    Gut::Guid GetOwnGuid() const;
    bool IsActiveServerHere() const;

    StateManager& GetStateManager() const { return *m_stateManager; }
    ArrayManager& GetArrayManager() const { return *m_arrayManager; }
    // Null when the database has no array of that id.
    ArrayRef GetArray(unsigned int id) const;
    // Moves on whenever an array is registered or removed: an array looked
    // up under one stamp is the database's own until the stamp moves.
    std::uint64_t GetArraysStamp() const;
    // The id a new object of the array is added under (a fresh one from the
    // array's pool, or the caller's where the array has no object of it)
    // and the next sequence number, which no other object receives.
    bool AllocateObjectId(unsigned int arrayId, object_reference& ref);
    // Saves a change set through the array manager, telling the progress first.
    [[nodiscard]] bool Commit(SchemaObjectMap changes, Task::Progress& progress);

    virtual bool IsOpen() const = 0;
    virtual bool Open(Task::Progress& progress) = 0;
    // False when something could not be brought down whole, the store's
    // writes among it.
    virtual bool Close(Task::Progress& progress) = 0;
    // Fills, for every array id of the map, that array's whole object map.
    virtual bool InitObjects(SchemaObjectMap& objects, Task::Progress& progress) = 0;
    // Fills the ids each array's map asks for.
    virtual bool LoadObjects(SchemaObjectMap& objects) = 0;
    // The active server's keeping of a validated commit, asked under the
    // arrays' locks before they take it: the commit is answered and merged
    // only once it is kept. A database without a store keeps nothing.
    virtual StoreResult PersistCommit(SchemaObjectMap const& changes);
    // Returns true once this node's store has written out what it kept of
    // the commits before the call; false when `ms` passed first or the
    // store cannot write now. Nothing to wait for without a store of one's
    // own. Called with none of libcomm's locks held.
    virtual bool AwaitWritten(unsigned int ms);

Q_SIGNALS:
    // The state manager's, repeated on its thread.
    void serverChanged(Gut::Guid const& node, Gut::Guid const& oldServer, Gut::Guid const& newServer, bool orderly);
    void instanceChanged(Gut::Guid const& node);

private:
    mutable Os::CriticalSection m_lock;
    bool const m_server;
    SchemaManager m_schemas GUT_GUARDED_BY(m_lock);
    std::atomic<sequence_num> m_nextSequence{Object::FirstSequence};
    qor::counted_ref<StateManager> m_stateManager;
    qor::counted_ref<ArrayManager> m_arrayManager;
};

using DatabaseRef = qor::counted_ref<Database>;

// "Comm.Database".
Os::Log::Context const& DatabaseLogContext();

} // namespace Comm
