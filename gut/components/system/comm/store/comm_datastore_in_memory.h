#pragma once

// moc cannot read the standard library's concepts, which the maps' ids
// reach; it needs no more of them than their names.
#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#endif
#include "system/comm/store/comm_datastore.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"

#include <atomic>

namespace Net {
class Stream;
}

namespace Comm {

// What the null and the file datastores share: the whole array held loaded
// in memory, a backup copying all of it from the active server at every
// start (Sync, answered with the whole object map in one reply) and every
// commit's changes sent to the backups (Update). A kind says how the array
// is kept beyond memory.
class DatastoreInMemory : public Datastore {
    Q_OBJECT

public:
    static constexpr unsigned short SyncCommand = 1;
    static constexpr unsigned short UpdateCommand = 2;

    // Copies the active server's array on a backup; otherwise, or when that
    // is empty, reads the kept one.
    bool Initialize(Task::Progress& progress) override;
    bool Finalize(Task::Progress& progress) override;

    // Adds the objects that the map lacks, leaving the ids it has.
    bool InitObjects(ObjectMap& objects) override;
    // False after an Error for each id that is not held; the others are filled.
    bool LoadObjects(ObjectMap& objects) override;
    void SaveObjects(ObjectMap const& objects) override;
    bool Commit() override;
    void Rollback() override;

    bool ProcessSync(Net::Stream& stream, Gut::Guid const& sender);
    bool ProcessUpdate(Net::Stream& stream, Gut::Guid const& sender);

protected:
    DatastoreInMemory(SchemaRef const& schema, Database& server, IdMapper& idMapper, Os::Log::Context const& log);

    ObjectRef<Object> HeldObject(ObjectId id) override;

    // Adds what is kept to the objects; true when nothing is kept.
    virtual bool ReadStore(ObjectMap& objects) = 0;
    // Keeps the objects as they are now.
    virtual bool Persist() = 0;
    // The copy of the objects a writer takes.
    ObjectMap Objects() const;
    std::size_t Count() const;
    Os::Log::Context const& Log() const { return m_log; }
    // On a backup: the active server's objects from a Sync reply whose code
    // was read, kept once the store's id journal keeps their pairs; under the
    // lock, which Initialize already holds.
    bool ReadSync(Net::Stream& stream);

private:
    bool SendSync() GUT_REQUIRES(m_lock);
    bool WriteChanges(ObjectMap const& changes);

    Os::Log::Context const& m_log;
    mutable Os::CriticalSection m_lock;
    ObjectMap m_objects GUT_GUARDED_BY(m_lock);
    CommandFunctor<DatastoreInMemory> m_syncFunc;
    CommandFunctor<DatastoreInMemory> m_updateFunc;
};

} // namespace Comm
