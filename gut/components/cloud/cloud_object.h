#pragma once

#include "cloud/cloud_guid.h"
#include "cloud/cloud_protocol.h"
#include "cloud/time_warp_detector.h"

#include "system/os/oscriticalsection.h"
#include "system/os/ostime.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace qor {
class istream;
class ostream;
} // namespace qor

namespace cloud {

class Cloud;
class Object;
class Message;
class ObjectFactory;
template <class T>
class HObject;
template <class T>
class HConstObject;
template <class T>
class HMessage;
template <class T>
class StdMessageFactory;

using GroupId = std::uint32_t;
inline constexpr GroupId NoGroup = 0xFFFFFFFF;

namespace details {

// One group of a cloud: its objects in the order they entered the object
// table, and the latest version time of one that entered or left it.
struct Group {
    explicit Group(GroupId groupId) : id(groupId) {}

    Os::CriticalSection lock;
    std::list<std::shared_ptr<Object>> members;
    // The members not deleted, as last handed out whole; dropped, under the
    // store's table lock, by every change of the members or their deletion.
    std::shared_ptr<std::vector<std::shared_ptr<Object>> const> live;
    GroupId id;
    Os::TimeMs time;
    // Whether an object entered or left it yet: times compare on a circle,
    // so a new group's 0 is no earlier than every time.
    bool timed = false;
    bool netLocked = false;
};

} // namespace details

// A group record and its cloud; empty when an object has no group yet.
class HGroup {
public:
    HGroup() = default;
    HGroup(details::Group* group, Cloud* owner) : m_group(group), m_cloud(owner) {}

    GroupId Id() const { return m_group ? m_group->id : NoGroup; }
    details::Group* Record() const { return m_group; }
    Cloud* GetCloud() const { return m_cloud; }
    explicit operator bool() const { return m_group != nullptr; }
    // Releases the group's cloud-wide lock and then, once released, the
    // group's own critical section that the locker took with it.
    bool NetUnlock() const;

private:
    details::Group* m_group = nullptr;
    Cloud* m_cloud = nullptr;
};

// What objects and messages share: a default transport and their own payload.
class Serializable {
public:
    Serializable() = default;
    Serializable(Serializable const&) = default;
    Serializable& operator=(Serializable const&) = default;
    virtual ~Serializable() = default;

    virtual cloud::Protocol Protocol() const { return ReliableUDP; }
    // The payload after the record header.
    virtual void Read(qor::istream& stream) = 0;
    virtual void Write(qor::ostream& stream) const = 0;
};

// The base of every replicated object. A client class passes its cloud,
// group and type code to this constructor and sets nothing else here.
// Shares itself, so that the cloud can store an instance that a handle
// already owns (a private copy) without a second owner.
class Object : public Serializable, public std::enable_shared_from_this<Object> {
public:
    enum Flags : std::uint32_t {
        Deleted = 0x00000004,
        InTable = 0x00008000,
        Pushed = 0x00040000,
        Posted = 0x00080000,
        Received = 0x00100000,
        ReceivedDirect = 0x00200000,
        Owned = 0x00400000,
    };

    // NoGroup leaves the object without a group until it is dispatched.
    Object(Cloud* owner, GroupId group, std::uint16_t type);
    // Shares identity, group, cloud, factory, time, type and copy-on-write;
    // starts with no flags, no expiry time and a detector of its own.
    Object(Object const& other);
    Object& operator=(Object const&) = delete;
    ~Object() override = default;

    virtual bool HandleMessage(HMessage<Message> const& message);
    virtual void PostLink(HConstObject<Object> const& object);
    virtual void PostDispatch(HConstObject<Object> const& object);
    virtual void NotifyPush(HConstObject<Object> const& object);
    virtual void PostPush(HConstObject<Object> const& object);
    virtual void Unlink(HConstObject<Object> const& object);
    virtual void Expire(HObject<Object> const& object);
    virtual void OnTimeWarped(Os::TimeMs const& time);

    bool IsPosted() const { return (flags & Posted) != 0; }
    // Made at the first call: few objects listen for warps, and each
    // detector is a QObject with a private part on the heap.
    TimeWarpDetector& Detector();

    Guid guid;
    HGroup group;
    Cloud* cloud;
    ObjectFactory* factory = nullptr;
    Os::TimeMs time;
    Os::TimeMs ttd;
    std::uint16_t type;
    std::uint32_t flags = 0;
    bool copyOnWrite = false;

private:
    friend class Cloud;
    friend class ObjectStore;

    std::unique_ptr<TimeWarpDetector> m_detector;
    // Its place in its group's member list while the cloud stores it, so
    // that leaving the group costs no search.
    std::list<std::shared_ptr<Object>>::iterator m_member;
    bool m_inGroup = false;
};

// The base of every replicated message.
class Message : public Serializable {
public:
    // Bit 0: only the latest message of the type for one target is kept.
    enum StyleBits : int {
        LatestOnly = 1
    };

    Message(std::int32_t messageId, Cloud* owner) : id(messageId), cloud(owner) {}
    ~Message() override = default;

    virtual int Style() const { return 0; }

    std::int32_t id;
    Os::TimeMs time;
    Cloud* cloud;
};

// The cloud's own message, id 1, without a payload. Made often, so its
// instances come from a pool of their own.
class CreatedMsg : public Message {
public:
    static constexpr std::int32_t Id = 1;
    static StdMessageFactory<CreatedMsg> s_factory;

    explicit CreatedMsg(Cloud* owner = nullptr) : Message(Id, owner) {}

    void Read(qor::istream&) override {}
    void Write(qor::ostream&) const override {}

    static void* operator new(std::size_t size);
    static void operator delete(void* p);
};

} // namespace cloud
