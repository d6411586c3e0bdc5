#pragma once

#include "cloud/cloud_factory.h"
#include "cloud/cloud_guid.h"
#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"
#include "cloud/cloud_partclient.h"
#include "cloud/cloud_records.h"
#include "cloud/cloud_reliable.h"

#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/os/osrwlock.h"
#include "system/os/ostime.h"
#include "system/qorlib/thread_safety.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qor {
class istream;
class memory_stream;
class ostream;
} // namespace qor

namespace cloud {

class Members;
class PacketBatch;

// The objects of one cloud: the table with its groups, the ids to recycle,
// the owners, the memory of deletions, the push queues, the queue of
// decoded objects waiting for dispatch and the object factories. It reads
// the object, post and deletion records and sends through the cloud's
// reliable layer to its members; the clock, the node, the events, the
// wake-ups and the state are its client's.
class ObjectStore {
public:
    // Waits for a deleted object's last data before it leaves the table.
    static constexpr std::uint32_t DeletedKeepMs = 100;
    // Its time stays this much longer, so that data older than the deletion
    // is still refused: a lost update is resent without acknowledgement up
    // to 3,750 ms after its first copy, and a receiver that learns that late
    // of a packet it missed asks for it 250 times, 20 ms apart.
    static constexpr std::uint32_t DeletionMemoryMs = 8760;
    // A node keeps the deletions it sent this long, to send them again to a
    // node that gave up a packet of its: that may be DeletionMemoryMs after
    // the deletion went, and each repair whose answer was lost too takes as
    // long again and KeepMs, for three repairs.
    static constexpr std::uint32_t SentDeletionMemoryMs =
        DeletionMemoryMs + 3 * (ReliableMulticast::KeepMs + DeletionMemoryMs);

    // The sections in the order LockAll takes them.
    enum Section : unsigned int {
        TableSection,
        IncomingSection,
        FactorySection,
        SectionCount
    };

    // Without members, a direct push goes to none.
    ObjectStore(PartClient& client, ReliableMulticast& packets, Members const* members)
        : m_client(client), m_packets(packets), m_members(members)
    {}
    ObjectStore(ObjectStore const&) = delete;
    ObjectStore& operator=(ObjectStore const&) = delete;

    // The factories (a later binding of a type wins), the id counter's seed
    // and the readers of object, post and deletion records into `readers`.
    void Start(ObjectFactoryBindingVec const& bindings, std::int32_t seed, RecordReaders& readers);
    // Drops every object, group, queue and factory; the objects that were
    // stored are unlinked and expired after the sections are open again, as
    // their notifications may look the cloud up from other threads.
    void Clear();

    // The live object with the id, or an empty handle.
    HObject<cloud::Object> Object(Guid const& id);
    // The table entry, deleted or not; the caller holds the table lock.
    std::shared_ptr<cloud::Object> FindObject(Guid const& id) const GUT_REQUIRES(m_tableLock);
    ObjectFactory* ObjFactoryForType(unsigned short type) const;
    // A new object's id: a recycled one, smallest first, else the next
    // counter value whose id no stored object holds. False, with an Error
    // line, when every id of this node is taken.
    bool AssignObjectId(cloud::Object& object);
    // The caller holds the table lock.
    details::Group* FindOrCreateGroup(unsigned int id) GUT_REQUIRES(m_tableLock);
    HGroup Group(unsigned int id);
    Os::CriticalSection& TableLock() GUT_RETURN_CAPABILITY(m_tableLock) { return m_tableLock; }
    // Puts an object in the table and its group's member list.
    void Link(std::shared_ptr<cloud::Object> const& object);
    void RecycleId(Guid const& id);
    // The live objects of a group in member order, less those whose type is
    // among types[0 .. count - 1]; a negative count leaves out all.
    std::vector<HObject<cloud::Object>> ObjectsInGroup(details::Group* group, unsigned short* types, int count) const;
    std::vector<HConstObject<cloud::Object>> ConstObjectsInGroup(details::Group* group, unsigned short* types,
                                                                 int count) const;
    // The live objects of a group in member order, in one list that every
    // caller shares until the group changes: a pass over a large group that
    // does not change copies no handle and allocates nothing.
    std::shared_ptr<std::vector<std::shared_ptr<cloud::Object>> const>
    SharedObjectsInGroup(details::Group* group) const;

    // Stores (or stores again) the object and sends it in the given mode;
    // a handle to the stored instance, empty when no id was left.
    HObject<cloud::Object> Push(cloud::Object* object, int mode, bool emitEvent, bool owned);
    // The objects and groups that synchronisation queued, to every node.
    void Push();
    // One object record after its control byte; the object waits in the
    // incoming queue. Reading resumes right after its body in every case.
    void ProcessObjData(Gut::Guid const& sender, qor::istream& stream, std::uint32_t flags);
    // Stores the queued objects whose flags share a bit with mask; an atomic
    // dispatch holds the table lock throughout and announces nothing, one
    // that is not does nothing unless the cloud is synchronised and ready.
    void DispatchObjects(bool atomic, int mask);
    void ProcessPostObj(qor::istream& stream);
    void Delete(cloud::Object* object, bool send, bool emitEvent);
    // Locally, every object that the node owned.
    void DeleteOwned(Gut::Guid const& node);
    // The owner of every object that `from` owned becomes `to`.
    void ChangeOwner(Gut::Guid const& from, Gut::Guid const& to);
    void ProcessDeleteObj(Gut::Guid const& sender, qor::istream& stream);
    // Applies deletions whose objects came and removes deleted objects whose
    // data can no longer be on its way.
    void Expire();

    // What synchronisation answers from: the live objects of the table or of
    // a group, a group's time, and the entry of one id (deleted or not),
    // given to `answer` under the table lock; false when there is none.
    std::vector<std::shared_ptr<cloud::Object>> LiveObjects() const;
    std::vector<std::shared_ptr<cloud::Object>> LiveMembers(GroupId group);
    bool WithEntry(Guid const& id, std::function<void(cloud::Object&)> const& answer);
    Os::TimeMs GroupTime(GroupId group);
    // Queues for the next periodic push: every live object, with the
    // deletions this node sent lately (a node that lost one for good would
    // keep the object otherwise), a group's members at the time of the push,
    // one stored object. False when the table does not hold the id.
    void QueueAll();
    void QueueGroup(GroupId group);
    bool QueueObject(Guid const& id);
    // Stores what the synchronisation brought and hands every object not
    // announced yet to its PostDispatch and to the event handlers, while no
    // dispatch that is not atomic runs.
    void PostSync();
    // Runs `step` while no dispatch that is not atomic runs, and none starts.
    void Exclusive(std::function<void()> const& step);

    // An object record: the head, then the body, which `body` holds already
    // written (it is emptied for the caller's next object) or, when null,
    // the object writes here first.
    void EmitObject(qor::ostream& stream, cloud::Object& object, qor::memory_stream* body);
    // The same through a batch; protocol -1 takes the object's own.
    void EmitObject(PacketBatch& batch, int protocol, unsigned char control, cloud::Object& object,
                    qor::memory_stream* scratch);

    // Takes (true) or releases (false) the sections, both in ascending
    // order; the caller holds none of them when it takes them.
    void LockAll(bool lock);

    // Live objects, deleted ones waiting for expiry, the queues, and deleted
    // objects gone from the table whose time is still kept.
    std::size_t StoredObjects() const;
    std::size_t DeletedObjects() const;
    std::size_t IncomingObjects() const;
    std::size_t PendingDeletes() const;
    std::size_t RememberedDeletions() const;

private:
    // One decoded object waiting for dispatch.
    struct ObjState {
        std::shared_ptr<cloud::Object> object;
        GroupId group = NoGroup;
        Gut::Guid owner;
        // Set once an atomic dispatch stored it, for its PostLink after the batch.
        bool linked = false;
    };
    // A deletion that came before its object.
    struct PendingDelete {
        Guid id;
        Os::TimeMs time;
        Os::TimeMs expiry;
    };
    // The times of expired deletions, and when each may go.
    struct DeletionTime {
        Os::TimeMs time;
        Os::TimeMs until;
    };

    // Drops the sent deletions older than SentDeletionMemoryMs; the caller
    // holds the table lock.
    void ForgetSentDeletions() GUT_REQUIRES(m_tableLock);
    // Takes a stored object out of the table and its group, and out of the
    // deleted map; the caller holds the table lock.
    void RemoveStored(std::shared_ptr<cloud::Object> const& object) GUT_REQUIRES(m_tableLock);
    // Data for an id the table does not hold that is no later than the id's
    // expired deletion; the caller holds the table lock.
    bool OlderThanDeletion(Guid const& id, Os::TimeMs time) const GUT_REQUIRES(m_tableLock);

    PartClient& m_client;
    ReliableMulticast& m_packets;
    Members const* m_members;
    // Fifth in the cloud's lock order (cloud.h), in Section order; the gate
    // below comes fourth.
    mutable Os::CriticalSection m_sections[SectionCount];
    // The table with its groups, member lists, deleted map, push queues,
    // pending deletions, recycled ids, owners and deletion memory.
    Os::CriticalSection& m_tableLock = m_sections[TableSection];
    Os::CriticalSection& m_incomingLock = m_sections[IncomingSection];
    Os::CriticalSection& m_factoryLock = m_sections[FactorySection];
    // Read by a dispatch that is not atomic, written by Exclusive.
    Os::RwLock m_gate;

    std::map<unsigned int, std::unique_ptr<details::Group>> m_groups GUT_GUARDED_BY(m_tableLock);
    std::map<Guid, std::shared_ptr<cloud::Object>> m_objects GUT_GUARDED_BY(m_tableLock);
    std::map<std::uint16_t, ObjectFactory*> m_objectFactories GUT_GUARDED_BY(m_factoryLock);
    std::set<Guid> m_recycledIds GUT_GUARDED_BY(m_tableLock);
    // The owning node of each owned object.
    std::map<Guid, Gut::Guid> m_owners GUT_GUARDED_BY(m_tableLock);
    std::map<Guid, cloud::Object*> m_deleted GUT_GUARDED_BY(m_tableLock);
    std::map<Guid, DeletionTime> m_deletionTimes GUT_GUARDED_BY(m_tableLock);
    std::deque<std::pair<Os::TimeMs, Guid>> m_deletionOrder GUT_GUARDED_BY(m_tableLock);
    std::vector<PendingDelete> m_pendingDeletes GUT_GUARDED_BY(m_tableLock);
    std::map<Guid, cloud::Object*> m_pushQueue GUT_GUARDED_BY(m_tableLock);
    std::map<GroupId, details::Group*> m_pushGroups GUT_GUARDED_BY(m_tableLock);
    // The next periodic push sends again the deletions this node sent, each
    // with when it went, for SentDeletionMemoryMs.
    bool m_pushDeletions GUT_GUARDED_BY(m_tableLock) = false;
    std::deque<std::pair<Os::TimeMs, packet::DeleteRecord>> m_sentDeletions GUT_GUARDED_BY(m_tableLock);
    // Its blocks go back to the heap once dispatch has taken the records: a
    // pool would keep a whole synchronisation's worth for the process's life.
    std::deque<ObjState> m_incoming GUT_GUARDED_BY(m_incomingLock);
    std::atomic<std::int32_t> m_objectCounter{0};
};

} // namespace cloud
