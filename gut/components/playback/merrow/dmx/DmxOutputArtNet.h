#pragma once

#include "playback/merrow/dmx/dmx_virtual_engine.h"

#include "system/net/artnet/artnet_packet.h"
#include "system/os/ostime.h"

#include <cstdint>

namespace pb::Dmx {

// One universe of a virtual engine sent as ArtDmx through the engine's
// Art-Net endpoint: always all 512 slots, every frame or, in change mode,
// when it changed and every 500 ms besides. A frame's packets leave
// together at the end of the manager's Transmit.
class OutputArtNet : public PhysicalEngine {
public:
    static constexpr std::uint32_t M_keepAlivePeriod = 500;

    OutputArtNet(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer);
    ~OutputArtNet() override;

    // Whether the endpoint's transceiver runs, for the node's status display.
    static bool IsRunning();

    void Sync() override {}
    void Refresh() override;
    void Transmit() override;
    void StopTransmit() override;

    ArtNet::ArtDmx const& Packet() const { return m_packet; }
    ArtNet::Address const& GetAddress() const { return m_address; }

private:
    ArtNet::Address m_address;
    ArtNet::ArtDmx m_packet;
    LevelReader m_levels;
    bool m_changed = true;
    bool m_transmitOnChange = false;
    Os::TimeMs m_lastRefreshSend;
};

} // namespace pb::Dmx
