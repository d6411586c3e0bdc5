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
#include "system/comm/store/comm_group_commit.h"
#include "system/comm/store/comm_id_journal.h"
#include "system/comm/store/comm_pass_journal.h"
#include "system/comm/store/comm_side_records.h"
#include "system/os/oslog.h"
#include "system/os/ossemaphore.h"
#include "system/os/osthread.h"
#include "system/qorlib/thread_safety.h"
#include "task/progress/Progress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace Comm {

class Database;
class IdMapper;

// What the datastore manager asks of the id mapper manager, its child
// service 0: each schema's mapper, and archive ids for a commit's new objects.
class IdMapperSource : public Service {
    Q_OBJECT

public:
    using Service::Service;

    // The pairs of a commit's objects, and those of them that its mapping
    // recorded first.
    struct Mapping {
        SchemaArchiveIdMap pairs;
        SchemaArchiveIdMap added;
    };

    // The schema's mapper, which its datastore shares; null when there is none.
    virtual IdMapper* SchemaMapper(unsigned int schemaId) const = 0;
    // Gives every object of the commit its archive id. False when one could
    // not be given, with what it recorded taken back.
    virtual bool Map(SchemaObjectMap const& objects, Mapping& mapping) = 0;
    // A commit the store did not keep: the pairs its mapping recorded are
    // taken back, so that the next archive ids stay as they were. Called
    // under the locks of the commit's arrays, which no other commit of them
    // passes meanwhile.
    virtual void Unmap(Mapping const& mapping) = 0;
    // A commit the store kept: its pairs go to the backup servers.
    virtual void Publish(Mapping const& mapping) = 0;
};

// The server's owner of persistence, its service 5: one datastore per schema
// below its router (service 1), the id mapper manager (service 0), and the
// commit thread "Comm Datastore Commit" that has every datastore write what
// was saved.
//
// A save is durable before it is answered: the changes of the datastores
// that keep their objects go into a record of the pass journal, the hidden
// write-ahead file under the server's path, synced before SaveObjects
// returns. The saves that arrive while one record syncs go together into the
// next, with one sync for all of them (group commit). A save of more than
// GroupBytes writes its record into a file of its own beside the journal
// (SideRecords) before it waits, and its record of the journal names that
// file: the saves that come meanwhile are not held up behind it. The commit thread then
// has the datastores write every record there is, in one commit each, and
// cuts the journal back once they hold them all; a datastore that fails
// keeps its part, and the thread tries it again on a later save, or after a
// back-off from FirstRetryMs doubling up to LastRetryMs, before it takes the
// records that came since. objectsPersisted() is emitted each time the
// datastores hold every record. The next open writes the records that a
// crash left, all of them in one commit of each datastore.
//
// The object ids that a datastore does not give back by itself (those of a
// simple mapper's dynamic archive ids) last over a restart in the id journal
// (IdJournal) beside the pass journal: an open gives the mappers every pair of
// both before the datastores read their files, then writes the id journal
// again as one record of the pairs of the objects the datastores hold, when
// it holds more or less. An active server's rewrite marks it as one that
// keeps every removal from then on: an open of a marked journal reports each
// object it names that no datastore holds, as a file deleted behind the
// store's back. Older journals, unmarked, are not checked.
//
// A record that cannot be written fails its saves, and the store refuses
// every save at once, without touching the disk, until GroupCommit::RetryMs has
// passed: the next save then tries again, and writing resumes by itself once
// the disk takes it. While open, the manager holds an exclusive lock on the
// server's directory; a second server on it fails its open.
class DatastoreManager : public Service {
    Q_OBJECT

public:
    static constexpr std::uint32_t ServiceId = 5;
    static constexpr std::uint32_t IdMapperManagerId = 0;
    static constexpr std::uint32_t RouterId = 1;
    static constexpr unsigned int FirstRetryMs = 250;
    static constexpr unsigned int LastRetryMs = 30000;
    static constexpr std::size_t GroupBytes = GroupCommit::GroupBytes;
    static constexpr unsigned int IdJournalMarkSchema = IdJournal::MarkSchema;
    // Hidden, beside the datastores under the server's path.
    static wchar_t const* const JournalFileName;
    static wchar_t const* const IdJournalFileName;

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
    // On a backup, before its datastore counts objects of the active server
    // as its own (an update before it is written, a copy of the whole array
    // before its version or file takes it): the pairs of those objects that
    // the id journal lacks, appended to it as the active server keeps those
    // of its commits. False, after a Critical line, when they could not be
    // written.
    static bool KeepReceivedIds(Datastore& datastore, ObjectMap const& objects);
    // Whether the server's store keeps its commits on disk: a manager with a
    // root directory that keeps its pass journal.
    static bool KeepsJournal(Database const& server);
    // Whether it does and was opened before: its pass journal is there
    // before the datastores start.
    static bool StoreWasOpened(Database const& server);

    // Locks the server's directory, then the id mapper manager, then one
    // datastore per schema in the schemas' order (the first that cannot be
    // made ends it), then the children in ascending id. Unfinished writes
    // left by a crash are removed first, and the records of the pass journal
    // that a crash left are made again last.
    bool Initialize(Task::Progress& progress) override;
    // Stops the commit thread after its last pass, then finalizes the
    // children and lets the directory go; false when a record is still not
    // written by its datastores (the journal keeps it for the next open).
    bool Finalize(Task::Progress& progress) override;
    // Made with a held start (Datastore::HoldStart).
    bool CreateDatastore(SchemaRef const& schema, Task::Progress& progress);
    // Once the server's arrays hold what the datastores started with: each
    // datastore applies the updates it kept meanwhile.
    void FinishStarts();
    // Null when the router holds no datastore of the id.
    DatastoreRef GetDatastore(unsigned int id) const;

    // Each array's map from its datastore, in ascending array id; false when
    // one failed, the others still filled.
    bool InitObjects(SchemaObjectMap& objects, Task::Progress& progress);
    bool LoadObjects(SchemaObjectMap& objects);
    // Gives new objects archive ids, makes the save durable in the pass
    // journal, queues it for the datastores and wakes the commit thread
    // (started when committing is enabled). Anything but Ok leaves nothing
    // saved and the archive ids as they were; a refused save maps nothing.
    StoreResult SaveObjects(SchemaObjectMap const& objects);
    // Whether the store refuses saves now, after a write that failed.
    bool IsRefusing() const;
    // The records durable in the pass journal that the datastores do not
    // hold yet.
    std::size_t GetPendingRecords() const;
    // Returns true once the datastores hold every record that was durable
    // in the pass journal at the call; false when `ms` passed first, or as
    // soon as a pass of the commit thread failed or committing is off. For
    // a writer of large objects that must not run ahead of the datastores:
    // the records they have not written keep their objects in memory.
    // Called with none of libcomm's locks held.
    bool AwaitWritten(unsigned int ms);

    Task::Progress::Result Validate(Task::Progress& progress);
    Task::Progress::Result Rebuild(Task::Progress& progress);

    // Disabling stops the thread after its last pass; enabling starts it
    // when saves wait, else leaves the start to the next save.
    void SetCommitEnabled(bool enabled);
    bool IsCommitEnabled() const { return m_commitEnabled.load(); }
    // Off for a store whose commits stay in memory: saves then write no
    // record of the pass journal.
    void SetJournalKept(bool kept);
    // Told of each stored file found missing or damaged, after its Error
    // line: the file's path and the line's text. Called on any thread.
    using DamageHook = std::function<void(QString const& path, QString const& text)>;
    void SetDamageHook(DamageHook hook);
    // A failure for both the progress and the log.
    static void ReportFailure(Task::Progress& progress, QString const& text);
    // The line, Error unless told, then the hook of the server's datastore
    // manager when it has one.
    static void ReportDamage(Database const& server, Os::Log::Context const& context, qor::gstring const& path,
                             QString const& text, Os::Log::Severity severity = Os::Log::Error);

    // Returns once the thread has ended; nothing when none runs.
    void StopCommitThread();
    bool IsCommitThreadRunning() const;
    static unsigned int CommitMain(void* args);

Q_SIGNALS:
    void objectsSaved(Comm::SchemaObjectMap const& objects);
    void objectsInitialized(Comm::SchemaObjectMap const& objects);
    void objectsLoaded(Comm::SchemaObjectMap const& objects);
    // On the commit thread, once the datastores hold every record.
    void objectsPersisted();

private:
    using Datastores = std::map<std::uint32_t, DatastoreRef>;
    enum class Check {
        Validate,
        Rebuild
    };
    // Work for the datastores, each one's part: a record's, or the union of
    // the records that a pass writes.
    struct Pass {
        std::map<std::uint32_t, ObjectMap> parts;
        // The records it holds, and the datastores that took their part: a
        // failed commit keeps it pending in the datastore.
        std::size_t records = 0;
        std::set<std::uint32_t> handed;
    };
    // A save waiting for its group's record.
    struct Waiting : GroupCommit::Entry {
        SchemaObjectMap const* objects = nullptr;
        // A large save's record in its own file, the pairs it holds and
        // the work it queues once the journal names it.
        std::optional<SideRecords::Reference> side;
        SchemaArchiveIdMap sideIds;
        Pass sidePass;
    };

    Datastores CurrentDatastores() const;
    bool StartCommitThread();
    void RunCommitThread();
    // True once the datastores hold every record; each datastore's first
    // failure after a success is Critical, the rest of its streak Debug.
    bool CommitPass(std::map<std::uint32_t, unsigned int>& failing);
    // One datastore's part, handed to it first unless it took it at an
    // earlier try; false after the failure's log line.
    bool CommitPart(Datastore& datastore, ObjectMap const* part, std::map<std::uint32_t, unsigned int>& failing);
    // The records' parts merged, later over earlier, id by id.
    static void Merge(Pass& into, std::map<std::uint32_t, ObjectMap> const& parts);
    // The leader's work: one record for the saves of the group, written and
    // synced, then queued. A save that fails alone gets its own result.
    StoreResult WriteGroup(std::vector<GroupCommit::Entry*> const& group, std::vector<StoreResult>& results);
    // A large save's record, written into a file of its own while other
    // groups go on; Ok with nothing written when no datastore keeps its
    // objects.
    StoreResult WriteSideRecord(Waiting& own);
    // The save's part for each datastore, or false when an object of it has
    // no archive id.
    static bool PassOf(Datastores const& datastores, SchemaObjectMap const& objects, Pass& pass);
    // The size that the objects which datastores keep take in a record,
    // counted up to `limit` + 1 at most.
    static std::size_t RecordBytes(Datastores const& datastores, SchemaObjectMap const& objects, std::size_t limit);
    // Whether every object that a datastore keeps has an archive id.
    static bool Mappable(Datastores const& datastores, SchemaObjectMap const& objects);
    // Opens the pass journal and makes the records a crash left again.
    bool RecoverJournal(Task::Progress& progress);
    // Before the datastores start: reads the id journal and, on the active
    // server, gives the mappers its pairs and those of the pass journal's
    // records.
    bool RestoreIds(Task::Progress& progress);
    // Once the datastores started: the id journal written again as one
    // record of every pair the mappers hold, unless it holds them already.
    bool StoreIds(Task::Progress& progress);
    // A mapper's datastores and the objects they hold.
    struct Held {
        std::vector<DatastoreRef> datastores;
        std::set<ObjectId> objects;
    };
    using HeldByMapper = std::map<unsigned int, Held>;
    HeldByMapper HeldObjects() const;
    // Every pair of the mappers that no datastore gives back by itself, by
    // the mapper's schema, of the objects that a datastore of the mapper holds.
    SchemaArchiveIdMap MappedIds(HeldByMapper const& held) const;
    // Once the datastores started and hold the pass journal's records: each
    // object that the id journal names and no datastore holds is reported as
    // a missing file, unless that file was reported at this open already.
    void ReportMissingObjects(SchemaArchiveIdMap const& named, HeldByMapper const& held) const;
    bool LockDirectory(Task::Progress& progress);
    void UnlockDirectory();
    qor::gstring JournalPath() const;
    qor::gstring IdJournalPath() const;
    void EmitPersisted();
    Task::Progress::Result RunCheck(Check check, Task::Progress& progress);

    Database& m_server;
    mutable qor::checked_mutex m_rootLock;
    qor::gstring m_rootDirectory GUT_GUARDED_BY(m_rootLock);
    qor::counted_ref<IdMapperSource> m_pIdMapperManager;
    ServiceRef m_pDatastoreRouter;
    std::atomic<bool> m_commitEnabled{true};
    std::atomic<bool> m_journalKept{true};
    std::atomic<bool> m_commitThreadRunning{false};
    // Starting and stopping the thread take it; a save made on the commit
    // thread itself only wakes it, so a stop joining the thread never waits
    // for its own listener.
    mutable qor::checked_mutex m_threadLock;
    std::unique_ptr<Os::Thread> m_commitThread GUT_GUARDED_BY(m_threadLock);
    std::atomic<Os::ThreadId> m_commitThreadId{0};
    Os::Semaphore m_commitSemaphore;
    // Order: the group commit's lock, then m_journalLock, then m_passLock;
    // a leader lets the first go before it writes.
    // The saves waiting for a record, the leader's turn and the refusal.
    GroupCommit m_groups;
    // The journal file: the leader writes, the commit thread cuts it back.
    qor::checked_mutex m_journalLock GUT_ACQUIRED_BEFORE(m_passLock);
    PassJournal m_journal GUT_GUARDED_BY(m_journalLock);
    // The files of their own that records of the journal name, removed
    // once it is cut back; the next one's number.
    std::vector<std::uint32_t> m_sideNamed GUT_GUARDED_BY(m_journalLock);
    std::atomic<std::uint32_t> m_nextSide{1};
    // Its own lock is taken under the journal's: the pairs go to it before
    // the pass journal is cut back.
    IdJournal m_ids;
    // The records not yet held by every datastore, oldest first.
    mutable qor::checked_mutex m_passLock;
    std::deque<Pass> m_passes GUT_GUARDED_BY(m_passLock);
    // Records counted as they are queued and as the datastores hold them,
    // whether the last pass failed, and the wake of AwaitWritten after each.
    std::uint64_t m_queuedRecords GUT_GUARDED_BY(m_passLock) = 0;
    std::uint64_t m_writtenRecords GUT_GUARDED_BY(m_passLock) = 0;
    bool m_passFailed GUT_GUARDED_BY(m_passLock) = false;
    std::condition_variable m_passDone;
    // On the commit thread: the pass that failed, tried again before any
    // record that came since.
    Pass m_retry;
    mutable qor::checked_mutex m_damageLock;
    DamageHook m_damageHook GUT_GUARDED_BY(m_damageLock);
    // The files reported since the open began.
    mutable std::set<qor::gstring> m_damaged GUT_GUARDED_BY(m_damageLock);
    // The lock on the server's directory while open.
    int m_directoryLock = -1;
};

using DatastoreManagerRef = qor::counted_ref<DatastoreManager>;

// "Comm.DatastoreManager".
Os::Log::Context const& DatastoreManagerLogContext();

} // namespace Comm
