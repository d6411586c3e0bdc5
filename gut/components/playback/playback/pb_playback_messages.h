#pragma once

#include "playback/playback/pb_ids.h"

#include "cloud/cloud_factory.h"
#include "cloud/cloud_guid.h"
#include "cloud/cloud_object.h"
#include "system/os/ostime.h"

#include <cstddef>
#include <cstdint>

// The messages that change a playback's live state on every node. Fader and
// LED messages are the most frequent traffic: they go unreliably, carry their
// own network time so that a late duplicate is dropped on arrival, and, like
// the reference messages, come from pools of their own.
namespace pb {

// A reference of a holder (type and guid) added or removed. 15 bytes.
class AddRemoveRefMsg : public cloud::Message {
public:
    explicit AddRemoveRefMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgAddRemoveRef, owner) {}
    AddRemoveRefMsg(std::int32_t holderType, cloud::Guid const& holder, bool addRef)
        : cloud::Message(MsgAddRemoveRef, nullptr), type(holderType), guid(holder), add(addRef)
    {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    std::int32_t type = 0;
    cloud::Guid guid;
    bool add = false;
};

// A holder's count set outright. 18 bytes.
class SetRefCountMsg : public cloud::Message {
public:
    explicit SetRefCountMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgSetRefCount, owner) {}
    SetRefCountMsg(std::int32_t holderType, cloud::Guid const& holder, std::int32_t refCount)
        : cloud::Message(MsgSetRefCount, nullptr), type(holderType), guid(holder), count(refCount)
    {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    std::int32_t type = 0;
    cloud::Guid guid;
    std::int32_t count = 0;
};

// A fader position at a network time, from a source (a surface) and its
// master index. 23 bytes; unreliable.
class PlaybackSetFaderPosMsg : public cloud::Message {
public:
    explicit PlaybackSetFaderPosMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgPlaybackSetFaderPos, owner) {}

    cloud::Protocol Protocol() const override { return cloud::Unreliable; }
    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    cloud::Guid source;
    std::uint32_t position = 0;
    Os::TimeMs stamp;
    std::int32_t index = 0;
    bool flag = false;
};

// The kinds of a value message.
enum PlaybackValueKind : std::uint32_t {
    ValueSetFlash = 0,
    ValueAddFlash = 1,
    ValueSetSuppress = 2,
    ValueAddSuppress = 3,
    ValueSetAffectingStage = 4,
    ValueSetSolo = 5,
    ValueSetHeld = 6,
    ValueSetStyleIndex = 7,
};

// One value of a kind. 8 bytes.
class PlaybackSetValueMsg : public cloud::Message {
public:
    explicit PlaybackSetValueMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgPlaybackSetValue, owner) {}
    PlaybackSetValueMsg(std::uint32_t valueKind, std::int32_t newValue)
        : cloud::Message(MsgPlaybackSetValue, nullptr), kind(valueKind), value(newValue)
    {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    std::uint32_t kind = 0;
    std::int32_t value = 0;
};

// The unsigned form, which only the control library's classes handle.
class PlaybackSetUValueMsg : public cloud::Message {
public:
    explicit PlaybackSetUValueMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgPlaybackSetUValue, owner) {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    std::uint32_t kind = 0;
    std::uint32_t value = 0;
};

// The packed LED state at a network time. 8 bytes; unreliable.
class PlaybackSetLedStateMsg : public cloud::Message {
public:
    explicit PlaybackSetLedStateMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgPlaybackSetLedState, owner) {}

    cloud::Protocol Protocol() const override { return cloud::Unreliable; }
    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    std::uint32_t ledState = 0;
    Os::TimeMs stamp;
};

class PlaybackResetOnReleaseMsg : public cloud::Message {
public:
    explicit PlaybackResetOnReleaseMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgPlaybackResetOnRelease, owner)
    {}

    void Read(qor::istream&) override {}
    void Write(qor::ostream&) const override {}
};

} // namespace pb
