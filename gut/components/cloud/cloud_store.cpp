/*
 * Keeps a cloud's shared objects in a table by id, and carries their changes to and from other
 * nodes as records in packets. A local change goes through Push or Delete, which stamp the object,
 * update the table under m_tableLock and write a record into a PacketBatch. Received object data
 * takes two steps: ProcessObjData decodes it into m_incoming, and DispatchObjects later links it
 * into the table, or PostSync does so for everything at once. An object's time settles conflicts
 * throughout: data replaces an instance only when strictly later. Deleted objects stay in the
 * table, marked, until Expire removes them and remembers their deletion time for a while, so that
 * late copies cannot bring them back.
 */
#include "cloud/cloud_store.h"

#include "cloud/cloud_bounded.h"
#include "cloud/cloud_event.h"
#include "cloud/cloud_log.h"
#include "cloud/cloud_packetbatch.h"
#include "cloud/cloud_scratch.h"

#include "system/net/stream.h"
#include "system/os/oslock.h"
#include "system/qorlib/memory_block.h"
#include "system/qorlib/memory_stream.h"

#include <algorithm>
#include <optional>

namespace cloud {

namespace {

using details::Scratch;

HConstObject<cloud::Object> ReadOnly(std::shared_ptr<cloud::Object> const& object)
{
    return HConstObject<cloud::Object>(std::shared_ptr<cloud::Object const>(object));
}

using Packets = ReliableMulticast;
// The last announcement of a packet leaves 250 + 500 + 1,000 + 1,000 + 1,000 = 3,750 ms after the
// first transmission. A receiver that learns of the packet only then asks after 10 ms and for 250
// * 20 = 5,000 ms more, so the memory has to be exactly 8,760 ms. A change to any of these
// constants needs DeletionMemoryMs changed with it.
static_assert(ObjectStore::DeletionMemoryMs == Packets::AnnounceAtMs(Packets::MaxResends - 1) + Packets::FirstNackMs +
                                                   Packets::MaxNacks * Packets::NackIntervalMs,
              "a deletion's time outlives the last resend");

// Moves the group's time forward, never back: an untimed group given 500 takes it, 300 then
// changes nothing, and 900 moves it on. The timed flag lets the first time in without comparing it
// to the initial value. An object without a group is ignored.
void LaterOf(details::Group* group, Os::TimeMs time)
{
    if (group && (!group->timed || time > group->time)) {
        group->time = time;
        group->timed = true;
    }
}

} // namespace

// With a body given, the caller has already encoded the object into it; without one the object is
// encoded here into a scratch of its own. Either way the length in the head comes from the
// finished bytes, which is why the body cannot be written straight into the packet.
void ObjectStore::EmitObject(qor::ostream& stream, cloud::Object& object, qor::memory_stream* body)
{
    OS_LOG(ObjectLogContext(), Os::Log::Debug, "Emitting object ID " << object.guid);
    std::unique_ptr<Scratch> local;
    if (!body) {
        local = std::make_unique<Scratch>();
        body = &local->stream;
        object.Write(*body);
    }
    std::span<unsigned char const> const bytes = body->written();
    packet::ObjectHead head;
    head.type = object.type;
    head.id = object.guid;
    head.length = static_cast<std::uint32_t>(bytes.size());
    {
        // A deletion on another thread sets the time and the flags meanwhile.
        Os::Key hold(m_tableLock);
        head.group = object.group.Id();
        head.time = object.time;
        head.owned = (object.flags & cloud::Object::Owned) != 0;
        // Only owned objects have an owner recorded.
        if (head.owned) {
            auto const owner = m_owners.find(object.guid);
            if (owner != m_owners.end())
                head.owner = owner->second;
        }
    }
    // The body straight from its block.
    packet::Write(stream, head, bytes);
    // Push() hands in the same scratch for one object after another, so the stream is rewound once
    // its bytes are in the packet.
    body->irewind();
}

// Encodes the object before asking for a packet, since the size passed to Pkt is known only then.
// A protocol of -1 takes the object's own choice; any other value overrides it.
void ObjectStore::EmitObject(PacketBatch& builder, int protocol, unsigned char control, cloud::Object& object,
                             qor::memory_stream* scratch)
{
    std::unique_ptr<Scratch> local;
    if (!scratch) {
        local = std::make_unique<Scratch>();
        scratch = &local->stream;
    }
    object.Write(*scratch);
    cloud::Protocol const chosen = protocol == -1 ? object.Protocol() : static_cast<cloud::Protocol>(protocol);
    int const size = static_cast<int>(packet::ObjectRecordHeadSize + scratch->written().size());
    EmitObject(builder.Pkt(chosen, control, nullptr, nullptr, size), object, scratch);
}

// Takes the instance out of its group, the object table and the deleted table. The caller holds
// m_tableLock and must pass a reference of its own, not the table's element: the erase may drop
// the table's reference, and the object is still used after it.
void ObjectStore::RemoveStored(std::shared_ptr<cloud::Object> const& object)
{
    // m_member is a valid list position only while m_inGroup is set, so the flag decides whether
    // there is anything to erase.
    if (object->m_inGroup) {
        if (details::Group* group = object->group.Record()) {
            group->members.erase(object->m_member);
            group->live.reset();
        }
        object->m_inGroup = false;
    }
    // Another instance may hold the id by now; that one stays.
    auto const found = m_objects.find(object->guid);
    if (found != m_objects.end() && found->second == object)
        m_objects.erase(found);
    m_deleted.erase(object->guid);
    object->flags &= ~cloud::Object::InTable;
}

// An equal time counts as older: after a deletion at 5,000, data stamped 5,000 is refused and data
// stamped 5,001 accepted. False when no deletion of the id is remembered. The caller holds
// m_tableLock.
bool ObjectStore::OlderThanDeletion(Guid const& id, Os::TimeMs time) const
{
    auto const found = m_deletionTimes.find(id);
    return found != m_deletionTimes.end() && !(time > found->second.time);
}

// Puts the object in the table and at the end of its group's members. A previous instance must
// have gone through RemoveStored first, or its group would go on listing it beside the new one.
void ObjectStore::Link(std::shared_ptr<cloud::Object> const& object)
{
    Os::Key hold(m_tableLock);
    object->flags |= cloud::Object::InTable;
    m_objects[object->guid] = object;
    // The id is in use again, so its remembered deletion ends. The entry in m_deletionOrder stays
    // behind, and Expire passes over it when it finds no matching time.
    m_deletionTimes.erase(object->guid);
    if (details::Group* group = object->group.Record()) {
        object->m_member = group->members.insert(group->members.end(), object);
        object->m_inGroup = true;
        group->live.reset();
    }
}

// Fills the factory table and registers the handlers for deletions, object data and post records.
// The handlers capture this store, so it has to exist for as long as the readers may call them.
// The first id made from the counter uses seed + 1.
void ObjectStore::Start(ObjectFactoryBindingVec const& bindings, std::int32_t seed, RecordReaders& readers)
{
    {
        Os::Key hold(m_factoryLock);
        for (ObjectFactoryBinding const& binding : bindings)
            m_objectFactories[binding.type] = binding.factory;
    }
    m_objectCounter.store(seed);
    readers.SetRecordHandler(packet::DeleteObj, [this](Gut::Guid const& sender, packet::Header const&, std::uint8_t,
                                                       Net::Stream& stream) { ProcessDeleteObj(sender, stream); });
    // For a sender that waits for an answer: the object is decoded and dispatched on the receiving
    // thread before the reply is written. The mask confines the dispatch to objects received this
    // way, leaving the others queued for their own pass. If the cloud is not ready, the object
    // stays in m_incoming although the reply still goes out.
    RecordReaders::RecordHandler const directObject = RecordReaders::RequestReader(
        "ReplyDirect", ActivityLogContext(),
        [this](Gut::Guid const& sender, packet::Header const&, std::uint8_t, Net::Stream& stream) {
            ProcessObjData(sender, stream, cloud::Object::ReceivedDirect);
            DispatchObjects(false, cloud::Object::ReceivedDirect);
            RecordReaders::Reply(stream);
            m_client.Wake();
        });
    readers.SetRecordHandler(packet::ObjData,
                             [this, directObject](Gut::Guid const& sender, packet::Header const& header,
                                                  std::uint8_t control, Net::Stream& stream) {
                                 if (header.flags & packet::ReplyDirect) {
                                     directObject(sender, header, control, stream);
                                     return;
                                 }
                                 // Without a request to answer, the object is only queued here and
                                 // the client woken. It is marked Posted at once, while a direct
                                 // one waits for the PostObj record that follows it.
                                 ProcessObjData(sender, stream, cloud::Object::Received | cloud::Object::Posted);
                                 m_client.Wake();
                             });
    readers.SetRecordHandler(packet::PostObj,
                             RecordReaders::RequestReader(
                                 "ReplyDirect", ActivityLogContext(),
                                 [this](Gut::Guid const&, packet::Header const&, std::uint8_t, Net::Stream& stream) {
                                     ProcessPostObj(stream);
                                     RecordReaders::Reply(stream);
                                 }));
}

// Empties every table under all three locks, then tells the objects. They are swapped into a local
// map first, so that their callbacks run with no lock held and the objects live until the
// callbacks are done.
void ObjectStore::Clear()
{
    std::map<Guid, std::shared_ptr<cloud::Object>> objects;
    {
        // Every section, in their order, as LockAll takes them.
        Os::Key table(m_tableLock);
        Os::Key incoming(m_incomingLock);
        Os::Key factory(m_factoryLock);
        // The member positions point into lists that go with the groups, so they are disowned
        // before the groups are destroyed.
        for (auto& [id, object] : m_objects)
            object->m_inGroup = false;
        m_groups.clear();
        objects.swap(m_objects);
        m_recycledIds.clear();
        m_deleted.clear();
        m_deletionTimes.clear();
        m_deletionOrder.clear();
        m_pendingDeletes.clear();
        m_pushQueue.clear();
        m_pushGroups.clear();
        m_pushDeletions = false;
        m_sentDeletions.clear();
        m_owners.clear();
        m_incoming.clear();
        m_objectFactories.clear();
    }
    // Delete has already called Unlink on the objects marked Deleted, so those get Expire alone.
    for (auto& [id, object] : objects) {
        if (!(object->flags & cloud::Object::Deleted))
            object->Unlink(ReadOnly(object));
        object->Expire(HObject<cloud::Object>(object));
    }
}

// The lookup for users of the cloud: an object marked deleted is reported as absent, although
// FindObject still finds it. ProcessDeleteObj calls this with m_tableLock already held, so the
// lock must allow the same thread to take it again.
HObject<cloud::Object> ObjectStore::Object(Guid const& id)
{
    if (!id.IsValid())
        return {};
    Os::Key hold(m_tableLock);
    std::shared_ptr<cloud::Object> object = FindObject(id);
    if (!object || (object->flags & cloud::Object::Deleted))
        return {};
    return HObject<cloud::Object>(std::move(object));
}

// Finds deleted instances too, so callers that want live ones test the flag themselves. The caller
// holds m_tableLock.
std::shared_ptr<cloud::Object> ObjectStore::FindObject(Guid const& id) const
{
    auto const found = m_objects.find(id);
    return found == m_objects.end() ? nullptr : found->second;
}

// The factory is used after the lock is released, so it must outlive its entry here; Clear drops
// the pointers without deleting the factories.
ObjectFactory* ObjectStore::ObjFactoryForType(unsigned short type) const
{
    Os::Key hold(m_factoryLock);
    auto const found = m_objectFactories.find(type);
    return found == m_objectFactories.end() ? nullptr : found->second;
}

// Uses up recycled ids before making new ones. A recycled id that a stored object holds again is
// dropped from the set rather than kept for later. On failure the object's guid is left as it was.
bool ObjectStore::AssignObjectId(cloud::Object& object)
{
    Os::Key hold(m_tableLock);
    while (!m_recycledIds.empty()) {
        Guid const id = *m_recycledIds.begin();
        m_recycledIds.erase(m_recycledIds.begin());
        if (m_objects.count(id))
            continue;
        object.guid = id;
        OS_LOG(ObjectLogContext(), Os::Log::Debug, "AssignObjectId: Using recycled guid=" << id);
        return true;
    }
    // A counter value whose id a stored object holds is skipped: handing it
    // out would make two objects one. Only when all 2^20 are taken is the
    // id space used up.
    Gut::Guid const& self = m_client.Self();
    for (std::uint32_t tries = 0; tries <= ReliableMulticast::CounterMask; ++tries) {
        Guid id;
        ReliableMulticast::GenId(id, self, static_cast<unsigned int>(m_objectCounter.fetch_add(1) + 1));
        if (!m_objects.count(id)) {
            object.guid = id;
            return true;
        }
    }
    OS_LOG(ObjectLogContext(), Os::Log::Error, "AssignObjectId: Ran out of guid space");
    return false;
}

// Each group is a separate allocation, so its address holds while the map grows; group handles and
// m_pushGroups rely on that. Groups are removed only by Clear, even when they become empty. The
// caller holds m_tableLock.
details::Group* ObjectStore::FindOrCreateGroup(unsigned int id)
{
    std::unique_ptr<details::Group>& group = m_groups[id];
    if (!group)
        group = std::make_unique<details::Group>(id);
    return group.get();
}

HGroup ObjectStore::Group(unsigned int id)
{
    Os::Key hold(m_tableLock);
    return HGroup(FindOrCreateGroup(id), m_client.Owner());
}

// The id is not checked here; AssignObjectId skips it if an object holds it when its turn comes.
void ObjectStore::RecycleId(Guid const& id)
{
    Os::Key hold(m_tableLock);
    m_recycledIds.insert(id);
}

namespace {

// A deletion or its undoing changes which members a group's shared list holds.
void DropLiveList(cloud::Object const& object)
{
    if (details::Group* group = object.group.Record())
        group->live.reset();
}

// Tells whether a type is on the caller's exclusion list. No list or a count of 0 excludes
// nothing, while a list with a negative count excludes everything.
bool Excluded(std::uint16_t type, unsigned short const* types, int count)
{
    if (!types || count == 0)
        return false;
    if (count < 0)
        return true;
    return std::find(types, types + count, type) != types + count;
}

} // namespace

// Collects handles to the group's live members whose type is not excluded. The handles are made
// under the lock, so the result can be used after it is released, though by then a member may have
// been deleted. The group must not be null.
std::vector<HObject<cloud::Object>> ObjectStore::ObjectsInGroup(details::Group* group, unsigned short* types,
                                                                int count) const
{
    std::vector<HObject<cloud::Object>> objects;
    Os::Key hold(m_tableLock);
    objects.reserve(group->members.size());
    for (std::shared_ptr<cloud::Object> const& object : group->members)
        if (!(object->flags & cloud::Object::Deleted) && !Excluded(object->type, types, count))
            objects.emplace_back(object);
    return objects;
}

// Shares one list of live members among callers instead of copying it for each. A finished list is
// not changed again: Link, RemoveStored and DropLiveList discard it, and the next call builds
// another. A caller still holding the earlier list can go on walking it, with its objects kept
// alive.
std::shared_ptr<std::vector<std::shared_ptr<cloud::Object>> const>
ObjectStore::SharedObjectsInGroup(details::Group* group) const
{
    Os::Key hold(m_tableLock);
    if (!group->live) {
        auto live = std::make_shared<std::vector<std::shared_ptr<cloud::Object>>>();
        live->reserve(group->members.size());
        for (std::shared_ptr<cloud::Object> const& object : group->members)
            if (!(object->flags & cloud::Object::Deleted))
                live->push_back(object);
        group->live = std::move(live);
    }
    return group->live;
}

std::vector<HConstObject<cloud::Object>> ObjectStore::ConstObjectsInGroup(details::Group* group, unsigned short* types,
                                                                          int count) const
{
    std::vector<HConstObject<cloud::Object>> objects;
    Os::Key hold(m_tableLock);
    objects.reserve(group->members.size());
    for (std::shared_ptr<cloud::Object> const& object : group->members)
        if (!(object->flags & cloud::Object::Deleted) && !Excluded(object->type, types, count))
            objects.emplace_back(std::shared_ptr<cloud::Object const>(object));
    return objects;
}

// Takes in one call what another releases, which the analysis cannot pair.
GUT_NO_THREAD_SAFETY_ANALYSIS void ObjectStore::LockAll(bool lock)
{
    for (Os::CriticalSection& section : m_sections) {
        if (lock)
            section.Lock();
        else
            section.Unlock();
    }
}

// Stores a new or changed object, stamps it and sends it. A new object passed by bare pointer
// belongs to the table once linked; when an empty handle comes back, the push was refused and the
// table has not taken it. The table is updated under the lock, while sending happens after it is
// released, with `stored` keeping the object alive.
HObject<cloud::Object> ObjectStore::Push(cloud::Object* object, int mode, bool emitEvent, bool owned)
{
    if (mode == PartClient::DefaultMode)
        mode = PartClient::NormalMode;
    std::shared_ptr<cloud::Object> stored;
    bool inserted = false;
    {
        Os::Key hold(m_tableLock);
        bool const wasStamped = (object->flags & cloud::Object::InTable) != 0;
        // An object without InTable is new to the table and needs an id. One with the flag keeps
        // its id and is either the stored instance itself or a copy that replaces it.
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
                // An instance already deleted was unlinked by Delete, so only a live one is
                // unlinked here. The flags copied above include Deleted, which is cleared further
                // down.
                if (!(old->flags & cloud::Object::Deleted))
                    old->Unlink(ReadOnly(old));
                old->Expire(HObject<cloud::Object>(old));
                RemoveStored(old);
            }
        }
        if (!stored) {
            // Owned by the table from here, with whoever shares it already.
            stored = object->weak_from_this().lock();
            if (!stored)
                stored = std::shared_ptr<cloud::Object>(object);
            stored->factory = ObjFactoryForType(stored->type);
            Link(stored);
            inserted = true;
        }
        stored->flags |= cloud::Object::Pushed;
        // The time must move before the object is sent, since receivers drop data whose time is
        // not greater than that of the instance they hold. The group's time follows it.
        stored->time = m_client.StampAfter(stored->time, wasStamped);
        LaterOf(stored->group.Record(), stored->time);
        // Pushing a deleted object revives it: it leaves the deleted table, so that Expire does
        // not remove it, and returns to the group's live list.
        if (stored->flags & cloud::Object::Deleted) {
            stored->flags &= ~cloud::Object::Deleted;
            m_deleted.erase(stored->guid);
            DropLiveList(*stored);
        }
        if (owned) {
            stored->flags |= cloud::Object::Owned;
            m_owners[stored->guid] = m_client.Self();
        }
        stored->NotifyPush(ReadOnly(stored));
    }
    {
        PacketBatch builder(m_packets, m_members);
        // In direct mode the object goes by TCP and asks for a reply, and the PostObj record
        // follows it. The order matters: ProcessPostObj does nothing for an id the receiver does
        // not hold.
        bool const direct = mode == PartClient::DirectMode;
        EmitObject(builder, direct ? ReliableTCP : -1, direct ? packet::ReplyDirect : 0, *stored, nullptr);
        if (direct) {
            builder.Flush();
            std::uint8_t record[packet::ObjectRecordSize];
            packet::Encode(record, packet::ObjectRecord{packet::PostObj, stored->guid});
            builder.Pkt(ReliableTCP, packet::ReplyDirect, nullptr, nullptr, -1).write(record, sizeof record);
            builder.Flush();
        }
        {
            // The group's readers test the flags under the table's lock.
            Os::Key hold(m_tableLock);
            stored->flags |= cloud::Object::Posted;
        }
        stored->PostPush(ReadOnly(stored));
    }
    if (emitEvent)
        m_client.EmitEvent(inserted ? Event::ObjectAdded : Event::ObjectChanged, NoGroup, stored, nullptr);
    OS_LOG(ObjectLogContext(), Os::Log::Debug, "Pushed object ID " << stored->guid);
    return HObject<cloud::Object>(stored);
}

// Sends what QueueAll, QueueGroup and QueueObject have gathered since the last call. The queues
// are emptied into local variables under the lock and the sending is done without it, so objects
// queued meanwhile wait for the next call.
void ObjectStore::Push()
{
    std::map<Guid, cloud::Object*> objects;
    std::vector<std::shared_ptr<cloud::Object>> held;
    std::vector<packet::DeleteRecord> deletions;
    {
        Os::Key hold(m_tableLock);
        if (m_pushQueue.empty() && m_pushGroups.empty() && !m_pushDeletions)
            return;
        if (m_pushDeletions) {
            m_pushDeletions = false;
            ForgetSentDeletions();
            deletions.reserve(m_sentDeletions.size());
            for (auto const& [sent, deletion] : m_sentDeletions)
                deletions.push_back(deletion);
        }
        objects.swap(m_pushQueue);
        std::map<GroupId, details::Group*> groups;
        groups.swap(m_pushGroups);
        // Groups are expanded now, not when they were queued, so members that joined since are
        // sent too. The map is keyed by id, so an object queued both by itself and through its
        // group goes out once.
        for (auto const& [id, group] : groups)
            for (std::shared_ptr<cloud::Object> const& member : group->members)
                if (!(member->flags & cloud::Object::Deleted))
                    objects.emplace(member->guid, member.get());
        // References, so that a deletion meanwhile frees nothing being sent.
        held.reserve(objects.size());
        // The queued pointer is only compared, not followed. An entry whose object has left the
        // table or been replaced finds no match and is skipped.
        for (auto const& [id, object] : objects)
            if (std::shared_ptr<cloud::Object> found = FindObject(id); found.get() == object)
                held.push_back(std::move(found));
    }
    // Deletions on other threads set the flags under the table lock while
    // these are sent.
    auto const live = [this](cloud::Object const& object) {
        Os::Key hold(m_tableLock);
        return !(object.flags & cloud::Object::Deleted);
    };
    PacketBatch builder(m_packets, m_members);
    Scratch scratch;
    // One round per protocol groups the objects that can share packets. Whether an object is still
    // live is tested just before it is encoded, since a deletion may come between any two.
    for (cloud::Protocol const protocol : {Unreliable, ReliableUDP, ReliableTCP})
        for (std::shared_ptr<cloud::Object> const& object : held)
            if (object->Protocol() == protocol && live(*object))
                EmitObject(builder, protocol, 0, *object, &scratch.stream);
    // Each applies only where the object is older than its deletion, as the
    // first copy would have.
    for (packet::DeleteRecord const& deletion : deletions) {
        std::uint8_t record[packet::DeleteRecordSize];
        packet::Encode(record, deletion);
        builder.Pkt(ReliableUDP, 0, nullptr, nullptr, sizeof record).write(record, sizeof record);
    }
}

// Decodes one object record into a new instance and queues it for DispatchObjects; the object
// table is only read. Every return after the head was read runs body.Finish() first, so that the
// stream is done with this record before the next is read.
void ObjectStore::ProcessObjData(Gut::Guid const& sender, qor::istream& stream, std::uint32_t flags)
{
    packet::ObjectHead head;
    if (!packet::Read(stream, head)) {
        OS_LOG(ObjectLogContext(), Os::Log::Error, "Malformed object data from " << sender.GetTextName(true).c_str());
        return;
    }
    details::BoundedInput body(stream, head.length);
    OS_LOG(ObjectLogContext(), Os::Log::Debug,
           "Processing object ID " << head.id << " from " << sender.GetTextName(true).c_str());
    {
        // Turns away stale and repeated data before the cost of a factory call and a decode. This
        // is a first test only: the lock is released afterwards, so DispatchObjects compares the
        // times again before it links.
        Os::Key hold(m_tableLock);
        std::shared_ptr<cloud::Object> const stored = FindObject(head.id);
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
    // Made without a group: finding the group needs the table's lock, so its id travels in the
    // ObjState and DispatchObjects attaches it.
    std::shared_ptr<cloud::Object> object(factory->New(head.type, m_client.Owner(), NoGroup));
    if (!object) {
        OS_LOG(ObjectLogContext(), Os::Log::Error, "Object factory allocation failure for type " << head.type);
        body.Finish();
        return;
    }
    object->guid = head.id;
    object->factory = factory;
    object->time = head.time;
    object->flags = flags | (head.owned ? std::uint32_t(cloud::Object::Owned) : 0u);
    object->Read(body);
    // Read must use up the body exactly. An object that took more or less than the head announced
    // is dropped and does not reach the queue.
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

// Links the queued objects whose flags meet the mask. With `atomic`, the caller holds m_gate
// exclusively, the table stays locked throughout, and PostDispatch and the events are left to
// PostSync. Otherwise the gate is held shared, and the table's lock is opened around each object's
// callbacks and event, so it must not be held by the caller.
void ObjectStore::DispatchObjects(bool atomic, int mask)
{
    std::optional<Os::ReadKey> gate;
    if (!atomic) {
        gate.emplace(m_gate);
        // The objects stay queued; PostSync takes them later with its mask of -1.
        if (!m_client.IsSynchronized() || !m_client.IsReady()) {
            OS_LOG(ObjectLogContext(), Os::Log::Debug, "Skipping dispatch of ReplyDirect object data");
            return;
        }
    }
    // Looked at before a batch is made: an empty deque allocates, and most
    // passes find nothing.
    {
        Os::Key hold(m_incomingLock);
        if (m_incoming.empty())
            return;
    }
    std::deque<ObjState> batch;
    {
        Os::Key hold(m_incomingLock);
        if (m_incoming.empty())
            return;
        // One common bit is enough. A mask of -1 has all bits set and so takes every object that
        // carries any flag, as each one queued by ProcessObjData does.
        auto const taken = [mask](ObjState const& record) {
            return (record.object->flags & static_cast<std::uint32_t>(mask)) != 0;
        };
        // Usually all match and the queue is swapped whole. Otherwise it is split, and both halves
        // keep the order of arrival.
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
    Os::Key table(m_tableLock);
    for (ObjState& record : batch) {
        std::shared_ptr<cloud::Object> const& object = record.object;
        std::shared_ptr<cloud::Object> const old = FindObject(object->guid);
        bool const changed = old != nullptr;
        if (old) {
            // Of two copies of one push stamped 700, the first is linked and the second dropped,
            // since 700 is not greater than 700. A deleted instance is compared in the same way,
            // so only data later than the deletion replaces it.
            if (!(object->time > old->time)) {
                OS_LOG(ActivityLogContext(), Os::Log::Debug,
                       "Dispatch(Obj): Discarding object, cache is newer (" << old->time << "/" << object->time << ", "
                                                                            << (old->time - object->time) << ")");
                continue;
            }
            OS_LOG(ActivityLogContext(), Os::Log::Debug,
                   "Dispatch(Obj): Replacing cache entry (" << object->guid << ") time (" << object->time << "/"
                                                            << old->time << ", " << (object->time - old->time) << ")");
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
        object->group = HGroup(group, m_client.Owner());
        object->cloud = m_client.Owner();
        LaterOf(group, object->time);
        // The callbacks run without the table's lock and before the object can be found in the
        // table. Pushed is set here so that PostSync does not dispatch the object a second time.
        if (!atomic) {
            m_tableLock.Unlock();
            object->PostLink(ReadOnly(object));
            object->PostDispatch(ReadOnly(object));
            object->flags |= cloud::Object::Pushed;
            m_tableLock.Lock();
            // A newer instance may have come while the lock was open.
            if (std::shared_ptr<cloud::Object> const now = FindObject(object->guid); now && now != old) {
                if (!(object->time > now->time))
                    continue;
                RemoveStored(now);
            }
        }
        Link(object);
        // An id that came back into use must not be handed to a new object.
        m_recycledIds.erase(object->guid);
        if (object->flags & cloud::Object::Owned)
            m_owners[object->guid] = record.owner;
        if (atomic) {
            record.linked = true;
        } else {
            m_tableLock.Unlock();
            m_client.EmitEvent(changed ? Event::ObjectChanged : Event::ObjectAdded, NoGroup, object, nullptr);
            m_tableLock.Lock();
        }
    }
    // In an atomic pass PostLink waits until the whole batch is in the table, so that an object
    // can find others that arrived with it. Discarded records were not marked linked and get no
    // call.
    for (ObjState const& record : batch)
        if (record.linked)
            record.object->PostLink(ReadOnly(record.object));
    if (!atomic)
        OS_LOG(ActivityLogContext(), Os::Log::Debug,
               "Dispatch(Obj): total time (" << (Os::GetMonotonicMillisecs() - start) << "ms)");
}

// Marks an object received directly as posted. An id that is unknown or deleted is ignored.
void ObjectStore::ProcessPostObj(qor::istream& stream)
{
    std::uint64_t const start = Os::GetMonotonicMillisecs();
    packet::ObjectRecord record;
    if (!packet::Read(stream, packet::PostObj, record))
        return;
    Guid const& id = record.id;
    HObject<cloud::Object> object = Object(id);
    if (object.IsValid()) {
        object.Clone();
        Os::Key hold(m_tableLock);
        object->flags |= cloud::Object::Posted;
    }
    OS_LOG(ActivityLogContext(), Os::Log::Debug,
           "ProcessPostObj(" << id << ") took " << (Os::GetMonotonicMillisecs() - start) << "ms");
}

// Marks the object deleted but leaves it in the table until Expire, so that its time still turns
// away older data. A second call for the same object does nothing. With `send`, the deletion gets
// a new stamp and goes to the other nodes; without it, the object's present time serves as the
// deletion's, so the caller sets that first if it has one.
void ObjectStore::Delete(cloud::Object* object, bool send, bool emitEvent)
{
    std::shared_ptr<cloud::Object> stored;
    {
        Os::Key hold(m_tableLock);
        if (!(object->flags & cloud::Object::InTable)) {
            std::shared_ptr<cloud::Object> const instance = FindObject(object->guid);
            if (instance && instance.get() != object) {
                // The copy carries the deletion's time, which the stored
                // instance keeps, so that older data cannot revive it.
                if (object->time > instance->time)
                    instance->time = object->time;
                // Runs with the lock already held, and takes it again for the stored instance.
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
        DropLiveList(*object);
        // The deletion's own stamp, before the group takes its time from it.
        if (send)
            object->time = m_client.StampAfter(object->time, true);
        // Counted from the deletion's stamp, not from when this node learnt of it. Expire removes
        // the object once the clock has passed this.
        object->ttd = Os::TimeMs(static_cast<std::uint32_t>(object->time) + DeletedKeepMs);
        LaterOf(object->group.Record(), object->time);
        m_deleted[object->guid] = object;
        m_pushQueue.erase(object->guid);
        m_owners.erase(object->guid);
        stored->Unlink(ReadOnly(stored));
        if (send) {
            OS_LOG(ObjectLogContext(), Os::Log::Debug, "Deleting object ID " << object->guid);
            PacketBatch builder(m_packets, m_members);
            std::uint8_t record[packet::DeleteRecordSize];
            packet::Encode(record, packet::DeleteRecord{object->guid, object->time});
            builder.Pkt(ReliableUDP, 0, nullptr, nullptr, -1).write(record, sizeof record);
            ForgetSentDeletions();
            // Kept for SentDeletionMemoryMs, so that a push of everything repeats recent deletions
            // for nodes that missed them. Old entries are dropped first.
            m_sentDeletions.emplace_back(m_client.Now(), packet::DeleteRecord{object->guid, object->time});
        }
    }
    if (emitEvent)
        m_client.EmitEvent(Event::ObjectDeleted, NoGroup, stored, nullptr);
}

// Deletes what the node owned, on this node only: nothing is sent and no new stamp is made, so any
// later push of such an object brings it back. The owner table is copied because Delete erases
// from it.
void ObjectStore::DeleteOwned(Gut::Guid const& node)
{
    std::map<Guid, Gut::Guid> owners;
    {
        Os::Key hold(m_tableLock);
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

// Only the owner table changes; EmitObject reads it, so the new owner goes out with the next push
// of each object.
void ObjectStore::ChangeOwner(Gut::Guid const& from, Gut::Guid const& to)
{
    Os::Key hold(m_tableLock);
    for (auto& [id, owner] : m_owners)
        if (owner == from)
            owner = to;
}

// Applies another node's deletion if it is later than the object held; a deletion no newer than
// the object is ignored.
void ObjectStore::ProcessDeleteObj(Gut::Guid const& sender, qor::istream& stream)
{
    packet::DeleteRecord record;
    if (!packet::Read(stream, record))
        return;
    Guid const& id = record.id;
    Os::TimeMs const time = record.time;
    OS_LOG(ObjectLogContext(), Os::Log::Debug,
           "Processing deletion of object ID " << id << " from " << sender.GetTextName(true).c_str());
    Os::Key hold(m_tableLock);
    HObject<cloud::Object> object = Object(id);
    // A deletion may overtake the object it names, so it is kept for PendingMs and Expire tries it
    // again. One for an object already deleted lands here too, and lapses if nothing revives the
    // object.
    if (!object.IsValid()) {
        m_pendingDeletes.push_back(
            PendingDelete{id, time, Os::TimeMs(static_cast<std::uint32_t>(m_client.Now()) + PartClient::PendingMs)});
        return;
    }
    object.Clone();
    // The time is set before Delete because an unsent deletion is not stamped. If the handle now
    // refers to a copy outside the table, Delete finds the stored instance by id and passes the
    // time on.
    if (time > object->time) {
        object->time = time;
        Delete(object.Get(), false, true);
    }
}

// The periodic step, in two parts: it retries the deletions that came before their object, then
// removes objects whose deletion is old enough and forgets deletion times past their term.
void ObjectStore::Expire()
{
    std::vector<PendingDelete> pending;
    {
        Os::Key hold(m_tableLock);
        pending.swap(m_pendingDeletes);
    }
    if (!pending.empty()) {
        Os::TimeMs const now = m_client.Now();
        std::vector<PendingDelete> kept;
        // An entry is finished once a live object with its id turns up, whether the object is
        // deleted or proves newer. With no such object it is kept until its expiry has passed.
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
        // Entries that ProcessDeleteObj added during the walk are put behind the kept ones, so the
        // swap loses neither.
        if (!kept.empty()) {
            Os::Key hold(m_tableLock);
            kept.insert(kept.end(), m_pendingDeletes.begin(), m_pendingDeletes.end());
            m_pendingDeletes.swap(kept);
        }
    }
    std::vector<std::shared_ptr<cloud::Object>> expired;
    {
        Os::Key hold(m_tableLock);
        Os::TimeMs const now = m_client.Now();
        // Every entry gets the same term when it is added, so the front is the first to lapse and
        // the walk can stop at the first that has not.
        while (!m_deletionOrder.empty() && now > m_deletionOrder.front().first) {
            auto const& [until, id] = m_deletionOrder.front();
            // A later expiry of the same id has an entry of its own.
            if (auto const found = m_deletionTimes.find(id);
                found != m_deletionTimes.end() && found->second.until == until)
                m_deletionTimes.erase(found);
            m_deletionOrder.pop_front();
        }
        // From here the time alone guards against late copies: an object removed at 20,000 is
        // remembered until the clock passes 20,000 + 8,760 = 28,760.
        Os::TimeMs const until(static_cast<std::uint32_t>(now) + DeletionMemoryMs);
        for (auto at = m_deleted.begin(); at != m_deleted.end();) {
            cloud::Object* const object = at->second;
            // Advanced before the entry is used, since both branches below erase it from
            // m_deleted.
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
            DropLiveList(*object);
            m_deletionTimes[object->guid] = DeletionTime{object->time, until};
            m_deletionOrder.emplace_back(until, object->guid);
            // Only ids this node made are reused here; another node's id is for that node to hand
            // out again.
            if (m_packets.IsOwnId(object->guid))
                m_recycledIds.insert(object->guid);
        }
        // Told after the walk, so that a callback which changes the tables does not disturb the
        // iteration. The lock is still held.
        for (std::shared_ptr<cloud::Object> const& object : expired)
            object->Expire(HObject<cloud::Object>(object));
    }
}

// Deleted objects are in both tables until Expire, so the difference is the live count: 10 entries
// with 3 of them deleted give 7.
std::size_t ObjectStore::StoredObjects() const
{
    Os::Key hold(m_tableLock);
    return m_objects.size() - m_deleted.size();
}

std::size_t ObjectStore::DeletedObjects() const
{
    Os::Key hold(m_tableLock);
    return m_deleted.size();
}

std::size_t ObjectStore::RememberedDeletions() const
{
    Os::Key hold(m_tableLock);
    return m_deletionTimes.size();
}

std::size_t ObjectStore::IncomingObjects() const
{
    Os::Key hold(m_incomingLock);
    return m_incoming.size();
}

std::size_t ObjectStore::PendingDeletes() const
{
    Os::Key hold(m_tableLock);
    return m_pendingDeletes.size();
}

// Returns references rather than table positions, so the caller can work through them without the
// lock.
std::vector<std::shared_ptr<cloud::Object>> ObjectStore::LiveObjects() const
{
    std::vector<std::shared_ptr<cloud::Object>> objects;
    Os::Key hold(m_tableLock);
    objects.reserve(m_objects.size());
    for (auto const& [id, object] : m_objects)
        if (!(object->flags & cloud::Object::Deleted))
            objects.push_back(object);
    return objects;
}

// Creates the group when it does not exist yet and then returns an empty list.
std::vector<std::shared_ptr<cloud::Object>> ObjectStore::LiveMembers(GroupId group)
{
    std::vector<std::shared_ptr<cloud::Object>> objects;
    Os::Key hold(m_tableLock);
    for (std::shared_ptr<cloud::Object> const& object : FindOrCreateGroup(group)->members)
        if (!(object->flags & cloud::Object::Deleted))
            objects.push_back(object);
    return objects;
}

// Runs `answer` under the table's lock, so it sees the object's flags and time unchanging but
// should be short. Deleted objects are passed as well; false means that the id is not in the
// table.
bool ObjectStore::WithEntry(Guid const& id, std::function<void(cloud::Object&)> const& answer)
{
    Os::Key hold(m_tableLock);
    std::shared_ptr<cloud::Object> const object = FindObject(id);
    if (object)
        answer(*object);
    return object != nullptr;
}

// Drops sent deletions older than SentDeletionMemoryMs from the front, where the oldest are. The
// age is taken as an unsigned difference and so survives the clock's wrap: sent at 4,294,967,290
// and now 10 gives 16. The caller holds m_tableLock.
void ObjectStore::ForgetSentDeletions()
{
    Os::TimeMs const now = m_client.Now();
    while (!m_sentDeletions.empty() &&
           static_cast<std::uint32_t>(now - m_sentDeletions.front().first) > SentDeletionMemoryMs)
        m_sentDeletions.pop_front();
}

Os::TimeMs ObjectStore::GroupTime(GroupId group)
{
    Os::Key hold(m_tableLock);
    return FindOrCreateGroup(group)->time;
}

// Only marks the work: the objects and recent deletions go out with the next Push().
void ObjectStore::QueueAll()
{
    Os::Key hold(m_tableLock);
    for (auto const& [id, object] : m_objects)
        if (!(object->flags & cloud::Object::Deleted))
            m_pushQueue.emplace(id, object.get());
    m_pushDeletions = true;
}

void ObjectStore::QueueGroup(GroupId group)
{
    Os::Key hold(m_tableLock);
    m_pushGroups[group] = FindOrCreateGroup(group);
}

// True means that the id is in the table, not that it will be sent: a deleted object is accepted
// here and passed over by Push().
bool ObjectStore::QueueObject(Guid const& id)
{
    Os::Key hold(m_tableLock);
    std::shared_ptr<cloud::Object> const object = FindObject(id);
    if (!object)
        return false;
    m_pushQueue.emplace(id, object.get());
    return true;
}

// Ends synchronisation: with non-atomic dispatch shut out by the gate, it links everything queued
// and then announces the objects that have not been announced. The Pushed flag records that, so a
// second call repeats nothing.
void ObjectStore::PostSync()
{
    Os::WriteKey exclusive(m_gate);
    DispatchObjects(true, -1);
    Os::Key hold(m_tableLock);
    for (auto const& [id, object] : m_objects) {
        if (object->flags & (cloud::Object::Deleted | cloud::Object::Pushed))
            continue;
        object->flags |= cloud::Object::Pushed;
        OS_LOG(ActivityLogContext(), Os::Log::Debug,
               "PostSync: cache->PostDispatch(id=" << id << ", type=" << object->type << ")");
        object->PostDispatch(ReadOnly(object));
        m_client.EmitEvent(Event::ObjectAdded, NoGroup, object, nullptr);
    }
}

// Runs the step while no non-atomic dispatch and no PostSync is under way on another thread.
void ObjectStore::Exclusive(std::function<void()> const& step)
{
    Os::WriteKey exclusive(m_gate);
    step();
}

} // namespace cloud
