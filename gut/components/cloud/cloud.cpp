/*
 * Starts and stops one cloud and passes its public calls on to the parts that do the work: the
 * store, the messages, the synchronisation and the packet layer. Initialize gives the parts the
 * transport and the shared record readers, then adds the cloud to the processing list. Finalize
 * undoes this, quieting packets and processing before it empties the tables they use. A LAN cloud
 * takes packets only from Sync(bool) on, so that call has to follow Initialize.
 */
#include "cloud/cloud.h"

#include "cloud/cloud_log.h"
#include "cloud/lan/cloud_lantransport.h"

#include "system/os/oslock.h"
#include "zubnet/framework/zubnet.h"

namespace cloud {

Cloud::Cloud() = default;

Cloud::~Cloud()
{
    // Runs in the destructor's body, while the members still live and virtual calls from the parts
    // still reach this class.
    Finalize();
}

void Cloud::Initialize(Transport& transport, unsigned int index, ObjectFactoryBindingVec const& objectBindings,
                       MessageFactoryBindingVec const& messageBindings, unsigned int threadStyle,
                       Gut::NodeType const* nodeTypes)
{
    Finalize();
    OS_LOG(ZubCloudLogContext(), Os::Log::Information, "Initializing...");
    // Only the pointer is kept, so the transport must outlive the running cloud: Finalize still
    // calls it.
    m_transport = &transport;
    m_index = index;
    m_membership.Start(transport, index, nodeTypes, m_probe);
    m_messages.Start(messageBindings, m_records);
    m_messageType = static_cast<std::uint16_t>(packet::BaseMessageType + index);
    // Shifted as unsigned, so the time's high bits drop out instead of overflowing: stamp 1000
    // gives 16000, stamp 0x10000001 gives 0x10.
    std::int32_t const seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(transport.Time().Stamp()) << 4);
    m_store.Start(objectBindings, seed, m_records);
    m_packets.Start(transport, m_messageType, *this, seed);
    m_threadStyle = threadStyle;
    m_style.store(nullptr);
    m_locks.Start(transport, m_messageType, m_membership, m_records);
    m_sync.Start(m_records);
    AddCloud(this);
    m_initialised.store(true);
}

void Cloud::Initialize(ZubNet::Framework& framework, unsigned int index, Gut::NodeType const* nodeTypes,
                       ObjectFactoryBindingVec const& objectBindings, MessageFactoryBindingVec const& messageBindings,
                       unsigned int threadStyle, ZubClock::Clock const* clock)
{
    // Must come before m_lan is replaced, since the assignment destroys the transport a running
    // cloud still uses. The Finalize inside the other Initialize then finds m_initialised false
    // and returns at once.
    Finalize();
    m_lan = std::make_unique<LanTransport>(framework, index, clock);
    Initialize(*m_lan, index, objectBindings, messageBindings, threadStyle, nodeTypes);
}

void Cloud::Finalize()
{
    if (!m_initialised.load())
        return;
    OS_LOG(ActivityLogContext(), Os::Log::Debug, "Finalizing");
    // Before the reliable layer stops: leaving waits for a packet being
    // handled, which the stop waits for.
    if (m_transport) {
        m_transport->Announce(0);
        // Once it returns no node event is being handled.
        if (m_membership.HasMemberTypes())
            m_transport->Unregister(m_probe);
        m_transport->Leave();
    }
    // Packets stop first, then the processing passes; only after both may the tables below be
    // emptied.
    m_packets.Stop();
    RemoveCloud(this);
    m_membership.Clear();
    m_store.Clear();
    m_locks.Clear();
    {
        // Handlers run under this lock held for reading, so taking it for writing waits until
        // those running have returned.
        Os::WriteKey hold(m_bindingLock);
        m_objectBindings.clear();
        m_groupBindings.clear();
        m_messageBindings.clear();
    }
    m_messages.Clear();
    m_sync.Reset();
    m_initialised.store(false);
}

void Cloud::GenId(Guid& id, Gut::Guid const& node, unsigned int counter)
{
    ReliableMulticast::GenId(id, node, counter);
}

// The serial's bits above the 20-bit counter name the node: seven bits of node index over five of
// node type. Index 3 and type 2 give (3 << 5) | 2 = 98, so an id matches when its device id is
// this one and its serial shifted right by 20 is 98.
bool Cloud::IsIdLocal(Guid const& id)
{
    Gut::Guid const& self = ZubNet::GetGuid();
    return id.Node() == self.GetDeviceId() &&
           (id.Serial() >> 20) == ((((self.GetNodeIndex() << 5) & 0xFFF) | (self.GetNodeType() & 0x1F)));
}

HObject<cloud::Object> Cloud::Object(Guid const& id)
{
    return m_store.Object(id);
}

ObjectFactory* Cloud::ObjFactoryForType(unsigned short type) const
{
    return m_store.ObjFactoryForType(type);
}

MessageFactory* Cloud::MsgFactoryForId(int id) const
{
    return m_messages.MsgFactoryForId(id);
}

void Cloud::SendMsg(std::shared_ptr<cloud::Message> const& message, Guid const* target, GroupId group, int mode,
                    bool sendRemote)
{
    m_messages.SendMsg(message, target, group, mode, sendRemote);
}

HGroup Cloud::Group(unsigned int id)
{
    return m_store.Group(id);
}

std::vector<HObject<cloud::Object>> Cloud::ObjectsInGroup(details::Group* group, unsigned short* types, int count) const
{
    return m_store.ObjectsInGroup(group, types, count);
}

std::vector<HConstObject<cloud::Object>> Cloud::ConstObjectsInGroup(details::Group* group, unsigned short* types,
                                                                    int count) const
{
    return m_store.ConstObjectsInGroup(group, types, count);
}

std::shared_ptr<std::vector<std::shared_ptr<cloud::Object>> const>
Cloud::SharedObjectsInGroup(details::Group* group) const
{
    return m_store.SharedObjectsInGroup(group);
}

HObject<cloud::Object> Cloud::Push(cloud::Object* object, int mode, bool emitEvent, bool owned)
{
    return m_store.Push(object, mode, emitEvent, owned);
}

void Cloud::Delete(cloud::Object* object, bool send, bool emitEvent)
{
    m_store.Delete(object, send, emitEvent);
}

void Cloud::Sync(bool blocking)
{
    // Joins the group and takes the cloud's packets from here on.
    if (m_lan && !m_lan->Attach(*this))
        OS_LOG(SyncLogContext(), Os::Log::Error, "Cannot join the cloud's group");
    // A failed join is only logged; the announcement and the request still go out.
    if (m_transport)
        m_transport->Announce(1);
    m_sync.RequestAll(blocking);
}

void Cloud::Sync(GroupId group, bool blocking)
{
    m_sync.RequestGroup(group, blocking);
}

void Cloud::Sync(Guid const& id, bool blocking)
{
    m_sync.RequestObject(id, blocking);
}

void Cloud::LockAll(bool lock)
{
    m_store.LockAll(lock);
}

Os::TimeMs Cloud::Now() const
{
    return m_transport ? m_transport->Time().Stamp() : Os::TimeMs(0);
}

Gut::Guid const& Cloud::Self() const
{
    return m_transport ? m_transport->Self() : ZubNet::GetGuid();
}

} // namespace cloud
