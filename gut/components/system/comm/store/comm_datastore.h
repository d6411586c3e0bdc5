#pragma once

// moc cannot read the standard library's concepts, which the maps' ids
// reach; it needs no more of them than their names.
#ifndef Q_MOC_RUN
#include "system/comm/object/comm_object_map.h"
#include "system/comm/store/comm_id_mapper.h"
#endif
#include "system/comm/schema/comm_schema.h"
#include "system/comm/service/comm_service.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "task/progress/Progress.h"

#include <QString>

#include <atomic>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Comm {

class Array;
class Database;
class IdMapper;

// Keeps one schema's array on a server's disk (or only in its memory) and
// mirrors it to the backup servers: a service under the datastore manager's
// router, with the schema's id and name. The datastore manager hands it the
// objects of each commit (SaveObjects) and has its commit thread write them
// later (Commit).
//
// The objects saved and not yet written are kept here for every kind, so
// that one rule holds for all: a commit that fails, or throws, leaves its
// objects pending for the next one, behind whatever was saved meanwhile.
class Datastore : public Service {
    Q_OBJECT

public:
    // The server's data path at construction is the base path under which
    // a kind names its files.
    Datastore(SchemaRef const& schema, Database& server, IdMapper& idMapper);
    ~Datastore() override;

    SchemaRef const& GetSchema() const { return m_schema; }
    Database& GetDatabase() { return m_server; }
    Database const& GetDatabase() const { return m_server; }
    IdMapper& GetIdMapper() const { return *m_idMapper; }
    qor::gstring const& GetBasePath() const { return m_basePath; }

    // The number of objects held, for the progress totals of validation.
    virtual unsigned int GetObjectCount() const = 0;
    // Adds every held object that the map lacks.
    virtual bool InitObjects(ObjectMap& objects) = 0;
    // Fills in the held objects for the ids the map names without one.
    virtual bool LoadObjects(ObjectMap& objects) = 0;
    // Takes a commit's objects for the next Commit; writes nothing.
    virtual void SaveObjects(ObjectMap const& objects) = 0;
    // Writes what was saved; true when all of it is stored. Runs on the
    // commit thread; it may throw.
    [[nodiscard]] virtual bool Commit() = 0;
    // Forgets what was saved and not yet committed.
    virtual void Rollback() = 0;
    virtual Task::Progress::Result Rebuild(Task::Progress& progress) = 0;
    // Success: nothing to check at this level.
    virtual Task::Progress::Result Validate(Task::Progress& progress);

    // Applies objects received from the active server to this server's
    // array of the schema: checked and merged under the array's lock, the
    // change announced after it. False, with the array unchanged, when there
    // is no array or the objects do not fit it (FitsArray).
    bool UpdateArray(ObjectMap const& objects);
    // Whether an update fits the array. It holds what the active server
    // committed since the last one, merged: an object the array lacks may
    // come at any version, or removed; one it holds comes at a later version,
    // or as another object (another sequence) under a reused id. The same
    // object at no later version means this server is out of step.
    static bool FitsArray(Array const& array, ObjectMap const& objects);

    // Whether saved objects wait for a commit.
    bool HasPending() const;
    // Whether its start is done: its store read or copied, the updates that
    // came during a copy applied, and, for a held start, its array filled.
    bool IsInitialized() const { return m_initialized.load(); }
    // Whether a start of it was ever done: one again, after an update it
    // could not apply, finds what the first left.
    bool HasStarted() const { return m_started.load(); }
    // The datastore manager's: the start goes on past Initialize, keeping
    // the updates of the active server that come, until FinishStart. The
    // server's array takes the store's objects after Initialize, and replaces
    // what an update merged into it meanwhile.
    void HoldStart();
    // Ends a held start once the server's array holds the store's objects:
    // the updates kept since the copy are applied to the array and written,
    // in the order they came, each without what the store already holds.
    void FinishStart();
    // Whether what it writes stays over a restart: the pass journal leaves
    // the others out.
    virtual bool KeepsObjects() const { return true; }
    // The file of the object stored under the archive id, for a datastore
    // that keeps a file per object; empty for one whose single file holds
    // them all, which reports that file itself.
    virtual qor::gstring ObjectFilePath(archive_id) const { return {}; }
    // The count of its commits that its version file holds; 0 for a
    // datastore that counts none.
    virtual std::uint32_t GetVersion() const { return 0; }
    // At an open, before the records that a crash left in the pass journal
    // are written again: the count it had reached when the latest of them
    // was written. A lower one went back behind the store's back, and is
    // reported and replaced as a damaged version file is.
    virtual void CheckVersion(std::uint32_t) {}

    // The id mapper's answers, InvalidId after a Critical line naming this
    // datastore (the mapper has logged why).
    archive_id ToArchiveId(ObjectId id) const;
    ObjectId ToObjectId(archive_id id) const;

    // Whether a name may become one component of a path: not empty, not "."
    // or "..", and free of slashes, backslashes, NUL and control characters. Schema
    // names name the datastores' files, the server's name their directory.
    static bool IsValidPathName(qor::gstring const& name);

protected:
    // The service name for log lines.
    std::string NarrowName() const;
    // Whether long work stops: no application, or it quits.
    static bool ShuttingDown();
    // A stored file that is missing or does not read whole: the text, which
    // names the file and what became of it, as an Error line and to the
    // store's damage hook.
    void ReportDamage(qor::gstring const& path, QString const& text) const;
    // On the active server: one Update with the changes to every other
    // server of the instance in turn, whose answers change nothing here
    // (a backup that could not apply them copies the whole array again).
    // The changes of an Update that failed to reach a backup go again in the
    // next one to it, under the changes of that one. Called by one thread at
    // a time, the commit thread's pass. Always true; the lines go to
    // `context`, an Error for each backup that did not apply them.
    bool SendUpdate(ObjectMap const& changes, Os::Log::Context const& context);
    // On the active server, as a backup asks for a copy of the whole store:
    // the changes that failed to reach it go, as the copy holds them.
    void ForgetUnsent(Gut::Guid const& backup);
    // On a backup: writes an update that UpdateArray took, after the store's
    // id journal keeps the pairs of its objects that no fresh mapper gives
    // back, as the active server keeps those of its commits; true once both
    // are durable. What was not written stays pending.
    bool WriteUpdate(ObjectMap const& changes);

    // On a backup, the active server to copy the store from; the null guid
    // after an Error line when there is none or it is this very node (a
    // server opened without the application that names its role).
    Gut::Guid CopySource(Os::Log::Context const& context) const;
    // After a copy of the active server's store: the server's array takes
    // the datastore's objects again.
    void RefillArray();
    // Records saved objects: a later save of an id replaces an earlier one.
    void AddPending(ObjectMap const& objects);
    // Hands the pending objects to `write`, which answers whether it stored
    // them all. A false answer or a throw puts
    // every one of them back, except the ids saved again meanwhile, and
    // passes the throw on. With nothing to write, `write` is not called and
    // the answer is true.
    bool CommitPending(std::function<bool(ObjectMap const&)> const& write);
    void DiscardPending();
    // A backup's copy of the active server's store, from its request on: an
    // update that comes meanwhile is kept, since the copy may already have
    // passed the objects it changes.
    void BeginCopy();
    // A copy that failed: what was kept goes, as the next copy takes it.
    void AbandonCopy();
    // On a backup, an update of the active server, as a reply code: kept
    // while the datastore starts, else applied to the array and written
    // (WriteUpdate). One that the array refuses (this server is out of step)
    // starts the datastore again, as a held start: `copy` copies the store
    // again (Initialize), the array takes it, and the updates that come
    // meanwhile are kept; it is answered UpdateNotApplied.
    unsigned short TakeUpdate(ObjectMap const& changes, std::function<bool()> const& copy);
    // Ends the copy of a start (Initialize): the updates kept during it are
    // written to the store alone, in the order they came, each without what
    // the copy already holds, since the array takes the store's objects after
    // this; then the datastore counts as initialized, unless its start is held.
    void EndStart();
    // The store's object of an id, null when it has none.
    virtual ObjectRef<Object> HeldObject(ObjectId id) = 0;

private:
    void RestorePending(ObjectMap const& objects);
    // An update that came before the start was done: true when it is kept,
    // or dropped because no copy runs yet (the copy to come takes what it
    // changed); false once the start is done.
    bool KeptForStart(ObjectMap const& changes);
    // Drops from a kept update what the store already holds: the copy may
    // have taken a commit whose update came after it.
    void RemoveHeld(ObjectMap& changes);

    SchemaRef const m_schema;
    Database& m_server;
    // Shared with the id mapper manager, which lets go of its mappers when it
    // is finalized: a datastore may still write after that, as a second
    // finalize retries a commit that failed.
    IdMapperRef const m_idMapper;
    qor::gstring const m_basePath;
    mutable Os::CriticalSection m_pendingLock;
    ObjectMap m_pending GUT_GUARDED_BY(m_pendingLock);
    // Held while an update is taken and while a held start applies what it
    // kept, so that no update is applied past the moment a start begins
    // again, and a second one never begins beside it.
    Os::CriticalSection m_takeLock;
    // Read without a lock by the update handler, which must not wait while
    // a start copies the store; set under m_keptLock.
    std::atomic<bool> m_initialized{false};
    // Set with m_initialized, and never cleared.
    std::atomic<bool> m_started{false};
    Os::CriticalSection m_keptLock;
    bool m_copying GUT_GUARDED_BY(m_keptLock) = false;
    bool m_startHeld GUT_GUARDED_BY(m_keptLock) = false;
    std::vector<ObjectMap> m_kept GUT_GUARDED_BY(m_keptLock);
    // On the active server, by backup: the changes of the Updates that failed
    // to reach it, merged id by id, later over earlier, a removal kept as one.
    // Bound by the store's object ids for each backup among the update
    // targets: a backup that leaves them, is answered, or asks for a copy
    // is dropped.
    Os::CriticalSection m_unsentLock;
    std::map<Gut::Guid, ObjectMap> m_unsent GUT_GUARDED_BY(m_unsentLock);
};

using DatastoreRef = qor::counted_ref<Datastore>;

// "Comm.Datastore".
Os::Log::Context const& DatastoreLogContext();

} // namespace Comm
