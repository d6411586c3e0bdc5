#pragma once

#include "cloud/cloud_event.h"
#include "cloud/cloud_factory.h"
#include "cloud/cloud_guid.h"
#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"
#include "cloud/cloud_pool.h"
#include "cloud/cloud_protocol.h"
#include "cloud/protocol/cloud_packet.h"
#include "cloud/protocol/cloud_transport.h"

#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/os/osrwlock.h"
#include "system/os/ossemaphore.h"
#include "system/os/osthread.h"
#include "system/os/ostime.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/server/zubnet_server.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace Net {
class Stream;
}

namespace Os::Log {
class Context;
}

namespace qor {
class memory_stream;
}

namespace ZubClock {
class Clock;
}

namespace ZubNet {
class Framework;
}

namespace cloud {

class LanTransport;

// One replicated store: its objects and groups, the factories of its object
// and message types, and the packets and acknowledgements that keep it equal
// on every member node.
class Cloud : public ZubNet::Server::MessageHandler {
public:
    class PacketBuilder;
    using PacketHeader = packet::Header;
    // The other member nodes, by guid: the attributes each last announced.
    using NodeTable = ZubNet::GuidToAttrsMap;
    // A multicast stream kept for retransmission; its storage is pooled.
    class PooledStream;

    // A multicast packet this node received, or learnt of from another
    // node's acknowledgement.
    struct InAckPacket {
        // Gap: missing, known only from a break in the sender's packet ids, so
        // possibly never a ReliableUDP packet; its nacks are fewer until some
        // node's acknowledgement shows the packet was kept.
        enum Flags : std::uint32_t { Done = 0x00001, Missing = 0x10000, Received = 0x20000, Gap = 0x40000 };

        Guid id;
        Gut::Guid source;
        Os::TimeMs packetTime;
        Os::TimeMs deadline;
        std::uint32_t flags = 0;
        std::int32_t nackCount = 0;

        static void* operator new(std::size_t size);
        static void operator delete(void* p);
    };

    // A ReliableUDP packet this node sent and keeps for retransmission.
    struct OutAckPacket {
        PooledStream* stream = nullptr;
        Guid id;
        std::uint32_t timePosition = 0;
        Os::TimeMs first;
        Os::TimeMs sent;
        Os::TimeMs expiry;
        // Set by the first acknowledgement from any node: the packet reached
        // the cloud, and only negative acknowledgements send it again.
        bool acknowledged = false;
        // Transmissions without any acknowledgement, after the first.
        std::uint32_t resends = 0;
        // Acknowledgements of its own acknowledged packet this node sent while
        // it was the newest it kept, or because it opened a run.
        std::uint32_t announced = 0;
        // The first after a silence in which the receivers forgot this
        // node's ids: one that misses it has no break to go by, so it is
        // announced as the newest packet is.
        bool opensRun = false;

        static void* operator new(std::size_t size);
        static void operator delete(void* p);
    };

    // A reader of the records of one control code; it reads its record and
    // leaves the stream on the next.
    using RecordHandler =
        std::function<void(Gut::Guid const& sender, PacketHeader const& header, std::uint8_t control, Net::Stream&)>;

    static constexpr std::uint32_t AckDelayMs = 10;
    static constexpr std::uint32_t FirstNackMs = 10;
    static constexpr std::uint32_t NackIntervalMs = 20;
    static constexpr std::int32_t MaxNacks = 250;
    static constexpr std::uint32_t KeepMs = 5000;
    // An unacknowledged ReliableUDP packet goes again after 250 ms, then 500
    // ms, then every second: the last copy leaves 3,750 ms after the first,
    // while every receiver still holds the packet's record and drops it as a
    // duplicate.
    static constexpr std::uint32_t FirstResendMs = 250;
    static constexpr std::uint32_t MaxResendIntervalMs = 1000;
    static constexpr std::uint32_t MaxResends = 5;
    // A receiver that misses packets and every acknowledgement of them (a
    // burst its full receive buffer dropped) learns of them from the
    // sender's next datagram, whose id lies beyond the one it expected, and
    // asks for every id of the break up to the most a sender keeps: its
    // packets for KeepMs, at the busiest pushes a thousand a second. A
    // packet further behind the ids heard than that is no copy of a kept
    // one. A sender that starts its ids anew says so by its announcements.
    static constexpr std::uint32_t MaxGapIds = 8192;
    // Negative acknowledgements a node sends one sender in one
    // NackIntervalMs at most, the oldest missing packets first: a long break
    // is asked for, and sent again, at a pace that the receiver that just
    // fell behind can take, and asks of one sender delay none of the others.
    static constexpr std::uint32_t NacksPerInterval = 64;
    // A receiver forgets a sender's ids KeepMs after its last packet; a
    // packet sent this much sooner than that already counts as opening a
    // run, for the delays on the way and between the receiver's passes.
    static constexpr std::uint32_t RunMarginMs = 1000;
    static constexpr std::int32_t GapNacks = 16;
    // The counter bits of a packet or object id.
    static constexpr std::uint32_t CounterMask = 0xFFFFF;
    // Acknowledgements of every kind and TCP packets count on their own, in
    // the ids with this counter bit set, so that only the multicast packets
    // that carry records leave a break when lost: a TCP packet to another
    // node would show as one, and a lost nack asked for would make more
    // nacks without end.
    static constexpr std::uint32_t UntrackedIdBit = 0x80000;
    static constexpr std::uint32_t SequenceMask = 0x7FFFF;

    // The pause after a packet's resends-th transmission without an
    // acknowledgement before it goes again.
    static constexpr std::uint32_t ResendIntervalMs(std::uint32_t resends)
    {
        return resends >= 2 ? MaxResendIntervalMs : FirstResendMs << resends;
    }
    // When a sender falls silent there is no next datagram: while its newest
    // kept packet is acknowledged and nothing follows it, the sender names it
    // in an acknowledgement of its own (an ack-ack), which makes a receiver
    // that missed it ask for it. So is the packet that opens a run, which a
    // receiver that missed it cannot tell from the first it hears. These go
    // at the resends' times counted from the first transmission, 250 ms to
    // 3,750 ms, while every receiver still holds the packet's record and so
    // cannot take a copy for a new packet.
    static constexpr std::uint32_t AnnounceAtMs(std::uint32_t count)
    {
        return count == 0 ? ResendIntervalMs(0) : AnnounceAtMs(count - 1) + ResendIntervalMs(count);
    }

    // Keeps the node table from the LAN's node events, and drops or moves
    // what a member that leaves or changes its guid had here.
    class Probe : public ZubNet::Node::EventHandler {
    public:
        explicit Probe(Cloud& cloud) : m_cloud(cloud) {}
        void HandleEvent(unsigned int events, ZubNet::Node::Attributes const& oldAttrs,
                         ZubNet::Node::Attributes const& newAttrs) override;

    private:
        Cloud& m_cloud;
    };

    // The eight critical sections, in the order LockAll takes them.
    enum Section : unsigned int {
        ObjectTableSection,
        IncomingSection,
        AckSection,
        NodeSection,
        DispatchQueueSection,
        OutgoingSection,
        FactorySection,
        LockTableSection,
        SectionCount
    };

    static constexpr unsigned int NoThreadStyle = 0xFFFFFFFF;
    // The longest pause of a processing thread between passes.
    static constexpr unsigned int PassPauseMs = 40;

    // One processing thread that every cloud of one style number shares.
    struct ThreadStyle {
        static unsigned int ThreadProc(void* style);

        // Held for a whole pass, and while the cloud list changes.
        Os::CriticalSection lock;
        std::unique_ptr<Os::Thread> thread;
        std::list<Cloud*> clouds;
        std::atomic<bool> stop{false};
        Os::Semaphore wake;
    };

    Cloud();
    virtual ~Cloud();
    Cloud(Cloud const&) = delete;
    Cloud& operator=(Cloud const&) = delete;

    // Starts the cloud on a transport: a running cloud is finalised first;
    // the factory tables take the bindings (a later one for the same key
    // wins, id 1 is always CreatedMsg's); the message type becomes
    // 0xA100 + index and both counters are seeded with the network time
    // times 16. Clouds of one thread style share its processing thread.
    // Node types (program kinds, ended by 33) are those whose nodes can be
    // members; with none the cloud has no members. With some, the node
    // table is filled from the announced nodes, and 250 ms later "No
    // additional cloud nodes found" is logged when it is still empty.
    void Initialize(Transport& transport, unsigned int index, ObjectFactoryBindingVec const& objectBindings,
                    MessageFactoryBindingVec const& messageBindings, unsigned int threadStyle = NoThreadStyle,
                    Gut::NodeType const* nodeTypes = nullptr);
    // The cloud on the LAN framework, through a LAN transport of its own on
    // the cloud's group. Without a network clock, the local one.
    void Initialize(ZubNet::Framework& framework, unsigned int index, Gut::NodeType const* nodeTypes,
                    ObjectFactoryBindingVec const& objectBindings, MessageFactoryBindingVec const& messageBindings,
                    unsigned int threadStyle, ZubClock::Clock const* clock = nullptr);
    // Waits for packets in hand and for a pass of the processing thread,
    // then drops every object, group, binding, factory and acknowledgement
    // record. Nothing when not initialised; never on the processing thread.
    void Finalize();
    // Announces every object not announced yet (event 3), makes the cloud
    // ready and tells the other nodes.
    void Go();
    // Processing and dispatch stop until the next synchronisation.
    void Stop();
    bool IsInitialized() const { return m_initialised.load(); }
    bool IsSynchronized() const { return m_synchronised.load(); }
    bool IsReady() const { return m_ready.load(); }

    // One processing pass; nothing unless synchronised and ready. What a
    // step throws ends the pass and is logged.
    void Process();
    // Ends the processing thread's pause: work has come in.
    void WakeThread();
    static void AddCloud(Cloud* cloud);
    static void RemoveCloud(Cloud* cloud);

    bool IsAuthNeeded() const override { return true; }
    bool IsAuthProvider() const override { return false; }

    // The live objects of a group in member order, less those whose type is
    // among types[0 .. count - 1]; a negative count leaves out all.
    std::vector<HObject<cloud::Object>> ObjectsInGroup(details::Group* group, unsigned short* types, int count) const;
    std::vector<HConstObject<cloud::Object>> ConstObjectsInGroup(details::Group* group, unsigned short* types,
                                                                 int count) const;

    // A handler bound twice is called twice. Handlers run while the binding
    // lock is held for reading, so they neither bind nor unbind.
    void BindEvent(unsigned int group, EventHandler& handler);
    void BindEvent(Guid const& object, EventHandler& handler);
    void BindEvent(int messageTypeId, EventHandler& handler);
    // The first occurrence, from that one binding.
    void UnbindEvent(unsigned int group, EventHandler& handler);
    void UnbindEvent(Guid const& object, EventHandler& handler);
    // From the bindings by message type only.
    void UnbindEvent(EventHandler& handler);
    // To the handlers of the group (code | 8), then of the object, then of
    // the message type. With an object, its own group is the event's.
    void EmitEvent(int code, unsigned int group, std::shared_ptr<cloud::Object> const& object,
                   std::shared_ptr<Message> const& message);

    static void GenId(Guid& id, Gut::Guid const& node, unsigned int counter);
    // Made by this process's node, as the LAN framework names it.
    static bool IsIdLocal(Guid const& id);

    // The live object with the id, or an empty handle; an invalid id gives
    // one at once.
    HObject<cloud::Object> Object(Guid const& id);
    // The table entry, deleted or not; the caller holds the object-table lock.
    std::shared_ptr<cloud::Object> FindObject(Guid const& id) const;
    ObjectFactory* ObjFactoryForType(unsigned short type) const;
    MessageFactory* MsgFactoryForId(int id) const;

    // A new object's id: a recycled one, smallest first, else the next
    // counter value whose id no stored object holds. False, with an Error
    // line, when every id of this node is taken; the object keeps no id.
    bool AssignObjectId(cloud::Object& object);

    // The caller holds the object-table lock.
    details::Group* FindOrCreateGroup(unsigned int id);
    HGroup Group(unsigned int id);

    Os::CriticalSection& ObjectTableLock() { return m_objectTableLock; }
    // Puts an object in the table and its group's member list; the push and
    // the receipt of objects go through here.
    void Link(std::shared_ptr<cloud::Object> const& object);
    // Offered to AssignObjectId again; expiry fills it.
    void RecycleId(Guid const& id);

    // The delivery modes of Push and SendMsg: 0 counts as 1, and every value
    // but 2 as 1.
    enum Mode : int { DefaultMode = 0, NormalMode = 1, DirectMode = 2 };
    // Waits for a deleted object's last data before it leaves the table.
    static constexpr std::uint32_t DeletedKeepMs = 100;
    // Its time stays this much longer, so that data older than the deletion
    // is still refused: a lost update is resent without acknowledgement up
    // to 3,750 ms after its first copy, and a receiver that learns that late
    // of a packet it missed asks for it 250 times, 20 ms apart.
    static constexpr std::uint32_t DeletionMemoryMs = 8760;
    // How long a deletion waits for its object, and a message for its target.
    static constexpr std::uint32_t PendingMs = 10000;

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

    // Stores (or stores again) the object and sends it in the given mode;
    // a handle to the stored instance, empty when no id was left.
    HObject<cloud::Object> Push(cloud::Object* object, int mode = NormalMode, bool emitEvent = true,
                                bool owned = false);
    // The periodic push: the objects and groups that synchronisation
    // requests queued go to every node.
    void Push();
    // One object record, after its control byte; the object waits in the
    // incoming queue. Reading resumes right after its body in every case.
    void ProcessObjData(Gut::Guid const& sender, qor::istream& stream, std::uint32_t flags);
    // Stores the queued objects whose flags share a bit with mask; an atomic
    // dispatch holds the object-table lock throughout and announces nothing.
    void DispatchObjects(bool atomic, int mask);
    void ProcessPostObj(qor::istream& stream);
    // Deletes here and, with send, on the other nodes.
    void Delete(cloud::Object* object, bool send = true, bool emitEvent = true);
    // Locally, every object that the node owned.
    void DeleteOwned(Gut::Guid const& node);
    // The owner of every object that `from` owned becomes `to`.
    void ChangeOwner(Gut::Guid const& from, Gut::Guid const& to);
    void ProcessDeleteObj(Gut::Guid const& sender, qor::istream& stream);
    // Applies deletions whose objects came and removes deleted objects whose
    // data can no longer be on its way.
    void Expire();
    void ProcessIncoming();
    // The time of the next change of an object sent by this node: now, or
    // 1 ms after its last change when that lies later, so that two changes
    // within a millisecond both win on the other nodes.
    Os::TimeMs StampAfter(Os::TimeMs last, bool stamped) const;

    // Sends the message to the other nodes and, unless sendRemote, delivers
    // it here after the packet left.
    void SendMsg(std::shared_ptr<cloud::Message> const& message, Guid const* target, GroupId group,
                 int mode = NormalMode, bool sendRemote = false);
    MsgDispatch* CreateMsgDispatch(std::shared_ptr<cloud::Message> const& message, Guid const* target,
                                   GroupId group, Os::TimeMs time, std::uint32_t flags);
    // Takes the entry: queues it, or with deliverNow delivers it on this
    // thread (queued while its target is missing).
    void InsertDispatch(MsgDispatch* entry, bool deliverNow);
    // One message record after its control byte; reading resumes right
    // after its body.
    void ProcessMessage(std::uint8_t control, qor::istream& stream, std::uint32_t extra);
    void DispatchMessages(bool atomic, int mask);
    // A message record through a builder; protocol -1 takes the message's own.
    void EmitMessage(PacketBuilder& builder, int protocol, unsigned char control, MsgDispatch const& entry);
    // Entries queued for delivery, placeholders included.
    std::size_t QueuedMessages() const;

    // The first synchronisation: joins the cloud and, from a ready member,
    // takes every object; blocking, it fails after five attempts with
    // ChangeState(40) and qor::reinit_now.
    void Sync(bool blocking);
    // Every object of one group, or one object, from a ready member.
    void Sync(GroupId group, bool blocking);
    void Sync(Guid const& id, bool blocking);
    // Run by Go: stores what the synchronisation brought, hands every object
    // to its PostDispatch, delivers the queued messages and sets ready.
    void PostSync();
    void ProcessSyncAll(Gut::Guid const& sender, PacketHeader const& header, Net::Stream& stream);
    void ProcessSyncGroup(PacketHeader const& header, Net::Stream& stream);
    void ProcessSyncGroupMetrics(Gut::Guid const& sender, PacketHeader const& header, Net::Stream& stream);
    void ProcessSyncObj(Gut::Guid const& sender, PacketHeader const& header, Net::Stream& stream);
    void ProcessSyncObjMetrics(PacketHeader const& header, Net::Stream& stream);
    // A copy of the node table.
    NodeTable Nodes() const;
    // The members that `exclude` does not name, in place of `result`.
    void SubtractNodeSet(NodeTable const& exclude, NodeTable& result) const;
    // Announced, of this version and not offline; with a request's outcome,
    // not when that found the node's host unreachable.
    bool IsNodeValid(Gut::Guid const& node, Transport::Reply const* reply = nullptr) const;
    // The node's state in this cloud, as its attributes announce it: 0 none,
    // 1 joining, 2 ready (3 a member that serves no synchronisation).
    unsigned int NodeState(ZubNet::Node::Attributes const& attrs) const;

    // Live objects, deleted ones waiting for expiry, and the queues.
    std::size_t StoredObjects() const;
    std::size_t DeletedObjects() const;
    std::size_t IncomingObjects() const;
    std::size_t PendingDeletes() const;
    // Deleted objects gone from the table whose time is still kept.
    std::size_t RememberedDeletions() const;

    // An object record: the head, then the body, which `body` holds already
    // written (it is emptied for the caller's next object) or, when null,
    // the object writes here first.
    void EmitObject(qor::ostream& stream, cloud::Object& object, qor::memory_stream* body);
    // The same through a builder; protocol -1 takes the object's own.
    void EmitObject(PacketBuilder& builder, int protocol, unsigned char control, cloud::Object& object,
                    qor::memory_stream* scratch);

    // The packet receiver: the stream stands after the sender's guid.
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;
    void ProcessPacket(Gut::Guid const& sender, PacketHeader const& header, Net::Stream& stream);
    // Installs the reader of one control code (0 to 14).
    void SetRecordHandler(unsigned int code, RecordHandler handler);
    // The packet came in a datagram, or says it did.
    static bool ByDatagram(PacketHeader const& header, Net::Stream const& stream);

    void SendAck(InAckPacket const& record);
    void SendNack(InAckPacket const& record);
    void SendAckAck(Guid const& id);
    // The periodic step: expires out records, sends again what nobody
    // acknowledged, names the newest acknowledged packet while nothing
    // follows it, sends the due acknowledgements and negative ones, and
    // forgets the ids of senders silent for 5,000 ms.
    void AckAndNack();
    void ProcessAck(PacketHeader const& header, Net::Stream& stream);
    void ProcessNack(PacketHeader const& header);
    InAckPacket* AckIn(Guid const& id, bool create);
    OutAckPacket* AckOut(Guid const& id);
    // Acknowledgements and negative acknowledgements due; the processing
    // thread runs AckAndNack while any are.
    long DueAcks() const { return m_dueAcks.load(); }
    void IncAck();
    void DecAck();

    // Cloud-wide locks of a group or an object: granted by every lock node
    // (the members and this node) one after the other in guid order, and
    // released in the reverse order. A time-out of NoLockTimeout waits for
    // as long as it takes; any other is tested after each refusal.
    static constexpr unsigned int NoLockTimeout = 0xFFFFFFFF;
    using LockNodes = std::set<Gut::Guid>;
    // A group or object lock's key, its record codes and its log text.
    struct LockKey;
    bool Lock(GroupId group, unsigned int timeoutMs);
    bool Lock(Guid const& id, unsigned int timeoutMs);
    bool Unlock(GroupId group);
    bool Unlock(Guid const& id);
    bool Unlock(GroupId group, LockNodes const& nodes);
    bool Unlock(Guid const& id, LockNodes const& nodes);
    // This node's own table: granted unless another node holds the lock here.
    bool LockLocal(GroupId group, Gut::Guid const& node);
    bool LockLocal(Guid const& id, Gut::Guid const& node);
    // False, with the entry left, when another node holds the lock here.
    bool UnlockLocal(GroupId group, Gut::Guid const& node);
    bool UnlockLocal(Guid const& id, Gut::Guid const& node);
    // Granted, or the node is gone and counts as having granted.
    bool SendLockGroup(GroupId group, Gut::Guid const& node);
    bool SendLockObject(Guid const& id, Gut::Guid const& node);
    // Whether the request left.
    bool SendUnlockGroup(GroupId group, Gut::Guid const& node);
    bool SendUnlockObject(Guid const& id, Gut::Guid const& node);
    void ProcessLockGroup(Gut::Guid const& sender, Net::Stream& stream);
    void ProcessUnlockGroup(Gut::Guid const& sender, qor::istream& stream);
    void ProcessLockGroupRefresh(Gut::Guid const& sender, qor::istream& stream);
    void ProcessLockObject(Gut::Guid const& sender, Net::Stream& stream);
    void ProcessUnlockObject(Gut::Guid const& sender, qor::istream& stream);
    void ProcessLockObjectRefresh(Gut::Guid const& sender, qor::istream& stream);
    // The members and this node.
    LockNodes GetLockNodes() const;
    // A node left the cloud: the locks it held here go.
    void ReleaseLocks(Gut::Guid const& node);
    // A node's guid changed: the locks it held here stay with it.
    void ChangeLocks(Gut::Guid const& from, Gut::Guid const& to);
    // Takes (true) or releases (false) the eight critical sections, both in
    // ascending order; the caller holds none of them when it takes them.
    void LockAll(bool lock);
    // Who holds the lock here; invalid when nobody does.
    Gut::Guid LockHolder(GroupId group) const;
    Gut::Guid LockHolder(Guid const& id) const;

    std::uint16_t MessageType() const { return m_messageType; }
    unsigned int Index() const { return m_index; }
    Os::TimeMs Now() const;
    Transport* GetTransport() const { return m_transport; }
    // The transport the framework form of Initialize made; null otherwise.
    LanTransport* GetLanTransport() const { return m_lan.get(); }
    Gut::Guid const& Self() const;

private:
    // Map nodes come from pools, so that the acknowledgement tables reach the
    // heap only when a pool grows.
    using InTable = std::map<Guid, InAckPacket*, std::less<Guid>,
                             details::PoolAllocator<std::pair<Guid const, InAckPacket*>>>;
    using OutTable = std::map<Guid, OutAckPacket*, std::less<Guid>,
                              details::PoolAllocator<std::pair<Guid const, OutAckPacket*>>>;
    // Per sending node, named by the id bits above the counter: the counter
    // value its next multicast record packet should carry, and when it last
    // sent one.
    struct IdTrack {
        std::uint32_t next = 0;
        // The first this node heard of the run.
        std::uint32_t start = 0;
        Os::TimeMs seen;
    };
    using TrackTable =
        std::map<Guid, IdTrack, std::less<Guid>, details::PoolAllocator<std::pair<Guid const, IdTrack>>>;

    friend class PacketBuilder;

    bool LockAny(LockKey const& key, unsigned int timeoutMs);
    void UnlockAny(LockKey const& key, LockNodes const& nodes);
    bool LockLocalAny(LockKey const& key, Gut::Guid const& node);
    bool UnlockLocalAny(LockKey const& key, Gut::Guid const& node);
    bool SendLockAny(LockKey const& key, Gut::Guid const& node);
    bool SendUnlockAny(LockKey const& key, Gut::Guid const& node);
    // The request packet of one lock record, stamped now.
    void WriteLockRequest(ZubNet::TcpStream& stream, LockKey const& key, bool lock) const;
    void AnswerLock(LockKey const& key, Gut::Guid const& sender, Net::Stream& stream);
    // Installs the readers of the lock records.
    void InstallLockReaders();
    void ClearLocks();

    // From the multicast record packets' sequence, or the other one.
    Guid NewPacketId(bool tracked);
    // Registers a ReliableUDP packet before its first transmission.
    void RegisterOut(PooledStream* stream, Guid const& id, std::uint32_t timePosition, Os::TimeMs now);
    // Made by this cloud's node: its device id and the serial's node bits.
    bool IsOwnId(Guid const& id) const;
    // The receipt step of a multicast packet; false for a duplicate.
    bool Receipt(Gut::Guid const& sender, PacketHeader const& header, Os::TimeMs now);
    // Follows the sender's packet ids and marks the ids it skipped missing;
    // `recovered`: the packet was itself marked missing. Caller holds the
    // acknowledgement lock.
    void TrackIds(Gut::Guid const& sender, Guid const& id, bool recovered, Os::TimeMs now);
    // The node's cloud started anew, or left: the ids it sends next follow
    // none that came before.
    void ForgetIds(Gut::Guid const& node);
    // Counts a negative acknowledgement for the packet against its sender's
    // share of the interval; false when that is spent. Caller holds the
    // acknowledgement lock.
    bool TakeNack(Guid const& id);
    // A missing record of a packet from `source`, nacked from 10 ms on.
    void MarkMissing(Guid const& id, Gut::Guid const& source, std::uint32_t flags);
    // A packet missed before the first this node heard of its sender's run
    // leaves no break: the ids between the two are missing too.
    void MarkMissingBeforeStart(Guid const& id, Gut::Guid const& sender);
    // Stamps the send time and sends the kept bytes again.
    void Resend(OutAckPacket& record, Os::TimeMs now);
    void SendAckPacket(std::uint8_t flags, Guid const& id, Gut::Guid const& node);
    void RemoveIn(InTable::iterator position);
    void RemoveOut(OutTable::iterator position);
    void ClearTables();
    // The pause the acknowledgement records allow before the next pass.
    unsigned int NextPassMs() const { return m_nextPassMs.load(); }
    // Takes a stored object out of the table and its group, and out of the
    // deleted map; the caller holds the object-table lock.
    void RemoveStored(std::shared_ptr<cloud::Object> const& object);
    // Data for an id the table does not hold that is no later than the id's
    // expired deletion; the caller holds the object-table lock.
    bool OlderThanDeletion(Guid const& id, Os::TimeMs time) const;
    void InstallRecordReaders();
    // The reader of a request that is answered on the connection it came
    // by, or that only a connection of its own may carry. One that came by
    // datagram is read past and dropped, with the Error line "<kind> record
    // by datagram from <sender> dropped": its answer would overwrite the
    // datagram being read and leave on the UDP socket that every LAN service
    // reads, and the wait for the requester's acknowledgements would take
    // their datagrams.
    static RecordHandler RequestReader(char const* kind, Os::Log::Context const& context, RecordHandler process);
    // The round robin's start: a member drawn at random. The caller holds
    // the node-table lock.
    void PickRandomNode();
    // The next ready member from the round robin's position on, in guid
    // order, other than `previous`; the position moves past it.
    bool NextRRNode(Gut::Guid& out, Gut::Guid const* previous);
    // The node table from the announced nodes, at Initialize.
    void InitialFill();
    bool IsMemberType(Gut::Guid const& node) const;
    // One attempt of the first synchronisation; false when it failed. A
    // failure of the node moves `source` on to the next ready one, or
    // clears `more` when there is none.
    bool SyncAllFrom(Gut::Guid& source, unsigned int attempt, bool& more);
    // A blocking request: the packet header and one record, ready to send.
    void WriteRequest(Net::Stream& stream, std::uint8_t code);
    // Releases an entry: its message reference and its pool element.
    static void Release(MsgDispatch* entry);
    void DeliverMessage(MsgDispatch const& entry, HObject<cloud::Object> const& target);

    static Os::CriticalSection s_cs;
    static std::map<unsigned int, ThreadStyle*> s_threads;

    Transport* m_transport = nullptr;
    std::unique_ptr<LanTransport> m_lan;
    OutTable m_out;
    InTable m_in;
    TrackTable m_tracks;
    // The id of the ReliableUDP packet this node registered last, and when.
    Guid m_newestOut;
    Os::TimeMs m_newestOutTime;
    // The negative acknowledgements sent to each sender (named by the id
    // bits above the counter) since the start of the current NackIntervalMs.
    Os::TimeMs m_nackIntervalStart;
    std::vector<std::pair<Guid, std::uint32_t>> m_nacksInInterval;
    std::map<unsigned int, std::unique_ptr<details::Group>> m_groups;
    std::map<Guid, std::shared_ptr<cloud::Object>> m_objects;
    std::map<std::uint16_t, ObjectFactory*> m_objectFactories;
    std::map<std::int32_t, MessageFactory*> m_messageFactories;
    std::set<Guid> m_recycledIds;
    // The owning node of each owned object.
    std::map<Guid, Gut::Guid> m_owners;
    std::map<Guid, cloud::Object*> m_deleted;
    // The times of expired deletions, and when each may go, in that order.
    struct DeletionTime {
        Os::TimeMs time;
        Os::TimeMs until;
    };
    std::map<Guid, DeletionTime> m_deletionTimes;
    std::deque<std::pair<Os::TimeMs, Guid>> m_deletionOrder;
    std::vector<PendingDelete> m_pendingDeletes;
    std::map<Guid, cloud::Object*> m_pushQueue;
    std::map<GroupId, details::Group*> m_pushGroups;
    // Its blocks go back to the heap once dispatch has taken the records: a
    // pool would keep a whole synchronisation's worth for the process's life.
    std::deque<ObjState> m_incoming;
    // By message type id, ascending; each list in arrival order.
    std::map<std::int32_t, std::list<MsgDispatch*>> m_dispatchQueue;
    // The last time this node stamped on a latest-only message of each type,
    // target and group.
    std::map<std::tuple<std::int32_t, Guid, GroupId>, Os::TimeMs> m_sentMessageTimes;
    std::vector<Gut::NodeType> m_nodeTypes;
    NodeTable m_nodes;
    // Where the next choice of a synchronisation source starts; the end
    // when the table is empty.
    NodeTable::const_iterator m_rrPosition = m_nodes.end();
    Probe m_probe{*this};
    std::map<Guid, std::vector<EventHandler*>> m_objectBindings;
    std::map<unsigned int, std::vector<EventHandler*>> m_groupBindings;
    std::map<int, std::vector<EventHandler*>> m_messageBindings;
    RecordHandler m_recordHandlers[packet::CodeMask];
    // Who holds each lock at this node, under the lock-table lock.
    std::map<GroupId, Gut::Guid> m_groupLocks;
    std::map<Guid, Gut::Guid> m_objectLocks;

    Os::CriticalSection m_sections[SectionCount];
    // The object table with its groups, member lists, deleted map, push
    // queues, pending deletions, recycled ids and owners.
    Os::CriticalSection& m_objectTableLock = m_sections[ObjectTableSection];
    Os::CriticalSection& m_incomingLock = m_sections[IncomingSection];
    // The out and in tables and the senders' id tracks.
    Os::CriticalSection& m_ackLock = m_sections[AckSection];
    // The node types, the node table and the round robin's position.
    Os::CriticalSection& m_nodeLock = m_sections[NodeSection];
    Os::CriticalSection& m_dispatchQueueLock = m_sections[DispatchQueueSection];
    // The times stamped on the latest-only messages sent.
    Os::CriticalSection& m_sentMessageLock = m_sections[OutgoingSection];
    Os::CriticalSection& m_factoryLock = m_sections[FactorySection];
    Os::CriticalSection& m_lockTableLock = m_sections[LockTableSection];
    Os::RwLock m_bindingLock;
    Os::RwLock m_objectDispatchLock;
    Os::RwLock m_messageDispatchLock;
    Os::RwLock m_packetLock;

    unsigned int m_threadStyle = NoThreadStyle;
    // Read by the receiving threads' wake-ups while a start or stop sets it.
    std::atomic<ThreadStyle*> m_style{nullptr};
    std::atomic<unsigned int> m_nextPassMs{PassPauseMs};

    std::atomic<std::int32_t> m_objectCounter{0};
    std::atomic<std::int32_t> m_packetCounter{0};
    std::atomic<std::int32_t> m_untrackedCounter{0};
    std::atomic<long> m_dueAcks{0};
    std::uint16_t m_messageType = packet::BaseMessageType;
    unsigned int m_index = 0xFFFFFFFF;
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_synchronised{false};
    std::atomic<bool> m_ready{false};
};

// Batches records into packets by protocol, control value and destination:
// a datagram holds at most 1,472 bytes, a TCP packet grows without limit.
// One per sending operation, on one thread.
class Cloud::PacketBuilder {
public:
    explicit PacketBuilder(Cloud& owner);
    ~PacketBuilder();
    PacketBuilder(PacketBuilder const&) = delete;
    PacketBuilder& operator=(PacketBuilder const&) = delete;

    // The stream for one record of `size` bytes, or -1 for a record of any
    // size, which always opens a packet of its own. A record too large for a
    // datagram goes by TCP.
    qor::ostream& Pkt(cloud::Protocol protocol, unsigned char control, Gut::Guid const* to,
                      std::vector<Gut::Guid> const* toList, int size);
    // Sends the open packet, if any.
    void Flush();

    // Overwrites the send time at `position` of the stream's output.
    static void Timestamp(Net::Stream& stream, Os::TimeMs time, int position);

private:
    // With reportTimeout, a reply that does not come is logged.
    void SendTcp(Gut::Guid const& node, bool reportTimeout);

    std::uint32_t m_timePosition = 0;
    cloud::Protocol m_protocol = ReliableTCP;
    unsigned char m_control = 0;
    int m_count = 0;
    Net::Stream* m_open = nullptr;
    PooledStream* m_pooled = nullptr;
    ZubNet::TcpStream m_tcp;
    ZubNet::UdpStream m_udp;
    Gut::Guid m_to;
    std::vector<Gut::Guid> m_toList;
    Guid m_id;
    Cloud& m_cloud;
};

class Cloud::PooledStream : public ZubNet::UdpStream {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* p);
};

} // namespace cloud
