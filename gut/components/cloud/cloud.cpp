#include "cloud/cloud.h"

#include "cloud/cloud_log.h"
#include "cloud/lan/cloud_lantransport.h"

#include "system/os/oslock.h"
#include "zubnet/framework/zubnet.h"

namespace cloud {

Cloud::Cloud() = default;

Cloud::~Cloud()
{
    Finalize();
}

void Cloud::Initialize(Transport& transport, unsigned int index, ObjectFactoryBindingVec const& objectBindings,
                       MessageFactoryBindingVec const& messageBindings, unsigned int threadStyle,
                       Gut::NodeType const* nodeTypes)
{
    Finalize();
    OS_LOG(ZubCloudLogContext(), Os::Log::Information, "Initializing...");
    m_transport = &transport;
    m_index = index;
    m_membership.Start(transport, index, nodeTypes, m_probe);
    {
        Os::Key hold(m_factoryLock);
        for (ObjectFactoryBinding const& binding : objectBindings)
            m_objectFactories[binding.type] = binding.factory;
    }
    m_messages.Start(messageBindings, m_records);
    m_messageType = static_cast<std::uint16_t>(packet::BaseMessageType + index);
    std::int32_t const seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(transport.Now()) << 4);
    m_objectCounter.store(seed);
    m_packets.Start(transport, m_messageType, *this, seed);
    m_threadStyle = threadStyle;
    m_style.store(nullptr);
    m_locks.Start(transport, m_messageType, m_membership, m_records);
    InstallRecordReaders();
    AddCloud(this);
    m_initialised.store(true);
}

void Cloud::Initialize(ZubNet::Framework& framework, unsigned int index, Gut::NodeType const* nodeTypes,
                       ObjectFactoryBindingVec const& objectBindings, MessageFactoryBindingVec const& messageBindings,
                       unsigned int threadStyle, ZubClock::Clock const* clock)
{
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
    m_packets.Stop();
    RemoveCloud(this);
    std::map<Guid, std::shared_ptr<cloud::Object>> objects;
    LockAll(true);
    m_membership.Clear();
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
    m_owners.clear();
    m_incoming.clear();
    m_locks.Clear();
    LockAll(false);
    // Outside the sections: an object's notifications may look the cloud up
    // from other threads.
    for (auto& [id, object] : objects) {
        if (!(object->flags & cloud::Object::Deleted))
            object->Unlink(HConstObject<cloud::Object>(std::shared_ptr<cloud::Object const>(object)));
        object->Expire(HObject<cloud::Object>(object));
    }
    objects.clear();
    {
        Os::WriteKey hold(m_bindingLock);
        m_objectBindings.clear();
        m_groupBindings.clear();
        m_messageBindings.clear();
    }
    {
        Os::Key hold(m_factoryLock);
        m_objectFactories.clear();
    }
    m_messages.Clear();
    m_synchronised.store(false);
    m_initialised.store(false);
}

void Cloud::GenId(Guid& id, Gut::Guid const& node, unsigned int counter)
{
    ReliableMulticast::GenId(id, node, counter);
}

bool Cloud::IsIdLocal(Guid const& id)
{
    Gut::Guid const& self = ZubNet::GetGuid();
    return id.Node() == self.GetDeviceId() &&
           (id.Serial() >> 20) == ((((self.GetNodeIndex() << 5) & 0xFFF) | (self.GetNodeType() & 0x1F)));
}

HObject<cloud::Object> Cloud::Object(Guid const& id)
{
    if (!id.IsValid())
        return {};
    Os::Key hold(m_objectTableLock);
    std::shared_ptr<cloud::Object> object = FindObject(id);
    if (!object || (object->flags & cloud::Object::Deleted))
        return {};
    return HObject<cloud::Object>(std::move(object));
}

std::shared_ptr<cloud::Object> Cloud::FindObject(Guid const& id) const
{
    auto const found = m_objects.find(id);
    return found == m_objects.end() ? nullptr : found->second;
}

ObjectFactory* Cloud::ObjFactoryForType(unsigned short type) const
{
    Os::Key hold(m_factoryLock);
    auto const found = m_objectFactories.find(type);
    return found == m_objectFactories.end() ? nullptr : found->second;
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

bool Cloud::AssignObjectId(cloud::Object& object)
{
    Os::Key hold(m_objectTableLock);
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
    Gut::Guid const& self = Self();
    for (std::uint32_t tries = 0; tries <= Cloud::CounterMask; ++tries) {
        Guid id;
        GenId(id, self, static_cast<unsigned int>(m_objectCounter.fetch_add(1) + 1));
        if (!m_objects.count(id)) {
            object.guid = id;
            return true;
        }
    }
    OS_LOG(ObjectLogContext(), Os::Log::Error, "AssignObjectId: Ran out of guid space");
    return false;
}

details::Group* Cloud::FindOrCreateGroup(unsigned int id)
{
    std::unique_ptr<details::Group>& group = m_groups[id];
    if (!group)
        group = std::make_unique<details::Group>(id);
    return group.get();
}

HGroup Cloud::Group(unsigned int id)
{
    Os::Key hold(m_objectTableLock);
    return HGroup(FindOrCreateGroup(id), this);
}

void Cloud::RecycleId(Guid const& id)
{
    Os::Key hold(m_objectTableLock);
    m_recycledIds.insert(id);
}

void Cloud::LockAll(bool lock)
{
    for (Os::CriticalSection& section : m_sections) {
        if (lock)
            section.Lock();
        else
            section.Unlock();
    }
}

Os::TimeMs Cloud::Now() const
{
    return m_transport ? m_transport->Now() : Os::TimeMs(0);
}

Gut::Guid const& Cloud::Self() const
{
    return m_transport ? m_transport->Self() : ZubNet::GetGuid();
}

} // namespace cloud
