#pragma once

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_master_id.h"

#include "cloud/cloud_guid.h"
#include "cloud/cloud_object.h"

#include <cstddef>
#include <cstdint>
#include <utility>

// The messages that change a console on every node after its creation. The
// choice and selection messages are requests to the console's owner and
// its confirmations to every other node.
namespace pb {

// A surface attached to the console or detached from it. 11 bytes.
class AddRemoveSurfaceMsg : public cloud::Message {
public:
    explicit AddRemoveSurfaceMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgAddRemoveSurface, owner) {}
    AddRemoveSurfaceMsg(bool add, cloud::Guid const& surface)
        : cloud::Message(MsgAddRemoveSurface, nullptr), m_add(add), m_surfaceId(surface)
    {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    bool m_add = false;
    cloud::Guid m_surfaceId;
};

// A chosen master asked for (request) or decided by the owner. 5 bytes.
class ChooseMasterMsg : public cloud::Message {
public:
    explicit ChooseMasterMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgChooseMaster, owner) {}
    ChooseMasterMsg(MasterId masterId, bool request)
        : cloud::Message(MsgChooseMaster, nullptr), m_masterId(masterId), m_request(request)
    {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    MasterId m_masterId = 0;
    bool m_request = false;
};

// A selection asked for (request) or decided by the owner. 5 bytes and 4 a
// master, ascending.
class SelectedMastersMsg : public cloud::Message {
public:
    explicit SelectedMastersMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgSelectedMasters, owner) {}
    SelectedMastersMsg(MasterIdSet masters, bool request)
        : cloud::Message(MsgSelectedMasters, nullptr), m_masters(std::move(masters)), m_request(request)
    {}

    // A count that the bytes left cannot hold fails the stream and reads
    // no id.
    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    MasterIdSet m_masters;
    bool m_request = false;
};

class DeskLockMsg : public cloud::Message {
public:
    explicit DeskLockMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgDeskLock, owner) {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    bool m_locked = false;
};

// The grand-master blackout, which every console of a node hears.
class GmDboMsg : public cloud::Message {
public:
    explicit GmDboMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgGmDbo, owner) {}
    explicit GmDboMsg(bool on) : cloud::Message(MsgGmDbo, nullptr), m_on(on) {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    bool m_on = false;
};

class ThrusterModeMsg : public cloud::Message {
public:
    explicit ThrusterModeMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgThrusterMode, owner) {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    std::int32_t m_mode = 0;
};

} // namespace pb
