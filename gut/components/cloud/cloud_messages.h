#pragma once

#include "cloud/cloud_factory.h"
#include "cloud/cloud_guid.h"
#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"
#include "cloud/cloud_partclient.h"
#include "cloud/cloud_records.h"

#include "system/os/oscriticalsection.h"
#include "system/os/osrwlock.h"
#include "system/os/ostime.h"
#include "system/qorlib/pool_allocator.h"
#include "system/qorlib/thread_safety.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <tuple>

namespace qor {
class istream;
}

namespace cloud {

class Members;
class ObjectStore;
class PacketBatch;
class ReliableMulticast;

// The messages of one cloud: their factories, the sending with the times of
// latest-only messages, and the queue of what waits for delivery here, in
// type order and arrival order, until its target object is there in the
// store. It reads the message records and sends through the cloud's
// reliable layer to its members; delivery goes to the target and, through
// the client, to the event bindings.
class Messages {
public:
    // One message on its way to delivery, on the sender and on every
    // receiver. Its low byte is the message record's control byte.
    struct MsgDispatch {
        enum Flags : std::uint32_t {
            Code = 0x07,
            HasTarget = 0x10,
            HasGroup = 0x20,
            LatestOnly = 0x40,
            // Delivered: the entry only keeps the newest time of its key.
            Placeholder = 0x20000,
            ReceivedNormal = 0x100000,
            ReceivedDirect = 0x200000,
        };

        std::shared_ptr<cloud::Message> message;
        std::uint32_t flags = 0;
        std::int32_t typeId = 0;
        GroupId group = NoGroup;
        Guid target;
        Os::TimeMs time;
        Os::TimeMs expiry;

        // Latest-only entries replace each other only with the same target
        // and group.
        bool SameKey(MsgDispatch const& other) const;

        static void* operator new(std::size_t size);
        static void operator delete(void* p);
    };

    Messages(PartClient& client, ReliableMulticast& packets, Members const* members, ObjectStore& store)
        : m_client(client), m_packets(packets), m_members(members), m_store(store)
    {}
    ~Messages();
    Messages(Messages const&) = delete;
    Messages& operator=(Messages const&) = delete;

    // The factories (a later binding of an id wins; id 1 is always
    // CreatedMsg's), and the reader of message records into `readers`.
    void Start(MessageFactoryBindingVec const& bindings, RecordReaders& readers);
    // Drops every queued entry, the times sent and the factories.
    void Clear();
    MessageFactory* MsgFactoryForId(int id) const;

    // Sends the message to the other nodes and, unless sendRemote, delivers
    // it here after the packet left.
    void SendMsg(std::shared_ptr<cloud::Message> const& message, Guid const* target, GroupId group, int mode,
                 bool sendRemote);
    MsgDispatch* CreateMsgDispatch(std::shared_ptr<cloud::Message> const& message, Guid const* target, GroupId group,
                                   Os::TimeMs time, std::uint32_t flags);
    // Takes the entry: queues it, or with deliverNow delivers it on this
    // thread (queued while its target is missing).
    void InsertDispatch(MsgDispatch* entry, bool deliverNow);
    // One message record after its control byte; reading resumes right
    // after its body.
    void ProcessMessage(std::uint8_t control, qor::istream& stream, std::uint32_t extra);
    // Delivers the queued entries whose flags share a bit with mask; one
    // that is not atomic does nothing unless the cloud is synchronised and
    // ready.
    void DispatchMessages(bool atomic, int mask);
    // A message record through a batch; protocol -1 takes the message's own.
    void EmitMessage(PacketBatch& batch, int protocol, unsigned char control, MsgDispatch const& entry);
    // Entries queued for delivery, placeholders included.
    std::size_t QueuedMessages() const;
    // Runs `step` while no dispatch that is not atomic runs, and none
    // starts: the cloud's start and stop of dispatch.
    void Exclusive(std::function<void()> const& step);

private:
    // Releases an entry: its message reference and its pool element.
    static void Release(MsgDispatch* entry);
    void DeliverMessage(MsgDispatch const& entry, HObject<cloud::Object> const& target);

    PartClient& m_client;
    ReliableMulticast& m_packets;
    Members const* m_members;
    ObjectStore& m_store;
    // The factory, queue and send-time locks are leaves of the cloud's lock
    // order (7, at cloud.h); the gate comes fourth, after the store's.
    mutable Os::CriticalSection m_factoryLock;
    std::map<std::int32_t, MessageFactory*> m_messageFactories GUT_GUARDED_BY(m_factoryLock);
    // By message type id, ascending; each list in arrival order, its nodes
    // from a pool: a message received and delivered allocates nothing.
    using DispatchList = std::list<MsgDispatch*, qor::PoolAllocator<MsgDispatch*>>;
    mutable Os::CriticalSection m_dispatchQueueLock;
    std::map<std::int32_t, DispatchList> m_dispatchQueue GUT_GUARDED_BY(m_dispatchQueueLock);
    // The last time this node stamped on a latest-only message of each type,
    // target and group.
    Os::CriticalSection m_sentMessageLock;
    std::map<std::tuple<std::int32_t, Guid, GroupId>, Os::TimeMs> m_sentMessageTimes GUT_GUARDED_BY(m_sentMessageLock);
    // Read by a dispatch that is not atomic, written by Exclusive.
    Os::RwLock m_gate;
};

} // namespace cloud
