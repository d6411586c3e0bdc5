/*
 * Holds what datastores share: merging updates into the server's array, sending commits to the
 * backups, and keeping updates that come before the start is done. A received update enters
 * through TakeUpdate, which keeps it, or merges and writes it, or falls back on a copy. BeginCopy,
 * HoldStart, EndStart and FinishStart move the start along under m_keptLock, while m_takeLock
 * stops a new update from overtaking kept ones. Where both are held, m_takeLock is taken first.
 * Pending changes and changes a backup missed have a lock each, and neither is held during writing
 * or sending.
 */
#include "system/comm/store/comm_datastore.h"

#include "system/application/gutapplication.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_crash_point.h"
#include "system/comm/object/comm_log.h"
#include "system/comm/store/comm_datastore_directory.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_datastore_message.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/os/oslock.h"
#include "system/qorlib/globals.h"
#include "task/progress/NullProgress.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <QString>

#include <string>

namespace Comm {

Os::Log::Context const& DatastoreLogContext()
{
    static Os::Log::Context const context("Datastore", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

// Returns a bare new object for the caller to take over. The cast is needed because a SchemaRef is
// made from a schema that is not const.
Datastore* Schema::CreateDatastore(Database& server, IdMapper& idMapper) const
{
    return new DatastoreDirectory(SchemaRef(const_cast<Schema*>(this)), server, idMapper);
}

Datastore::Datastore(SchemaRef const& schema, Database& server, IdMapper& idMapper)
    : Service(schema->GetId(), schema->GetName(), nullptr), m_schema(schema), m_server(server), m_idMapper(&idMapper),
      m_basePath(DatastoreManager::ServerPath(server))
{
    DatastoreLogContext();
}

Datastore::~Datastore() = default;

Task::Progress::Result Datastore::Validate(Task::Progress&)
{
    return Task::Progress::Success;
}

// All or nothing: one object that does not fit keeps the whole update out of the array. False also
// stands for a server without this array.
bool Datastore::UpdateArray(ObjectMap const& objects)
{
    std::string const name = QString::fromStdWString(GetName()).toStdString();
    ArrayRef const array = m_server.GetArray(GetId());
    if (!array) {
        OS_LOG(DatastoreLogContext(), Os::Log::Error, "No array associated with " << name.c_str() << " datastore");
        return false;
    }
    {
        // Held over both the check and the merge, so the versions compared are still the array's
        // when the objects go in.
        Os::Key const hold(array->GetLock());
        if (!FitsArray(*array, objects)) {
            OS_LOG(DatastoreLogContext(), Os::Log::Error,
                   "Array cache validation failed for " << name.c_str() << " datastore");
            return false;
        }
        array->MergeObjects(objects);
    }
    // Sent after the lock is released, so that whatever answers the signal does not run under it.
    array->txObjectChange(objects);
    return true;
}

// The caller holds the array's lock. With sequence 7 at version 4 in the array, an incoming 7 at
// version 4 is refused, 7 at version 5 fits, and so does 8 at version 1, being another object
// under the same id.
bool Datastore::FitsArray(Array const& array, ObjectMap const& objects)
{
    ObjectMap held;
    // The keys tell GetCache which ids are wanted.
    for (auto const& entry : objects)
        held.emplace(entry.first, ObjectRef<Object>());
    array.GetCache(held);
    for (auto const& [id, ref] : objects) {
        Object const* const incoming = ref.GetObject();
        // A removal, or a reference without its object, has no version to compare and passes.
        if (!incoming)
            continue;
        if (incoming->GetSequence() < Object::FirstSequence) {
            OS_LOG(DatastoreLogContext(), Os::Log::Warning, "Object ID " << id << " of an update is not valid");
            return false;
        }
        // An object let go of is checked as the object would be.
        Array::Held current;
        // Passes an object the array already holds as the very same instance, and an id the array
        // knows nothing of.
        if (incoming == held[id].GetObject() || !array.GetHeld(id, current))
            continue;
        // The same object must have moved on; another one under the id
        // replaced a removed one.
        version_num const version(current.version);
        if (incoming->GetSequence() == current.sequence && incoming->GetVersion() <= version) {
            OS_LOG(DatastoreLogContext(), Os::Log::Warning,
                   "Object ID " << id << " of an update is at version " << incoming->GetVersion() << ", not above "
                                << version);
            return false;
        }
    }
    return true;
}

// The order matters: the objects are saved first, then the received ids are kept, and the commit
// runs only if that succeeded.
bool Datastore::WriteUpdate(ObjectMap const& changes)
{
    SaveObjects(changes);
    return DatastoreManager::KeepReceivedIds(*this, changes) && Commit();
}

// A default Guid means that there is no source. The reason is logged here, so callers need only
// test the result.
Gut::Guid Datastore::CopySource(Os::Log::Context const& context) const
{
    Gut::Guid const server = m_server.GetServerId();
    if (!server.IsValid())
        OS_LOG(context, Os::Log::Error, "No active server to copy " << NarrowName().c_str() << " datastore from");
    else if (server == m_server.GetOwnGuid())
        OS_LOG(context, Os::Log::Error,
               "The active server is this node, which has no application to say so: "
                   << NarrowName().c_str() << " datastore is not copied from itself");
    else
        return server;
    return {};
}

// Does nothing when the server has no array under this datastore's id.
void Datastore::RefillArray()
{
    if (ArrayRef const array = m_server.GetArray(GetId()))
        array->Initialize(Task::NullProgress);
}

// A failed mapping is logged but still returned as InvalidId, so the caller has to test for it.
// ToObjectId does the same the other way round.
archive_id Datastore::ToArchiveId(ObjectId id) const
{
    archive_id const archiveId = m_idMapper->ToArchiveId(id);
    if (archiveId == IdMapper::InvalidId)
        OS_LOG(DatastoreLogContext(), Os::Log::Critical,
               "Archive ID mapping for object ID " << id << " failed for " << NarrowName().c_str() << " datastore");
    return archiveId;
}

ObjectId Datastore::ToObjectId(archive_id id) const
{
    ObjectId const objectId = m_idMapper->ToObjectId(id);
    if (objectId == IdMapper::InvalidId)
        OS_LOG(DatastoreLogContext(), Os::Log::Critical,
               "Object ID mapping for archive ID " << id << " failed for " << NarrowName().c_str() << " datastore");
    return objectId;
}

// Accepts a name that can stand as one path component: cue.1 passes, while a/b, a\b, two dots, an
// empty name and one with a control character do not.
bool Datastore::IsValidPathName(qor::gstring const& name)
{
    std::wstring const text(name.c_str(), name.size());
    if (text.empty() || text == L"." || text == L"..")
        return false;
    for (wchar_t const c : text)
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string Datastore::NarrowName() const
{
    return QString::fromWCharArray(GetName().c_str(), static_cast<qsizetype>(GetName().size())).toStdString();
}

// Having no application object counts as shutting down, which also keeps Get() from being used
// without one.
bool Datastore::ShuttingDown()
{
    return !GutApplication::Is() || GutApplication::Get()->IsQuitting();
}

void Datastore::ReportDamage(qor::gstring const& path, QString const& text) const
{
    DatastoreManager::ReportDamage(m_server, DatastoreLogContext(), path, text);
}

// Returns true even when a backup was not reached. What one missed is kept per backup as the
// merged update, so misses add up over several commits until a send succeeds or the backup answers
// that it did not apply it.
bool Datastore::SendUpdate(ObjectMap const& changes, Os::Log::Context const& context)
{
    COMM_CRASH_POINT(BeforeUpdate);
    Gut::GuidList const backups = m_server.GetUpdateTargets(context);
    std::map<Gut::Guid, ObjectMap> unsent;
    {
        Os::Key const hold(m_unsentLock);
        // Taken out whole, so the lock is free during the sending. Entries for backups that are no
        // longer targets go with the local map.
        unsent.swap(m_unsent);
    }
    if (backups.empty())
        return true;
    OS_LOG(context, Os::Log::Debug,
           "Sending update of " << NarrowName().c_str() << " datastore to " << backups.GetTextNames(true).c_str());
    std::map<Gut::Guid, ObjectMap> failed;
    for (Gut::Guid const& backup : backups) {
        // What failed to reach it before, with this commit's changes over it:
        // the form a merged commit takes, which the backup applies as one.
        ObjectMap update;
        if (auto const missed = unsent.find(backup); missed != unsent.end()) {
            update.swap(missed->second);
            OS_LOG(context, Os::Log::Information,
                   "Update of " << NarrowName().c_str() << " datastore to " << backup.GetTextName(true).c_str()
                                << " carries again " << update.size() << " changes that failed to reach it");
        }
        // Assigned, so the newer state wins: a missed update with 5 at version 2 and 9 at version
        // 1, followed by a commit of 5 at version 3, sends 5 at version 3 and 9 at version 1.
        for (auto const& [id, ref] : changes)
            update[id] = ref;
        // A stream each: sending one empties it.
        ZubNet::TcpStream stream(*ZubNet::Get());
        Header(stream);
        DatastoreMessage::WriteUpdateRequest(stream, update);
        stream.EndMessage();
        unsigned short const code = COMM_FAIL_POINT(UpdateSend) ? static_cast<unsigned short>(SendFailed)
                                                                : Transact(backup, stream, Task::NullProgress);
        if (code == Success)
            continue;
        // A backup that could not apply it copies the whole array again by
        // itself; this server's commit stands either way.
        OS_LOG(context, Os::Log::Error,
               "Update of " << NarrowName().c_str() << " datastore "
                            << (code == DatastoreMessage::UpdateNotApplied ? "not applied by " : "failed to reach ")
                            << backup.GetTextName(true).c_str() << " (" << code << ")");
        // Another answer may be one lost after the backup applied it: sent
        // again, its objects come at no later version, which has the backup
        // copy the array again.
        if (code != DatastoreMessage::UpdateNotApplied)
            failed.emplace(backup, std::move(update));
    }
    Os::Key const hold(m_unsentLock);
    // A copy asked for meanwhile holds what failed before it; kept all the
    // same, the changes come again at no later version and are refused.
    m_unsent.swap(failed);
    return true;
}

void Datastore::ForgetUnsent(Gut::Guid const& backup)
{
    Os::Key const hold(m_unsentLock);
    m_unsent.erase(backup);
}

bool Datastore::HasPending() const
{
    Os::Key const hold(m_pendingLock);
    return !m_pending.empty();
}

// Holds one entry per id, so saving an object twice before a commit writes its last state once.
void Datastore::AddPending(ObjectMap const& objects)
{
    Os::Key const hold(m_pendingLock);
    for (auto const& [id, ref] : objects)
        m_pending[id] = ref;
}

// False or an exception from write puts the changes back for the next commit. With nothing
// pending, write is not called and the result is true.
bool Datastore::CommitPending(std::function<bool(ObjectMap const&)> const& write)
{
    ObjectMap taken;
    {
        Os::Key const hold(m_pendingLock);
        // Leaves an empty map behind, so objects can be saved while write runs without the lock.
        taken.swap(m_pending);
    }
    if (taken.empty())
        return true;
    bool written = false;
    try {
        written = write(taken);
    } catch (...) {
        RestorePending(taken);
        throw;
    }
    if (!written)
        RestorePending(taken);
    return written;
}

void Datastore::DiscardPending()
{
    Os::Key const hold(m_pendingLock);
    m_pending.clear();
}

// From here on KeptForStart queues updates. Those queued before are dropped.
void Datastore::BeginCopy()
{
    Os::Key const hold(m_keptLock);
    m_copying = true;
    m_kept.clear();
}

void Datastore::AbandonCopy()
{
    Os::Key const hold(m_keptLock);
    m_copying = false;
    m_kept.clear();
}

// With this set, EndStart leaves the datastore uninitialized and still keeping updates, until
// FinishStart ends the hold.
void Datastore::HoldStart()
{
    Os::Key const hold(m_keptLock);
    m_startHeld = true;
}

// True means that the update has been dealt with, by queueing it during a copy or dropping it
// outside one. False means that the start is done and the caller has to apply it.
bool Datastore::KeptForStart(ObjectMap const& changes)
{
    Os::Key const hold(m_keptLock);
    if (m_initialized.load())
        return false;
    if (m_copying)
        m_kept.push_back(changes);
    else
        OS_LOG(DatastoreLogContext(), Os::Log::Debug, NarrowName().c_str() << " datastore is not initialized");
    return true;
}

// Accepted covers an update that was merely kept. An update that was merged but could not be
// written gives UpdateNotApplied without a copy; a copy follows only when the array refuses the
// changes.
unsigned short Datastore::TakeUpdate(ObjectMap const& changes, std::function<bool()> const& copy)
{
    {
        Os::Key const take(m_takeLock);
        if (KeptForStart(changes))
            return DatastoreMessage::Accepted;
        if (UpdateArray(changes))
            return WriteUpdate(changes) ? DatastoreMessage::Accepted : DatastoreMessage::UpdateNotApplied;
        // Out of step with the active server. What comes before the copy's
        // request goes, as the copy takes it; what comes after is kept.
        Os::Key const hold(m_keptLock);
        // Cleared while m_takeLock is still held, so the next update sees an unfinished start and
        // goes to KeptForStart. Until BeginCopy sets m_copying again, updates are dropped there.
        m_initialized = false;
        m_startHeld = true;
        m_copying = false;
        m_kept.clear();
    }
    // Runs without m_takeLock, so that updates arriving during a long copy are queued and not
    // blocked.
    if (copy())
        RefillArray();
    // Called even when the copy failed, as otherwise the datastore would stay uninitialized and
    // turn every later update away.
    FinishStart();
    return DatastoreMessage::UpdateNotApplied;
}

// Takes out what this datastore already has. Holding sequence 7 at version 4, it drops an incoming
// 7 at version 3 or 4 and leaves 7 at version 5 and 8 at version 1. A removal is dropped when no
// object is held.
void Datastore::RemoveHeld(ObjectMap& changes)
{
    for (auto entry = changes.begin(); entry != changes.end();) {
        ObjectRef<Object> const mine = HeldObject(entry->first);
        Object const* const theirs = entry->second.GetObject();
        Object const* const ours = mine.GetObject();
        bool const taken =
            theirs ? ours && ours->GetSequence() == theirs->GetSequence() && theirs->GetVersion() <= ours->GetVersion()
                   : !ours;
        entry = taken ? changes.erase(entry) : std::next(entry);
    }
}

// Kept updates go to the datastore alone here, not to the array. Writing happens without
// m_keptLock, so more may arrive meanwhile, and the loop runs until it finds none.
void Datastore::EndStart()
{
    for (;;) {
        std::vector<ObjectMap> kept;
        {
            Os::Key const hold(m_keptLock);
            // Empty queue and new state are settled under one hold of the lock, so no update can
            // be queued after the last look and then forgotten.
            if (m_kept.empty()) {
                // A held start keeps what comes until its array is filled.
                m_copying = m_startHeld;
                m_initialized = !m_startHeld;
                // Stays true once set, unlike m_initialized, which TakeUpdate clears for a new
                // copy.
                m_started = m_started || !m_startHeld;
                return;
            }
            kept.swap(m_kept);
        }
        for (ObjectMap& changes : kept) {
            RemoveHeld(changes);
            if (!changes.empty() && !WriteUpdate(changes))
                OS_LOG(DatastoreLogContext(), Os::Log::Error,
                       "Update of " << NarrowName().c_str()
                                    << " datastore that came during its copy is not written; the next start copies "
                                       "it again");
        }
    }
}

// Ends a held start. The array is in use by now, so kept updates are merged into it as well as
// written, in the order they came.
void Datastore::FinishStart()
{
    // No update is taken meanwhile: those that wait come after the kept ones.
    Os::Key const take(m_takeLock);
    std::vector<ObjectMap> kept;
    {
        Os::Key const hold(m_keptLock);
        kept.swap(m_kept);
        m_copying = false;
        m_startHeld = false;
        // Can be set before the kept updates are applied because m_takeLock holds new ones back
        // until this function returns.
        m_initialized = true;
        m_started = true;
    }
    for (ObjectMap& changes : kept) {
        RemoveHeld(changes);
        // The array is asked first, so an update that it refuses is not written either.
        if (!changes.empty() && !(UpdateArray(changes) && WriteUpdate(changes)))
            OS_LOG(DatastoreLogContext(), Os::Log::Error,
                   "Update of " << NarrowName().c_str()
                                << " datastore that came while its array was filled is not applied; the next start "
                                   "copies it again");
    }
}

// emplace leaves an existing entry alone: if 5 was taken at version 2 and saved again at version 3
// during the failed commit, version 3 stays.
void Datastore::RestorePending(ObjectMap const& objects)
{
    Os::Key const hold(m_pendingLock);
    // An id saved while the commit ran holds the newer state already.
    for (auto const& [id, ref] : objects)
        m_pending.emplace(id, ref);
}

} // namespace Comm
