#pragma once

// moc cannot read the standard library's concepts, which the maps' ids
// reach; it needs no more of them than their names.
#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#endif
#include "system/comm/schema/comm_schema.h"
#include "system/comm/service/comm_service.h"
#include "system/comm/store/comm_commit_journal.h"
#include "system/comm/store/comm_datastore.h"
#include "system/os/oslog.h"
#include "system/os/ossemaphore.h"
#include "system/os/osthread.h"
#include "task/progress/Progress.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace Comm {

class Database;
class IdMapper;

// What the datastore manager asks of the id mapper manager, its child
// service 0: each schema's mapper, and archive ids for a commit's new objects.
class IdMapperSource : public Service {
    Q_OBJECT

public:
    using Service::Service;

    // The schema's mapper, which its datastore shares; null when there is none.
    virtual IdMapper* SchemaMapper(unsigned int schemaId) const = 0;
    // False when an object of the commit could not be given an archive id.
    virtual bool Map(SchemaObjectMap const& objects) = 0;
};

// The server's owner of persistence, its service 5: one datastore per schema
// below its router (service 1), the id mapper manager (service 0), and the
// commit thread "Comm Datastore Commit" that has every datastore write what
// was saved, some time after the save.
//
// One save wakes the thread for one pass; a pass commits every datastore
// there is at that moment, each with the saves made before the pass began.
// A pass that changes more than one datastore that keeps its objects writes
// its changes to the hidden journal under the server's path first and
// removes it once every datastore committed, so that a commit across arrays
// is on disk whole or not at all: the next start of the active server makes
// the changes of a journal it finds again. A datastore that fails keeps its objects pending,
// and the thread tries it again on a later pass, or after a back-off from
// FirstRetryMs doubling up to LastRetryMs when no save comes. The objects
// count as persisted, and objectsPersisted() is emitted, only after a pass
// in which every datastore committed.
class DatastoreManager : public Service {
    Q_OBJECT

public:
    static constexpr std::uint32_t ServiceId = 5;
    static constexpr std::uint32_t IdMapperManagerId = 0;
    static constexpr std::uint32_t RouterId = 1;
    static constexpr unsigned int FirstRetryMs = 250;
    static constexpr unsigned int LastRetryMs = 30000;
    // Hidden, beside the datastores under the server's path.
    static wchar_t const* const JournalFileName;

    DatastoreManager(std::uint32_t id, Database& server, qor::counted_ref<IdMapperSource> const& idMappers);
    // Finalizes: the commit thread runs its last pass and ends.
    ~DatastoreManager() override;

    // Throws Comm::Exception "Invalid root directory: '<path>'" when the path
    // is no directory, keeping the old one.
    void SetRootDirectory(qor::gstring const& directory);
    qor::gstring GetRootDirectory() const;
    // The root directory joined with the server's name: the base path of
    // every datastore.
    qor::gstring GetPath() const;
    // The path of the server's datastore manager; empty without one.
    static qor::gstring ServerPath(Database const& server);

    // The id mapper manager, then one datastore per schema in the schemas'
    // order (the first that cannot be made ends it), then the children in
    // ascending id. Unfinished writes left by a crash are removed first, and
    // the changes of a pass that a crash cut short are made again last.
    bool Initialize(Task::Progress& progress) override;
    // Stops the commit thread after its last pass, then finalizes the children.
    bool Finalize(Task::Progress& progress) override;
    bool CreateDatastore(SchemaRef const& schema, Task::Progress& progress);
    // Null when the router holds no datastore of the id.
    DatastoreRef GetDatastore(unsigned int id) const;

    // Each array's map from its datastore, in ascending array id; false when
    // one failed, the others still filled.
    bool InitObjects(SchemaObjectMap& objects, Task::Progress& progress);
    bool LoadObjects(SchemaObjectMap& objects);
    // Gives new objects archive ids, hands each array's objects to its
    // datastore and wakes the commit thread (started when committing is
    // enabled). False, with nothing saved, when the id mapping fails.
    bool SaveObjects(SchemaObjectMap const& objects);

    Task::Progress::Result Validate(Task::Progress& progress);
    Task::Progress::Result Rebuild(Task::Progress& progress);

    // Disabling stops the thread after its last pass; enabling starts it
    // when saves wait, else leaves the start to the next save.
    void SetCommitEnabled(bool enabled);
    bool IsCommitEnabled() const { return m_commitEnabled.load(); }
    // Returns once the thread has ended; nothing when none runs.
    void StopCommitThread();
    bool IsCommitThreadRunning() const;
    static unsigned int CommitMain(void* args);

Q_SIGNALS:
    void objectsSaved(Comm::SchemaObjectMap const& objects);
    void objectsInitialized(Comm::SchemaObjectMap const& objects);
    void objectsLoaded(Comm::SchemaObjectMap const& objects);
    // On the commit thread, after a pass in which every datastore committed.
    void objectsPersisted();

private:
    using Datastores = std::map<std::uint32_t, DatastoreRef>;
    enum class Check {
        Validate,
        Rebuild
    };

    Datastores CurrentDatastores() const;
    bool StartCommitThread();
    void RunCommitThread();
    // True when every datastore committed; each datastore's first failure
    // after a success is Critical, the rest of its streak Debug.
    bool CommitPass(std::map<std::uint32_t, unsigned int>& failing);
    // Sets aside the pending objects of every datastore between two saves:
    // those of the datastores that keep their objects, by archive id.
    CommitJournal::Changes StagePass(Datastores const& datastores);
    bool WriteJournal(CommitJournal::Changes const& changes);
    // The journal's removal reaches the device before any later pass
    // writes, or a power cut could bring it back over newer objects.
    bool RemoveJournal();
    // On the active server, makes the changes of a journal left by a crash;
    // a backup takes the active server's datastores instead.
    bool RecoverJournal();
    qor::gstring JournalPath() const;
    void EmitPersisted();
    Task::Progress::Result RunCheck(Check check, Task::Progress& progress);

    Database& m_server;
    qor::gstring m_rootDirectory;
    mutable std::mutex m_rootLock;
    qor::counted_ref<IdMapperSource> m_pIdMapperManager;
    ServiceRef m_pDatastoreRouter;
    std::atomic<bool> m_commitEnabled{true};
    std::atomic<bool> m_commitThreadRunning{false};
    // Starting and stopping the thread take it; a save made on the commit
    // thread itself only wakes it, so a stop joining the thread never waits
    // for its own listener.
    mutable std::mutex m_threadLock;
    std::unique_ptr<Os::Thread> m_commitThread;
    std::atomic<Os::ThreadId> m_commitThreadId{0};
    Os::Semaphore m_commitSemaphore;
    // Held while a save reaches the datastores and while a pass sets their
    // objects aside.
    std::mutex m_saveLock;
    // Till a pass in which every datastore committed removes it: a later
    // pass writes one too, so that the parts a failed datastore still owes
    // stay in one.
    bool m_journalOnDisk = false;
};

using DatastoreManagerRef = qor::counted_ref<DatastoreManager>;

// "Comm.DatastoreManager".
Os::Log::Context const& DatastoreManagerLogContext();

} // namespace Comm
