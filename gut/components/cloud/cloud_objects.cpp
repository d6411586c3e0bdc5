/*
 * Keeps the table of replicated objects and moves changes between it and the network. Local
 * changes enter through Push and Delete, which update the table and send packets. ProcessObjData
 * parses received data into the m_incoming queue, and DispatchObjects later links it into the
 * table; received deletions act at once or wait in m_pendingDeletes until Expire retries them.
 * m_objectTableLock guards the table, its groups, owners and deletion records, while
 * m_incomingLock guards the queue. A received change to a stored object counts only if its time is
 * later than the stored one.
 */
#include "cloud/cloud.h"

#include "cloud/cloud_bounded.h"
#include "cloud/cloud_log.h"
#include "cloud/cloud_scratch.h"

#include "system/os/oslock.h"

#include <algorithm>

namespace cloud {

namespace {

using details::Scratch;

HConstObject<cloud::Object> ReadOnly(std::shared_ptr<cloud::Object> const& object)
{
    return HConstObject<cloud::Object>(std::shared_ptr<cloud::Object const>(object));
}

using Packets = ReliableMulticast;
// The two sides must match exactly, so changing a resend or nack constant means changing
// DeletionMemoryMs with it. A shorter memory could let a late resend bring back an object whose
// deletion was already forgotten.
static_assert(Cloud::DeletionMemoryMs == Packets::AnnounceAtMs(Packets::MaxResends - 1) + Packets::FirstNackMs +
                                            Packets::MaxNacks * Packets::NackIntervalMs,
              "a deletion's time outlives the last resend");

void LaterOf(details::Group* group, Os::TimeMs time)
{
    if (group && time > group->time)
        group->time = time;
}

} // namespace

// Receivers drop data that is not later than what they hold, so a stamped object must move on by
// at least 1 even if the clock has not. With last 500 and the clock at 500 the result is 501; with
// the clock at 700 it is 700. The sum is taken in 32 unsigned bits and wraps round at the top.
Os::TimeMs Cloud::StampAfter(Os::TimeMs last, bool stamped) const
{
    Os::TimeMs const now = Now();
    Os::TimeMs const next(static_cast<std::uint32_t>(last) + 1);
    return stamped && next > now ? next : now;
}

// Runs under the table lock that the caller holds. The caller also needs a reference of its own,
// since these erasures may drop the last ones held here.
void Cloud::RemoveStored(std::shared_ptr<cloud::Object> const& object)
{
    if (object->m_inGroup) {
        if (details::Group* group = object->group.Record())
            group->members.erase(object->m_member);
        object->m_inGroup = false;
    }
    auto const found = m_objects.find(object->guid);
    if (found != m_objects.end() && found->second == object)
        m_objects.erase(found);
    m_deleted.erase(object->guid);
    object->flags &= ~cloud::Object::InTable;
}

// Equal times count as older: after a deletion at 900, data from 900 is refused and data from 901
// passes. A guid without a remembered deletion gives false. The caller holds the table lock.
bool Cloud::OlderThanDeletion(Guid const& id, Os::TimeMs time) const
{
    auto const found = m_deletionTimes.find(id);
    return found != m_deletionTimes.end() && !(time > found->second.time);
}

// Push and DispatchObjects call this with the table lock already held, so its own thread must be
// able to take it again. A former instance of the guid must have gone through RemoveStored first,
// or its entry would stay behind in the group's member list.
void Cloud::Link(std::shared_ptr<cloud::Object> const& object)
{
    Os::Key hold(m_objectTableLock);
    object->flags |= cloud::Object::InTable;
    m_objects[object->guid] = object;
    // The stored instance now has a time of its own to compare with. The matching entry in
    // m_deletionOrder stays until Expire pops it.
    m_deletionTimes.erase(object->guid);
    if (details::Group* group = object->group.Record()) {
        object->m_member = group->members.insert(group->members.end(), object);
        object->m_inGroup = true;
    }
}

// Stores or updates the object under the table lock, then sends it with that lock released. An
// empty handle means that the push was refused and nothing took ownership of the raw pointer.
// Without InTable the object gets an id and is linked; with it, the object must be the stored
// instance or a replacement for it.
HObject<cloud::Object> Cloud::Push(cloud::Object* object, int mode, bool emitEvent, bool owned)
{
    if (mode == DefaultMode)
        mode = NormalMode;
    std::shared_ptr<cloud::Object> stored;
    bool inserted = false;
    {
        Os::Key hold(m_objectTableLock);
        bool const wasStamped = (object->flags & cloud::Object::InTable) != 0;
        if (!wasStamped) {
            if (!AssignObjectId(*object))
                return {};
        } else {
            std::shared_ptr<cloud::Object> const old = FindObject(object->guid);
            if (!old) {
                // Its table left it (a finalised cloud, or a replaced
                // instance): someone else owns it, so the table cannot.
                OS_LOG(ObjectLogContext(), Os::Log::Error,
                       "Push of object ID " << object->guid << " that the table no longer holds refused");
                return {};
            }
            if (old.get() == object) {
                stored = old;
            } else {
                // A copy in place of the stored instance.
                object->flags |= old->flags;
                if (!(old->flags & cloud::Object::Deleted))
                    old->Unlink(ReadOnly(old));
                old->Expire(HObject<cloud::Object>(old));
                RemoveStored(old);
            }
        }
        if (!stored) {
            // Owned by the table from here, with whoever shares it already.
            stored = object->weak_from_this().lock();
            // weak_from_this gives nothing while no shared_ptr owns the object. A second
            // independent owner for one that is already shared would delete it twice.
            if (!stored)
                stored = std::shared_ptr<cloud::Object>(object);
            stored->factory = ObjFactoryForType(stored->type);
            Link(stored);
            inserted = true;
        }
        stored->flags |= cloud::Object::Pushed;
        stored->time = StampAfter(stored->time, wasStamped);
        LaterOf(stored->group.Record(), stored->time);
        // Pushing a deleted object revives it. A replacement gets here too, having taken over the
        // old flags: InTable, Pushed and Deleted make 0x00048004, which becomes 0x00048000. The
        // entry in m_deleted must go as well, or Expire would remove the object later.
        if (stored->flags & cloud::Object::Deleted) {
            stored->flags &= ~cloud::Object::Deleted;
            m_deleted.erase(stored->guid);
        }
        if (owned) {
            stored->flags |= cloud::Object::Owned;
            m_owners[stored->guid] = Self();
        }
        // Runs under the table lock, before the data goes out; PostPush runs after EmitObject and
        // without that lock.
        stored->NotifyPush(ReadOnly(stored));
    }
    {
        PacketBuilder builder(*this);
        bool const direct = mode == DirectMode;
        EmitObject(builder, direct ? ReliableTCP : -1, direct ? packet::ReplyDirect : 0, *stored, nullptr);
        if (direct) {
            // The object's packet must leave first: ProcessPostObj looks the guid up on arrival
            // and does nothing if it is unknown.
            builder.Flush();
            std::uint8_t record[packet::ObjectRecordSize];
            packet::Encode(record, packet::ObjectRecord{packet::PostObj, stored->guid});
            builder.Pkt(ReliableTCP, packet::ReplyDirect, nullptr, nullptr, -1).write(record, sizeof record);
            builder.Flush();
        }
        stored->flags |= cloud::Object::Posted;
        stored->PostPush(ReadOnly(stored));
    }
    if (emitEvent)
        EmitEvent(inserted ? Event::ObjectAdded : Event::ObjectChanged, NoGroup, stored, nullptr);
    OS_LOG(ObjectLogContext(), Os::Log::Debug, "Pushed object ID " << stored->guid);
    return HObject<cloud::Object>(stored);
}

// Swapping both queues into locals lets new entries gather for the next call while this one sends.
// Objects are keyed by guid and emplace adds nothing for a key already present, so one queued both
// by itself and through its group goes out once.
void Cloud::Push()
{
    std::map<Guid, cloud::Object*> objects;
    std::vector<std::shared_ptr<cloud::Object>> held;
    {
        Os::Key hold(m_objectTableLock);
        if (m_pushQueue.empty() && m_pushGroups.empty())
            return;
        objects.swap(m_pushQueue);
        std::map<GroupId, details::Group*> groups;
        groups.swap(m_pushGroups);
        for (auto const& [id, group] : groups)
            for (std::shared_ptr<cloud::Object> const& member : group->members)
                if (!(member->flags & cloud::Object::Deleted))
                    objects.emplace(member->guid, member.get());
        // References, so that a deletion meanwhile frees nothing being sent.
        held.reserve(objects.size());
        // The queue holds plain pointers, which keep nothing alive. They are compared with the
        // stored instance and not followed, so a removed or replaced one drops out here.
        for (auto const& [id, object] : objects)
            if (std::shared_ptr<cloud::Object> found = FindObject(id); found.get() == object)
                held.push_back(std::move(found));
    }
    PacketBuilder builder(*this);
    Scratch scratch;
    // Deleted is tested again in these passes because the table lock has been released since the
    // objects were collected.
    for (cloud::Protocol const protocol : {Unreliable, ReliableUDP, ReliableTCP})
        for (std::shared_ptr<cloud::Object> const& object : held)
            if (object->Protocol() == protocol && !(object->flags & cloud::Object::Deleted))
                EmitObject(builder, protocol, 0, *object, &scratch.stream);
}

void Cloud::ProcessObjData(Gut::Guid const& sender, qor::istream& stream, std::uint32_t flags)
{
    packet::ObjectHead head;
    if (!packet::Read(stream, head)) {
        OS_LOG(ObjectLogContext(), Os::Log::Error,
               "Malformed object data from " << sender.GetTextName(true).c_str());
        return;
    }
    details::BoundedInput body(stream, head.length);
    OS_LOG(ObjectLogContext(), Os::Log::Debug,
           "Processing object ID " << head.id << " from " << sender.GetTextName(true).c_str());
    {
        Os::Key hold(m_objectTableLock);
        std::shared_ptr<cloud::Object> const stored = FindObject(head.id);
        // Drops stale data before an object is built for it; DispatchObjects tests again, because
        // the table can change while the record is queued. With a stored time of 1000, a record
        // from 1000 is dropped and one from 1001 goes on. For a guid that is not stored, a
        // remembered deletion takes the place of the stored time.
        if (stored ? !(head.time > stored->time) : OlderThanDeletion(head.id, head.time)) {
            body.Finish();
            return;
        }
    }
    ObjectFactory* const factory = ObjFactoryForType(head.type);
    if (!factory) {
        OS_LOG(ObjectLogContext(), Os::Log::Information, "No factory for object type " << head.type);
        body.Finish();
        return;
    }
    std::shared_ptr<cloud::Object> object(factory->New(head.type, this, NoGroup));
    if (!object) {
        OS_LOG(ObjectLogContext(), Os::Log::Error, "Object factory allocation failure for type " << head.type);
        body.Finish();
        return;
    }
    object->guid = head.id;
    object->factory = factory;
    object->time = head.time;
    // DispatchObjects picks records by these bits. A record with no flag at all would match no
    // mask, not even -1, and stay queued.
    object->flags = flags | (head.owned ? std::uint32_t(cloud::Object::Owned) : 0u);
    object->Read(body);
    bool const exact = body.Exact();
    body.Finish();
    if (!exact) {
        OS_LOG(ObjectLogContext(), Os::Log::Error,
               "Size mismatch for object ID " << head.id << " from " << sender.GetTextName(true).c_str());
        return;
    }
    Os::Key hold(m_incomingLock);
    m_incoming.push_back(ObjState{std::move(object), head.group, head.owned ? head.owner : Gut::Guid()});
}

// The atomic form holds the table lock throughout, skips PostDispatch and events, and calls
// PostLink once the whole batch is linked. The other form needs a synchronised and ready cloud,
// calls PostLink and PostDispatch before linking, and opens the table lock around these hooks and
// the events. Its caller must not hold that lock already, as one Unlock would not free a lock
// taken twice.
void Cloud::DispatchObjects(bool atomic, int mask)
{
    std::unique_ptr<Os::ReadKey> gate;
    if (!atomic) {
        gate = std::make_unique<Os::ReadKey>(m_objectDispatchLock);
        if (!m_synchronised.load() || !m_ready.load()) {
            OS_LOG(ObjectLogContext(), Os::Log::Debug, "Skipping dispatch of ReplyDirect object data");
            return;
        }
    }
    std::deque<ObjState> batch;
    {
        Os::Key hold(m_incomingLock);
        if (m_incoming.empty())
            return;
        auto const taken = [mask](ObjState const& record) {
            return (record.object->flags & static_cast<std::uint32_t>(mask)) != 0;
        };
        if (std::all_of(m_incoming.begin(), m_incoming.end(), taken)) {
            batch.swap(m_incoming);
        } else {
            std::deque<ObjState> kept;
            for (ObjState& record : m_incoming)
                (taken(record) ? batch : kept).push_back(std::move(record));
            m_incoming.swap(kept);
        }
    }
    if (batch.empty())
        return;
    OS_LOG(ActivityLogContext(), Os::Log::Debug, "Dispatching objects...");
    std::uint64_t const start = Os::GetMonotonicMillisecs();
    Os::Key table(m_objectTableLock);
    for (ObjState& record : batch) {
        std::shared_ptr<cloud::Object> const& object = record.object;
        std::shared_ptr<cloud::Object> const old = FindObject(object->guid);
        bool const changed = old != nullptr;
        if (old) {
            if (!(object->time > old->time)) {
                OS_LOG(ActivityLogContext(), Os::Log::Debug,
                       "Dispatch(Obj): Discarding object, cache is newer (" << old->time << "/" << object->time
                                                                             << ", " << (old->time - object->time)
                                                                             << ")");
                continue;
            }
            OS_LOG(ActivityLogContext(), Os::Log::Debug,
                   "Dispatch(Obj): Replacing cache entry (" << object->guid << ") time (" << object->time << "/"
                                                           << old->time << ", " << (object->time - old->time)
                                                           << ")");
            // A deleted instance had its Unlink call in Delete and gets just Expire here. The
            // reference in old keeps it alive once RemoveStored has dropped the table's.
            bool const wasDeleted = (old->flags & cloud::Object::Deleted) != 0;
            RemoveStored(old);
            if (!wasDeleted)
                old->Unlink(ReadOnly(old));
            old->Expire(HObject<cloud::Object>(old));
        } else if (OlderThanDeletion(object->guid, object->time)) {
            OS_LOG(ActivityLogContext(), Os::Log::Debug,
                   "Dispatch(Obj): Discarding object, deleted later (id=" << object->guid << ")");
            continue;
        } else {
            OS_LOG(ActivityLogContext(), Os::Log::Debug,
                   "Dispatch(Obj): new (id=" << object->guid << ", type=" << object->type << ")");
        }
        details::Group* const group = FindOrCreateGroup(record.group);
        object->group = HGroup(group, this);
        object->cloud = this;
        LaterOf(group, object->time);
        if (!atomic) {
            m_objectTableLock.Unlock();
            object->PostLink(ReadOnly(object));
            object->PostDispatch(ReadOnly(object));
            object->flags |= cloud::Object::Pushed;
            m_objectTableLock.Lock();
            // A newer instance may have come while the lock was open.
            if (std::shared_ptr<cloud::Object> const now = FindObject(object->guid); now && now != old) {
                // The instance stored meanwhile wins a tie: an object from 750 gives way to one
                // from 750 or 751 and replaces one from 749.
                if (!(object->time > now->time))
                    continue;
                RemoveStored(now);
            }
        }
        Link(object);
        m_recycledIds.erase(object->guid);
        if (object->flags & cloud::Object::Owned)
            m_owners[object->guid] = record.owner;
        if (atomic) {
            record.linked = true;
        } else {
            m_objectTableLock.Unlock();
            EmitEvent(changed ? Event::ObjectChanged : Event::ObjectAdded, NoGroup, object, nullptr);
            m_objectTableLock.Lock();
        }
    }
    // Waiting until the batch is linked lets a PostLink hook find the others of its batch in the
    // table, whatever order they came in.
    for (ObjState const& record : batch)
        if (record.linked)
            record.object->PostLink(ReadOnly(record.object));
    if (!atomic)
        OS_LOG(ActivityLogContext(), Os::Log::Debug,
               "Dispatch(Obj): total time (" << (Os::GetMonotonicMillisecs() - start) << "ms)");
}

void Cloud::ProcessPostObj(qor::istream& stream)
{
    std::uint64_t const start = Os::GetMonotonicMillisecs();
    packet::ObjectRecord record;
    if (!packet::Read(stream, packet::PostObj, record))
        return;
    Guid const& id = record.id;
    HObject<cloud::Object> object = Object(id);
    if (object.IsValid()) {
        object.Clone();
        object->flags |= cloud::Object::Posted;
    }
    OS_LOG(ActivityLogContext(), Os::Log::Debug,
           "ProcessPostObj(" << id << ") took " << (Os::GetMonotonicMillisecs() - start) << "ms");
}

// Marks the stored instance as deleted but leaves it in the table, so its time keeps refusing
// older data until Expire removes it. Called with a copy, it finds the stored instance by guid and
// calls itself for that one; Link gave it InTable, so the recursion stops there. Deleting an
// object that is already flagged does nothing.
void Cloud::Delete(cloud::Object* object, bool send, bool emitEvent)
{
    std::shared_ptr<cloud::Object> stored;
    {
        Os::Key hold(m_objectTableLock);
        if (!(object->flags & cloud::Object::InTable)) {
            std::shared_ptr<cloud::Object> const instance = FindObject(object->guid);
            if (instance && instance.get() != object) {
                // The copy carries the deletion's time, which the stored
                // instance keeps, so that older data cannot revive it.
                if (object->time > instance->time)
                    instance->time = object->time;
                Delete(instance.get(), send, emitEvent);
            }
            return;
        }
        if (object->flags & cloud::Object::Deleted)
            return;
        stored = FindObject(object->guid);
        if (stored.get() != object) {
            OS_LOG(ObjectLogContext(), Os::Log::Error,
                   "Delete of object ID " << object->guid << " that the table no longer holds ignored");
            return;
        }
        object->flags |= cloud::Object::Deleted;
        object->ttd = Os::TimeMs(static_cast<std::uint32_t>(object->time) + DeletedKeepMs);
        LaterOf(object->group.Record(), object->time);
        // A plain pointer is enough because m_objects still owns the instance, and RemoveStored
        // clears both entries together.
        m_deleted[object->guid] = object;
        m_pushQueue.erase(object->guid);
        m_owners.erase(object->guid);
        stored->Unlink(ReadOnly(stored));
        if (send) {
            // ProcessDeleteObj accepts a deletion only if it is later than the object it holds.
            // With the object at 4000 and the clock at 3990, the deletion goes out as 4001 and
            // still counts.
            object->time = StampAfter(object->time, true);
            OS_LOG(ObjectLogContext(), Os::Log::Debug, "Deleting object ID " << object->guid);
            PacketBuilder builder(*this);
            std::uint8_t record[packet::DeleteRecordSize];
            packet::Encode(record, packet::DeleteRecord{object->guid, object->time});
            builder.Pkt(ReliableUDP, 0, nullptr, nullptr, -1).write(record, sizeof record);
        }
    }
    if (emitEvent)
        EmitEvent(Event::ObjectDeleted, NoGroup, stored, nullptr);
}

// Works on a copy of the owner table, because Delete erases from m_owners and would break a loop
// over it. An object may vanish between the copy and its turn, hence the validity test. With send
// false, no deletion record goes out from here.
void Cloud::DeleteOwned(Gut::Guid const& node)
{
    std::map<Guid, Gut::Guid> owners;
    {
        Os::Key hold(m_objectTableLock);
        owners = m_owners;
    }
    for (auto const& [id, owner] : owners) {
        if (owner != node)
            continue;
        HObject<cloud::Object> object = Object(id);
        if (object.IsValid())
            Delete(object.Get(), false, true);
    }
}

void Cloud::ChangeOwner(Gut::Guid const& from, Gut::Guid const& to)
{
    Os::Key hold(m_objectTableLock);
    for (auto& [id, owner] : m_owners)
        if (owner == from)
            owner = to;
}

// A deletion can arrive before the object itself, or while its data still waits in m_incoming. It
// is then kept for PendingMs, and Expire tries it again. The table lock covers both lookup and
// deletion, so the stored instance cannot be swapped in between.
void Cloud::ProcessDeleteObj(Gut::Guid const& sender, qor::istream& stream)
{
    packet::DeleteRecord record;
    if (!packet::Read(stream, record))
        return;
    Guid const& id = record.id;
    Os::TimeMs const time = record.time;
    OS_LOG(ObjectLogContext(), Os::Log::Debug,
           "Processing deletion of object ID " << id << " from " << sender.GetTextName(true).c_str());
    Os::Key hold(m_objectTableLock);
    HObject<cloud::Object> object = Object(id);
    if (!object.IsValid()) {
        m_pendingDeletes.push_back(
            PendingDelete{id, time, Os::TimeMs(static_cast<std::uint32_t>(Now()) + PendingMs)});
        return;
    }
    object.Clone();
    if (time > object->time) {
        object->time = time;
        Delete(object.Get(), false, true);
    }
}

// Retries deletions that came before their objects, forgets old deletion times, then removes
// deleted objects whose ttd has passed. A removed object leaves its time behind in
// m_deletionTimes, so late data cannot bring it back for another DeletionMemoryMs.
void Cloud::Expire()
{
    std::vector<PendingDelete> pending;
    {
        Os::Key hold(m_objectTableLock);
        pending.swap(m_pendingDeletes);
    }
    if (!pending.empty()) {
        Os::TimeMs const now = Now();
        std::vector<PendingDelete> kept;
        for (PendingDelete const& entry : pending) {
            HObject<cloud::Object> object = Object(entry.id);
            if (object.IsValid()) {
                object.Clone();
                if (entry.time > object->time) {
                    object->time = entry.time;
                    Delete(object.Get(), false, true);
                }
            } else if (!(now > entry.expiry)) {
                kept.push_back(entry);
            }
        }
        if (!kept.empty()) {
            Os::Key hold(m_objectTableLock);
            // Deletions that arrived during the loop above go behind the kept ones, which
            // preserves their order of arrival.
            kept.insert(kept.end(), m_pendingDeletes.begin(), m_pendingDeletes.end());
            m_pendingDeletes.swap(kept);
        }
    }
    std::vector<std::shared_ptr<cloud::Object>> expired;
    {
        Os::Key hold(m_objectTableLock);
        Os::TimeMs const now = Now();
        // Entries are appended with the clock plus a fixed span, so the earliest is at the front
        // and the loop can stop at the first that is not due.
        while (!m_deletionOrder.empty() && now > m_deletionOrder.front().first) {
            auto const& [until, id] = m_deletionOrder.front();
            // A later expiry of the same id has an entry of its own.
            if (auto const found = m_deletionTimes.find(id);
                found != m_deletionTimes.end() && found->second.until == until)
                m_deletionTimes.erase(found);
            m_deletionOrder.pop_front();
        }
        Os::TimeMs const until(static_cast<std::uint32_t>(now) + DeletionMemoryMs);
        for (auto at = m_deleted.begin(); at != m_deleted.end();) {
            cloud::Object* const object = at->second;
            // Advanced before the erasures below, which would invalidate an iterator still on this
            // entry.
            ++at;
            if (!(now > object->ttd))
                continue;
            std::shared_ptr<cloud::Object> const shared = FindObject(object->guid);
            OS_LOG(ActivityLogContext(), Os::Log::Debug,
                   "Expiring deleted obj(id=" << object->guid << ", type=" << object->type << ")");
            if (shared.get() == object) {
                RemoveStored(shared);
                expired.push_back(shared);
            } else {
                m_deleted.erase(object->guid);
            }
            object->flags &= ~cloud::Object::Deleted;
            m_deletionTimes[object->guid] = DeletionTime{object->time, until};
            m_deletionOrder.emplace_back(until, object->guid);
            if (m_packets.IsOwnId(object->guid))
                m_recycledIds.insert(object->guid);
        }
        // The hooks run after the loop, so one that changes m_deleted cannot upset the iteration.
        // The references in expired keep the objects alive until then.
        for (std::shared_ptr<cloud::Object> const& object : expired)
            object->Expire(HObject<cloud::Object>(object));
    }
}

// Objects go first, so that messages are handled with the objects taken here already in the table.
void Cloud::ProcessIncoming()
{
    DispatchObjects(false, -1);
    m_messages.DispatchMessages(false, -1);
}

// Objects awaiting expiry are still in m_objects and listed in m_deleted as well, so the
// difference is the live ones: 10 stored with 3 deleted gives 7.
std::size_t Cloud::StoredObjects() const
{
    Os::Key hold(m_objectTableLock);
    return m_objects.size() - m_deleted.size();
}

std::size_t Cloud::DeletedObjects() const
{
    Os::Key hold(m_objectTableLock);
    return m_deleted.size();
}

std::size_t Cloud::RememberedDeletions() const
{
    Os::Key hold(m_objectTableLock);
    return m_deletionTimes.size();
}

std::size_t Cloud::IncomingObjects() const
{
    Os::Key hold(m_incomingLock);
    return m_incoming.size();
}

// Leaves out entries that Expire has swapped out and is still working through.
std::size_t Cloud::PendingDeletes() const
{
    Os::Key hold(m_objectTableLock);
    return m_pendingDeletes.size();
}

} // namespace cloud
