/*
 * Gives replicated objects their default behaviour: a constructor that resolves the group through
 * the owning cloud, a copy constructor for clones, hooks that do nothing until a derived class
 * overrides them, and a detector made on demand. CloneObject asks the object's factory for a copy
 * and puts it into the caller's pointer. CreatedMsg draws its memory from one pool shared by the
 * whole process.
 */
#include "cloud/cloud_object.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "cloud/cloud_handles.h"
#include "cloud/cloud_log.h"
#include "system/qorlib/memory_block.h"

namespace cloud {

char const* ProtocolName(Protocol protocol)
{
    switch (protocol) {
    case ReliableTCP:
        return "ReliableTCP";
    case ReliableUDP:
        return "ReliableUDP";
    case Unreliable:
        return "Unreliable";
    }
    return "Unknown";
}

// The group record is looked up under the object-table lock: objects are
// built on client and receiving threads while others change the group table.
Object::Object(Cloud* owner, GroupId groupId, std::uint16_t typeCode)
    : group(owner && groupId != NoGroup ? owner->Group(groupId) : HGroup()), cloud(owner), type(typeCode)
{}

// The enable_shared_from_this base copies no ownership, so the new instance belongs to no
// shared_ptr yet. m_inGroup stays false too, so removing the copy leaves the original's place in
// the member list alone.
Object::Object(Object const& other)
    : Serializable(other), std::enable_shared_from_this<Object>(other), guid(other.guid), group(other.group),
      cloud(other.cloud), factory(other.factory), time(other.time), type(other.type), copyOnWrite(other.copyOnWrite)
{}

TimeWarpDetector& Object::Detector()
{
    if (!m_detector)
        m_detector = std::make_unique<TimeWarpDetector>(*this);
    return *m_detector;
}

bool Object::HandleMessage(HMessage<Message> const&)
{
    return false;
}

void Object::PostLink(HConstObject<Object> const&) {}
void Object::PostDispatch(HConstObject<Object> const&) {}
void Object::NotifyPush(HConstObject<Object> const&) {}
void Object::PostPush(HConstObject<Object> const&) {}
void Object::Unlink(HConstObject<Object> const&) {}
void Object::Expire(HObject<Object> const&) {}
void Object::OnTimeWarped(Os::TimeMs const&) {}

StdMessageFactory<CreatedMsg> CreatedMsg::s_factory;

namespace {

// Its own pool, 8 messages a block, made on first use and kept for the process.
qor::ProtectedMemoryBlock& CreatedPool()
{
    static qor::ProtectedMemoryBlock& pool = *new qor::ProtectedMemoryBlock(sizeof(CreatedMsg), 8, false);
    return pool;
}

} // namespace

void* CreatedMsg::operator new(std::size_t size)
{
    Trap( size != sizeof(CreatedMsg) );
    return CreatedPool().New();
}

void CreatedMsg::operator delete(void* p)
{
    CreatedPool().Delete(p);
}

namespace details {

// On failure the caller's pointer still holds the original. On success the reset drops just this
// reference, and other holders keep the old instance.
bool CloneObject(std::shared_ptr<Object>& object)
{
    Object* copy = object->factory ? object->factory->Clone(*object) : nullptr;
    if (!copy) {
        OS_LOG(ActivityLogContext(), Os::Log::Critical, "Clone failed.");
        return false;
    }
    copy->flags &= ~Object::InTable;
    object.reset(copy);
    return true;
}

} // namespace details

} // namespace cloud
