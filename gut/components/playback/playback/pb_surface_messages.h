#pragma once

#include "playback/playback/pb_ids.h"

#include "cloud/cloud_guid.h"
#include "cloud/cloud_object.h"
#include "cloud/cloud_protocol.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/ostime.h"

#include <cstddef>
#include <cstdint>

// The messages that change a surface on every node after its creation.
namespace pb {

// One command to a surface: keys, fader moves and flies, motorised state,
// an LED resend. 11 bytes, 15 with a master index (command 4 on), 19 with a
// position (6, 7, 8 and 10).
class SurfaceMsg : public cloud::Message {
public:
    enum Command : std::uint8_t {
        GmUp = 0,
        GmDown = 1,
        Motorized = 2,
        NotMotorized = 3,
        ChooseUp = 4,
        ChooseDown = 5,
        FaderMove = 6,
        FaderMoveCheckOnly = 7,
        FaderMoveForced = 8,
        ResendLeds = 9,
        FlyFader = 10,
    };
    static constexpr std::uint32_t SurfaceWide = 0xFFFF;
    static constexpr std::uint32_t ReliableUdp = 1;
    static constexpr std::uint32_t Unreliable = 2;

    explicit SurfaceMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgSurface, owner) {}
    // A command made on this node, stamped now, with its protocol.
    SurfaceMsg(std::uint8_t command, std::uint32_t index, std::uint32_t position);

    cloud::Protocol Protocol() const override { return static_cast<cloud::Protocol>(protocol); }
    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    static bool HasIndex(std::uint8_t command) { return command >= ChooseUp; }
    static bool HasPosition(std::uint8_t command)
    {
        return (command >= FaderMove && command <= FaderMoveForced) || command == FlyFader;
    }

    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    std::uint8_t command = 0;
    Os::TimeMs time;
    std::uint32_t index = 0;
    std::uint32_t position = 0;
    Gut::DeviceId sender;
    std::uint32_t protocol = ReliableUdp;
};

// A virtual master asked for a playback, applied by every copy in the same
// order. 10 bytes.
class VSurfaceAddMasterMsg : public cloud::Message {
public:
    explicit VSurfaceAddMasterMsg(cloud::Cloud* owner = nullptr) : cloud::Message(MsgVSurfaceAddMaster, owner) {}
    explicit VSurfaceAddMasterMsg(cloud::Guid const& id) : cloud::Message(MsgVSurfaceAddMaster, nullptr), playback(id)
    {}

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    cloud::Guid playback = cloud::Guid::Invalid;
};

} // namespace pb
