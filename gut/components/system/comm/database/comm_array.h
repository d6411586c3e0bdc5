#pragma once

// moc cannot read the standard library's concepts, which the maps' ids
// reach; it needs no more of them than their names.
#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#endif
#include "system/comm/schema/comm_schema.h"
#include "system/comm/service/comm_service.h"
#include "system/messaging/gut_signal.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslock.h"
#include "system/os/oslog.h"
#include "system/qorlib/exception.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>

namespace Comm {

class Database;
class EditSession;

// The next of one process-wide sequence of change stamps: a stamp taken
// from it never repeats, whoever keeps it.
std::uint64_t NextChangeStamp();

// The in-memory cache of every object of one schema in one database: each
// id holds its object, or the "not loaded" marker for an object known only
// by id, which readers load on demand through the database. Writers never
// change the cache themselves: validated change sets are merged into it
// under its lock, and announced after the lock is released.
//
// The lock is recursive and never held while the database loads objects (a
// network transaction on a client) or while a signal is emitted.
class Array : public Service {
    Q_OBJECT

public:
    // Ends an iteration.
    static constexpr ObjectId EndId = 0xFFFFFFFE;
    // Objects known only by id that an iteration loads in one request.
    static constexpr std::size_t LoadBatch = 10;
    // Loads of one request before an object that later changes keep letting
    // go of again is given up as not there.
    static constexpr unsigned int LoadAttempts = 3;

    Array(SchemaRef const& schema, Database& database);
    ~Array() override;

    // Takes the whole array from the database and announces it.
    bool Initialize(Task::Progress& progress) override;
    // Leaves every id known but not loaded.
    bool Finalize(Task::Progress& progress) override;
    void Clear();

    // The object, loaded from the database when the cache knows only its
    // id; empty (or not_ready under throw_on) when it is not there.
    ObjectRef<Object> GetObject(ObjectId id, exception_action action);
    // The same, polled every 10 ms for up to `ms`, for an object another
    // node is about to add.
    ObjectRef<Object> GetObject(ObjectId id, std::uint32_t ms, exception_action action);
    // The first cached object above the cursor (from the start for
    // invalid_object_id), which the cursor then names; objects known only
    // by id are loaded ten at a time. At the end the cursor is EndId and the
    // reference empty (call_fail "End of array reached" under throw_on).
    ObjectRef<Object> get_next(ObjectId& cursor, exception_action action);
    // The same walk as the thread's selected session sees the array: its
    // added and changed objects in place, its removals passed over.
    ObjectRef<Object> get_next_edit(ObjectId& cursor, exception_action action);
    // The selected session's pending value of the id, else the array's object.
    ObjectRef<Object> get_edit(ObjectId id, exception_action action);
    // The same, except that an object the cache knows only by id is loaded
    // for the caller alone and stays not loaded here: for a large object
    // read once, such as a copy's media, which the cache would otherwise
    // hold for as long as the array lives. Nothing is announced.
    ObjectRef<Object> ReadObject(ObjectId id, exception_action action);
    // Fills every requested entry with the cache's object, loading what it
    // knows only by id in one request; an id it does not hold stays empty.
    bool GetObjects(ObjectMap& objects, exception_action action);
    // The cache's entries without loading: all of them into an empty map,
    // else those of the map's ids that hold no object.
    void GetCache(ObjectMap& objects) const;
    // Calls visit(id, entry) under the lock for each cached entry, in
    // ascending id, that holds an object or the "not loaded" marker, until
    // it returns true: then that id, else EndId. Nothing is loaded or
    // counted, so a lookup costs a step of the map an entry; the visitor
    // must not reach the database or emit, since the lock is held.
    template <class Visit>
    ObjectId VisitCache(Visit&& visit) const
    {
        Os::Key hold(m_lock);
        for (auto const& [id, ref] : m_cache)
            if ((ref.bool_isvalid() || ref.IsNotLoaded()) && visit(id, ref))
                return id;
        return EndId;
    }
    // Adds every cached id to the set.
    void GetObjectIds(std::set<unsigned int>& ids) const;
    unsigned int GetSize() const;
    // One above the highest id in use, or 0.
    ObjectId GetNextObjectId() const;
    // The array's lock, held by an Os::Key for a change that spans several arrays.
    Os::CriticalSection const& GetLock() const GUT_RETURN_CAPABILITY(m_lock) { return m_lock; }
    // Moves on, under the lock, with every change of the cache (a merge, a
    // load, an initialisation, a clear) and never repeats, in this array or
    // another, so that a value derived from the objects and kept with the
    // stamp read before them is current while the stamp stays.
    std::uint64_t GetChangeStamp() const { return m_stamp.load(std::memory_order_acquire); }
    bool IsCacheOnSync() const { return m_schema->GetCacheOnSync(); }
    SchemaRef const& GetSchema() const { return m_schema; }
    Database& GetDatabase() const { return m_database; }

    // One object added, changed or removed in a session of its own,
    // committed at once.
    bool AddObject(object_reference& ref, ObjectRef<Object> const& object, exception_action action);
    bool UpdateObject(ObjectId id, ObjectRef<Object> const& object, exception_action action);
    bool RemoveObject(ObjectId id, exception_action action);
    // The same in the thread's selected session, which must exist.
    bool multi_add(object_reference& ref, ObjectRef<Object> const& object, exception_action action);
    bool multi_remove(ObjectId id, exception_action action);
    void cancel(ObjectId id);
    // An editable copy of the object, held in the selected session.
    ObjectRef<Object> get_multi_mod(ObjectId id, exception_action action);

    // The lowest free id of the dynamic pool (from the schema's first
    // dynamic id up to its archive size), now in use; invalid_object_id,
    // with a Warning, when the pool is exhausted.
    ObjectId AllocateObjectId();
    // After a commit that no array took: the ids of its new objects that the
    // array holds no object under go back to the pool, so the next
    // allocation gives them again.
    void ReleaseObjectIds(ObjectMap const& objects);
    // What a change of an object is checked against: the held object's
    // sequence number and version.
    struct Held {
        sequence_num sequence = 0;
        std::uint32_t version = 0;
    };
    // Those of the cached object under the id, or those kept of one let go
    // of; false when the array knows neither.
    bool GetHeld(ObjectId id, Held& held) const;
    // Whether a change set fits the cache: an added object at version 1, a
    // changed one of the cached sequence at the cached version + 1, a
    // removal of an id held; no id at or past the archive size, nor the end
    // or invalid id.
    bool ValidateObjects(ObjectMap const& objects) const;
    // Stores each object or "not loaded", removes each "deleted"; compares
    // nothing and announces nothing.
    void MergeObjects(ObjectMap const& objects);
    // Takes in what a load brought (an id that came back empty leaves the
    // cache) and announces it, except where the cache changed after the load
    // was asked for: an entry removed or filled since, or let go of again
    // after a later change of its object, keeps the newer state, which
    // replaces the load's in `objects` (nothing, the object, or "not loaded").
    void LoadObjects(ObjectMap& objects);
    // Of an array that does not cache on sync: lets go of the committed
    // objects that the cache still holds as they are in the map, once the
    // store keeps them (on disk here, or at the active server for a
    // client). They stay known, not loaded, and a reader loads them again,
    // so that large objects are not held for as long as the array lives; a
    // change of one is still validated against its sequence and version.
    void Unload(ObjectMap const& committed);

Q_SIGNALS:
    void txInitializeSignal(Comm::ObjectMap const& objects);
    void objectsLoaded(Comm::ObjectMap const& objects);
    // A validated change merged into the cache, from its merger.
    void txObjectChange(Comm::ObjectMap const& objects);
    // A monitor's notice of its object's change, from the local message loop.
    void txChangeAsTemplate(Gut::Signal const& signal);

private:
    // The thread's selected session of the database; a programming error without one.
    EditSession& Selected() const;
    // The database's answer for these ids of this array, into `objects`.
    bool Load(ObjectMap& objects);
    // GetObject's work; a loaded object is taken into the cache when `keep`.
    ObjectRef<Object> Fetch(ObjectId id, exception_action action, bool keep);
    // Whether the cache moved past a load's result for the id (LoadObjects).
    bool Overtaken(ObjectId id, ObjectRef<Object> const& loaded) const GUT_REQUIRES(m_lock);
    // The load's result, or the cache's entry when the cache moved past it.
    ObjectRef<Object> Answer(ObjectId id, ObjectRef<Object> const& loaded) const GUT_REQUIRES(m_lock);
    // GetHeld's answer for a cache entry.
    bool HeldOf(ObjectId id, ObjectRef<Object> const& entry, Held& held) const GUT_REQUIRES(m_lock);
    // The selected session's pending value of the id into `found`; false
    // when the session has none.
    bool FindEdit(ObjectId id, exception_action action, ObjectRef<Object>& found) const;
    // After a change of the cache, under the lock.
    void Touch() GUT_REQUIRES(m_lock);

    mutable Os::CriticalSection m_lock;
    SchemaRef const m_schema;
    Database& m_database;
    ObjectMap m_cache GUT_GUARDED_BY(m_lock);
    // The objects let go of by Unload, until the id is merged or loaded
    // again: a change of one is checked as against the object itself.
    std::map<ObjectId, Held> m_unloaded GUT_GUARDED_BY(m_lock);
    // The ids in use: those cached and those handed out.
    std::set<unsigned int> m_ids GUT_GUARDED_BY(m_lock);
    std::atomic<std::uint64_t> m_stamp;
};

// "Comm.Array".
Os::Log::Context const& ArrayLogContext();

} // namespace Comm
