/*
 * Holds a datastore's whole array loaded in memory and carries its changes to the kept copy and on
 * to the backups. SaveObjects only queues changes; Commit merges them into m_objects, persists the
 * array through the derived kind and then sends the update. At the start a backup fetches the
 * active server's array, while the active server reads its own store. m_lock guards the array and
 * is entered again by nested calls, so it must stay re-entrant.
 */
#include "system/comm/store/comm_datastore_in_memory.h"

#include "system/comm/database/comm_database.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_datastore_message.h"
#include "system/net/stream.h"
#include "system/os/oslock.h"
#include "system/qorlib/globals.h"
#include "task/progress/NullProgress.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

namespace Comm {

// The log context is kept by reference and must outlive the datastore. The command functors are
// bound in the initializer list, before the body registers them.
DatastoreInMemory::DatastoreInMemory(SchemaRef const& schema, Database& server, IdMapper& idMapper,
                                     Os::Log::Context const& log)
    : Datastore(schema, server, idMapper), m_log(log), m_syncFunc(this, &DatastoreInMemory::ProcessSync),
      m_updateFunc(this, &DatastoreInMemory::ProcessUpdate)
{
    // Only the instance's servers copy the store or change it.
    Trap(!RegisterCommand(SyncCommand, m_syncFunc, Access::InstanceServer));
    Trap(!RegisterCommand(UpdateCommand, m_updateFunc, Access::InstanceServer));
}

bool DatastoreInMemory::Initialize(Task::Progress&)
{
    OS_LOG(m_log, Os::Log::Debug, "Initializing " << NarrowName().c_str() << " datastore");
    {
        Os::Key const hold(m_lock);
        m_objects.clear();
        DiscardPending();
        // SendSync returns true on the active server without adding anything, so the empty array
        // leads on to ReadStore there. A backup whose copy fails does not fall back to its own
        // store.
        if (!SendSync() || (m_objects.empty() && !ReadStore(m_objects))) {
            AbandonCopy();
            return false;
        }
    }
    EndStart();
    return true;
}

ObjectRef<Object> DatastoreInMemory::HeldObject(ObjectId id)
{
    Os::Key const hold(m_lock);
    auto const held = m_objects.find(id);
    return held == m_objects.end() ? ObjectRef<Object>() : held->second;
}

bool DatastoreInMemory::Finalize(Task::Progress&)
{
    // Changes still pending at the close are written out, not dropped.
    return Commit();
}

bool DatastoreInMemory::InitObjects(ObjectMap& objects)
{
    OS_LOG(m_log, Os::Log::Debug, "Initializing objects from " << NarrowName().c_str() << " datastore");
    Os::Key const hold(m_lock);
    for (auto it = m_objects.begin(); it != m_objects.end(); ++it) {
        Trap(!it->second);
        objects.emplace(it->first, it->second);
    }
    return true;
}

// Asked for 4, 7 and 9, with 9 already filled and 7 not held, this fills 4, leaves 9 as it came
// and 7 null, and returns false.
bool DatastoreInMemory::LoadObjects(ObjectMap& objects)
{
    OS_LOG(m_log, Os::Log::Debug, "Loading objects from " << NarrowName().c_str() << " datastore");
    Os::Key const hold(m_lock);
    bool all = true;
    for (auto& [id, ref] : objects) {
        if (ref)
            continue;
        auto const held = m_objects.find(id);
        if (held == m_objects.end()) {
            OS_LOG(m_log, Os::Log::Error, "Cannot resolve ID " << id << " in " << NarrowName().c_str() << " datastore");
            all = false;
            continue;
        }
        ref = held->second;
    }
    return all;
}

void DatastoreInMemory::SaveObjects(ObjectMap const& objects)
{
    OS_LOG(m_log, Os::Log::Debug, "Saving objects to " << NarrowName().c_str() << " datastore");
    AddPending(objects);
}

void DatastoreInMemory::Rollback()
{
    OS_LOG(m_log, Os::Log::Debug, "Rolling back " << NarrowName().c_str() << " datastore");
    DiscardPending();
}

bool DatastoreInMemory::Commit()
{
    OS_LOG(m_log, Os::Log::Debug, "Commiting " << NarrowName().c_str() << " datastore");
    return CommitPending([this](ObjectMap const& changes) { return WriteChanges(changes); });
}

// The merge comes first because Persist writes what Objects() returns, and the lock is dropped
// before that write. If Persist fails the merge stays in memory; the manager's next pass calls
// Commit again without handing the objects over a second time.
bool DatastoreInMemory::WriteChanges(ObjectMap const& changes)
{
    {
        Os::Key const hold(m_lock);
        m_objects.Merge(changes, true);
    }
    // No backup hears of a commit that is not kept here.
    return Persist() && SendUpdate(changes, m_log);
}

ObjectMap DatastoreInMemory::Objects() const
{
    Os::Key const hold(m_lock);
    // The copy is made before the lock is released, so the caller can go through it while commits
    // change the array.
    return m_objects;
}

std::size_t DatastoreInMemory::Count() const
{
    Os::Key const hold(m_lock);
    return m_objects.size();
}

bool DatastoreInMemory::SendSync()
{
    if (GetDatabase().IsActiveServer()) {
        OS_LOG(m_log, Os::Log::Debug, "Database is active server");
        return true;
    }
    Gut::Guid const server = CopySource(m_log);
    if (!server.IsValid())
        return false;
    OS_LOG(m_log, Os::Log::Information,
           "Syncing " << NarrowName().c_str() << " datastore from " << server.GetTextName(true).c_str());
    ZubNet::TcpStream stream(*ZubNet::Get());
    Header(stream);
    DatastoreMessage::WriteWholeSyncRequest(stream);
    stream.EndMessage();
    // Initialize holds m_lock through this round trip, so readers of the array wait for it. A
    // failure from here on makes Initialize call AbandonCopy.
    BeginCopy();
    if (Transact(server, stream, Task::NullProgress) != Success)
        return false;
    return ReadSync(stream);
}

bool DatastoreInMemory::ReadSync(Net::Stream& stream)
{
    Os::Key const hold(m_lock);
    // Read into a map of its own, so a malformed reply leaves m_objects untouched.
    ObjectMap received;
    if (!DatastoreMessage::ReadMap(stream, received)) {
        OS_LOG(m_log, Os::Log::Error, "Malformed sync of " << NarrowName().c_str() << " datastore");
        return false;
    }
    // Only objects: a marker in a peer's map would break the invariant
    // that every held entry is loaded.
    for (auto const& [id, ref] : received)
        if (ref)
            m_objects[id] = ref;
    // The pairs are durable before the copy is kept, or a backup that takes
    // over and then starts alone gives these objects other ids.
    if (!DatastoreManager::KeepReceivedIds(*this, m_objects) || !Persist()) {
        OS_LOG(m_log, Os::Log::Error, "Copy of " << NarrowName().c_str() << " datastore could not be kept");
        return false;
    }
    OS_LOG(m_log, Os::Log::Information, "Object sync complete for " << NarrowName().c_str() << " datastore");
    return true;
}

bool DatastoreInMemory::ProcessSync(Net::Stream& stream, Gut::Guid const& sender)
{
    // The copy holds every commit written so far.
    ForgetUnsent(sender);
    // Taken after ForgetUnsent: a commit that lands between the two is then in the copy, while in
    // the other order it could be missing from both.
    ObjectMap const objects = Objects();
    stream.BeginMessage();
    DatastoreMessage::WriteMapReply(stream, objects);
    stream.EndMessage();
    return stream.ocommit();
}

// An unreadable message is refused before anything changes. TakeUpdate is also given Initialize,
// which clears the array and copies it whole again.
bool DatastoreInMemory::ProcessUpdate(Net::Stream& stream, Gut::Guid const&)
{
    ObjectMap changes;
    if (!DatastoreMessage::ReadMap(stream, changes))
        return Reply(stream, DatastoreMessage::Unreadable);
    // Answered once applied, so that the active server learns of a failure.
    return Reply(stream, TakeUpdate(changes, [this] { return Initialize(Task::NullProgress); }));
}

} // namespace Comm
