#pragma once

#include "playback/playback/pb_ids.h"

#include "cloud/cloud_guid.h"
#include "cloud/cloud_object.h"
#include "system/comm/object/comm_types.h"

#include <cstddef>
#include <cstdint>

// The page's messages: a page change asked of the console's owner or
// announced by it, and a held-over playback to be looked at again.
namespace pb {

// 24 bytes: target, version, four flags of a byte each (any non-zero byte
// reads as true), the sender's two preferences and preferences object id.
class ChangePageMsg : public cloud::Message {
public:
    static constexpr unsigned int WireBytes = 24;

    explicit ChangePageMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgChangePage, owner) {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    std::uint32_t m_target = 0xFFFFFFFF;
    Comm::version_num m_version{0};
    // A request that only the owner build node carries out; else the
    // owner's announcement, replayed everywhere else.
    bool m_toOwner = false;
    bool m_notifyTracking = false;
    bool m_applyFader = false;
    bool m_settled = false;
    std::uint32_t m_templatePref = 0xFFFFFFFF;
    std::uint32_t m_holdPref = 0;
    std::uint32_t m_prefsId = 0xFFFFFFFF;
};

// 10 bytes: the playback's guid.
class PageCheckHeldoverMsg : public cloud::Message {
public:
    static constexpr unsigned int WireBytes = cloud::Guid::BinarySize;

    explicit PageCheckHeldoverMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgPageCheckHeldover, owner) {}
    explicit PageCheckHeldoverMsg(cloud::Guid const& playback)
        : cloud::Message(MsgPageCheckHeldover, nullptr), m_playback(playback)
    {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    cloud::Guid m_playback{Gut::DeviceId(), cloud::Guid::InvalidSerial};
};

} // namespace pb
