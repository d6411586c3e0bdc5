#pragma once

#include "cloud/cloud_event.h"
#include "cloud/cloud_factory.h"
#include "cloud/cloud_guid.h"
#include "cloud/cloud_handles.h"
#include "cloud/cloud_locks.h"
#include "cloud/cloud_membership.h"
#include "cloud/cloud_messages.h"
#include "cloud/cloud_object.h"
#include "cloud/cloud_packetbatch.h"
#include "cloud/cloud_partclient.h"
#include "cloud/cloud_protocol.h"
#include "cloud/cloud_records.h"
#include "cloud/cloud_reliable.h"
#include "cloud/cloud_store.h"
#include "cloud/cloud_sync.h"
#include "cloud/cloud_wake.h"
#include "cloud/protocol/cloud_packet.h"
#include "cloud/protocol/cloud_transport.h"

#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "system/os/osrwlock.h"
#include "system/os/ossemaphore.h"
#include "system/os/osthread.h"
#include "system/os/ostime.h"
#include "system/qorlib/thread_safety.h"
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
// on every member node. A facade over its parts: the reliable layer
// (ReliableMulticast) with its batches (PacketBatch), the membership, the
// objects (ObjectStore), their synchronisation (Synchronisation), the
// cloud-wide locks (Locks) and the messages (Messages); the readers of a
// packet's records (RecordReaders) are filled by each part for its codes.
// The store, the messages and the synchronisation reach the cloud only as
// their PartClient.
//
// Every lock has one owner; a thread that holds several took them in this
// order, from the outermost:
//   1. s_cs, the thread styles, while a cloud joins or leaves its style;
//   2. ThreadStyle::lock, for a whole processing pass;
//   3. ReliableMulticast's packet lock, read while a received packet is in
//      hand (its records' readers run under it), written by its Stop;
//   4. the dispatch gates, the store's before the messages', read by a
//      dispatch, written by Stop and PostSync;
//   5. the store's sections in ObjectStore::Section order (LockAll takes
//      them all); synchronisation writes an answer of one object under the
//      table section;
//   6. the binding lock, read while event handlers run;
//   7. the leaves, each held while no other is taken: the membership's
//      node table, the locks' table, the messages' factory, queue and
//      send-time locks, and ReliableMulticast's lock over its tables and
//      the sends of kept packets, under which only
//   8. the transport's own send lock is taken.
class Cloud : private ReliableMulticast::Client, private PartClient {
public:
    class PacketBuilder;
    using PacketHeader = packet::Header;
    // The other member nodes, by guid: the attributes each last announced.
    using NodeTable = ZubNet::GuidToAttrsMap;
    using InAckPacket = ReliableMulticast::InAckPacket;
    using OutAckPacket = ReliableMulticast::OutAckPacket;

    using RecordHandler = RecordReaders::RecordHandler;

    static constexpr std::uint32_t KeepMs = ReliableMulticast::KeepMs;
    static constexpr std::uint32_t CounterMask = ReliableMulticast::CounterMask;
    static constexpr std::uint32_t UntrackedIdBit = ReliableMulticast::UntrackedIdBit;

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

    static constexpr unsigned int NoThreadStyle = 0xFFFFFFFF;
    static constexpr unsigned int PassPauseMs = ReliableMulticast::PassPauseMs;

    // One processing thread that every cloud of one style number shares.
    struct ThreadStyle {
        static unsigned int ThreadProc(void* style);

        // Held for a whole pass, and while the cloud list changes; second in
        // the lock order.
        Os::CriticalSection lock;
        std::unique_ptr<Os::Thread> thread;
        std::list<Cloud*> clouds GUT_GUARDED_BY(lock);
        std::atomic<bool> stop{false};
        PassWake wake;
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
    bool IsSynchronized() const override { return m_sync.IsSynchronized(); }
    bool IsReady() const override { return m_ready.load(); }

    // One processing pass; nothing unless synchronised and ready. What a
    // step throws ends the pass and is logged.
    void Process();
    // Ends the processing thread's pause: work has come in.
    void WakeThread();
    static void AddCloud(Cloud* cloud);
    static void RemoveCloud(Cloud* cloud);

    // The store's (see ObjectStore).
    std::vector<HObject<cloud::Object>> ObjectsInGroup(details::Group* group, unsigned short* types, int count) const;
    std::vector<HConstObject<cloud::Object>> ConstObjectsInGroup(details::Group* group, unsigned short* types,
                                                                 int count) const;
    std::shared_ptr<std::vector<std::shared_ptr<cloud::Object>> const>
    SharedObjectsInGroup(details::Group* group) const;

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
                   std::shared_ptr<Message> const& message) override;

    static void GenId(Guid& id, Gut::Guid const& node, unsigned int counter);
    // Made by this process's node, as the LAN framework names it.
    static bool IsIdLocal(Guid const& id);

    // The live object with the id, or an empty handle; an invalid id gives
    // one at once.
    HObject<cloud::Object> Object(Guid const& id);
    ObjectFactory* ObjFactoryForType(unsigned short type) const;
    MessageFactory* MsgFactoryForId(int id) const;

    HGroup Group(unsigned int id);

    Os::CriticalSection& ObjectTableLock() { return m_store.TableLock(); }

    // The delivery modes of Push and SendMsg (see PartClient).
    using PartClient::DefaultMode;
    using PartClient::DirectMode;
    using PartClient::Mode;
    using PartClient::NormalMode;
    // The store's (see ObjectStore).
    static constexpr std::uint32_t DeletedKeepMs = ObjectStore::DeletedKeepMs;
    static constexpr std::uint32_t DeletionMemoryMs = ObjectStore::DeletionMemoryMs;
    static constexpr std::uint32_t SentDeletionMemoryMs = ObjectStore::SentDeletionMemoryMs;
    using PartClient::PendingMs;

    using MsgDispatch = Messages::MsgDispatch;

    // Stores (or stores again) the object and sends it in the given mode;
    // a handle to the stored instance, empty when no id was left.
    HObject<cloud::Object> Push(cloud::Object* object, int mode = NormalMode, bool emitEvent = true,
                                bool owned = false);
    // Deletes here and, with send, on the other nodes.
    void Delete(cloud::Object* object, bool send = true, bool emitEvent = true);
    // Dispatches the objects and then the messages that came in.
    void ProcessIncoming();
    using PartClient::StampAfter;

    // Sends the message to the other nodes and, unless sendRemote, delivers
    // it here after the packet left.
    void SendMsg(std::shared_ptr<cloud::Message> const& message, Guid const* target, GroupId group,
                 int mode = NormalMode, bool sendRemote = false);
    // The synchronisation's (see Synchronisation). The first one joins the
    // cloud and, from a ready member, takes every object; blocking, it fails after five attempts with
    // ChangeState(40) and qor::reinit_now.
    void Sync(bool blocking);
    // Every object of one group, or one object, from a ready member.
    void Sync(GroupId group, bool blocking);
    void Sync(Guid const& id, bool blocking);
    // Run by Go: stores what the synchronisation brought, hands every object
    // to its PostDispatch, delivers the queued messages and sets ready.
    void PostSync();
    // The membership's (see Membership).
    NodeTable Nodes() const { return m_membership.Nodes(); }
    bool IsNodeValid(Gut::Guid const& node, Transport::Reply const* reply = nullptr) const
    {
        return m_membership.IsNodeValid(node, reply);
    }
    unsigned int NodeState(ZubNet::Node::Attributes const& attrs) const { return m_membership.NodeState(attrs); }

    // One packet as the transport hands it to the reliable layer: the
    // stream stands after the sender's guid.
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender);

    // Cloud-wide locks of a group or an object (see Locks): Unlock without
    // nodes releases at the lock nodes of now.
    static constexpr unsigned int NoLockTimeout = Locks::NoLockTimeout;
    using LockNodes = Locks::LockNodes;
    bool Lock(GroupId group, unsigned int timeoutMs);
    bool Lock(Guid const& id, unsigned int timeoutMs);
    bool Unlock(GroupId group);
    bool Unlock(Guid const& id);
    bool Unlock(GroupId group, LockNodes const& nodes);
    bool Unlock(Guid const& id, LockNodes const& nodes);
    // The members and this node.
    LockNodes GetLockNodes() const { return m_membership.GetLockNodes(); }
    // The store's sections (see ObjectStore::LockAll).
    void LockAll(bool lock);
    // Who holds the lock here; invalid when nobody does.
    Gut::Guid LockHolder(GroupId group) const;
    Gut::Guid LockHolder(Guid const& id) const;
    // The parts under the facade.
    ObjectStore& Store() { return m_store; }
    ObjectStore const& Store() const { return m_store; }
    Locks& NetLocks() { return m_locks; }
    Messages& Messaging() { return m_messages; }
    RecordReaders& Records() { return m_records; }

    std::uint16_t MessageType() const { return m_messageType; }
    unsigned int Index() const { return m_index; }
    Os::TimeMs Now() const override;
    Transport* GetTransport() const { return m_transport; }
    // The reliable multicast layer under the cloud, and the receiver of its
    // transport.
    ReliableMulticast& Packets() { return m_packets; }
    // The transport the framework form of Initialize made; null otherwise.
    LanTransport* GetLanTransport() const { return m_lan.get(); }
    Gut::Guid const& Self() const override;

private:
    friend class PacketBuilder;

    // The reliable layer's client: the records of a packet go to their
    // readers; work that came in wakes the processing thread (for the parts
    // too); a packet lost for good has its sender asked for its objects
    // again.
    void HandlePacket(Gut::Guid const& sender, PacketHeader const& header, Net::Stream& stream) override;
    void Wake() override { WakeThread(); }
    bool Lost(Gut::Guid const& source) override { return m_sync.RequestLost(source); }
    // The parts' client: the objects, groups and messages they make are this
    // cloud's.
    Cloud* Owner() override { return this; }
    // First in the lock order.
    static Os::CriticalSection s_cs;
    static std::map<unsigned int, ThreadStyle*> s_threads GUT_GUARDED_BY(s_cs);

    Transport* m_transport = nullptr;
    std::unique_ptr<LanTransport> m_lan;
    ReliableMulticast m_packets;
    Membership m_membership;
    Probe m_probe{*this};
    // The event bindings: written by binds, read by every event's delivery.
    Os::RwLock m_bindingLock;
    std::map<Guid, std::vector<EventHandler*>> m_objectBindings GUT_GUARDED_BY(m_bindingLock);
    std::map<unsigned int, std::vector<EventHandler*>> m_groupBindings GUT_GUARDED_BY(m_bindingLock);
    std::map<int, std::vector<EventHandler*>> m_messageBindings GUT_GUARDED_BY(m_bindingLock);
    RecordReaders m_records;
    Locks m_locks;
    ObjectStore m_store{*this, m_packets, &m_membership};
    Messages m_messages{*this, m_packets, &m_membership, m_store};
    Synchronisation m_sync{*this, m_store, m_membership, m_packets};

    unsigned int m_threadStyle = NoThreadStyle;
    // Read by the receiving threads' wake-ups while a start or stop sets it.
    std::atomic<ThreadStyle*> m_style{nullptr};

    std::uint16_t m_messageType = packet::BaseMessageType;
    unsigned int m_index = 0xFFFFFFFF;
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_ready{false};
};

// A packet batch of the cloud's reliable layer, to the cloud's members.
class Cloud::PacketBuilder : public PacketBatch {
public:
    explicit PacketBuilder(Cloud& owner) : PacketBatch(owner.m_packets, &owner.m_membership) {}
};

} // namespace cloud
