#pragma once

#include "playback/merrow/dmx/dmx_virtual_engine.h"

#include "system/net/artnet/artnet_packet.h"

#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>

namespace pb::Dmx {

// Art-Net input of one universe into its virtual engine's buffer, where
// the channels whose DMX source setting is 3 show it. The listener writes
// a received universe into a frame of its own and hands it over by an
// atomic exchange; the engine's Refresh takes the newest one into value
// byte 3 of the channels. No lock, no torn universe, the last packet wins.
class InputArtNet : public QObject, public PhysicalEngine {
    Q_OBJECT

public:
    static constexpr std::uint32_t InputSlot = 3;

    InputArtNet(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer);
    // Disconnected, and a delivery under way waited for, before it goes.
    ~InputArtNet() override;

    void Sync() override {}
    void Refresh() override;
    void Transmit() override {}
    void StopTransmit() override {}

    ArtNet::UniverseAddress const& Universe() const { return m_universe; }

public slots:
    void processDmx(ArtNet::ArtDmx const& dmx, ArtNet::NodeAddress const& node);

private:
    using Frame = std::array<std::uint8_t, Buffer::ChannelCount>;
    // The handed-over frame's index, with this bit while the engine has not taken it.
    static constexpr std::uint8_t Fresh = 0x4;

    ArtNet::UniverseAddress const m_universe;
    // One frame the listener writes, one handed over, one the engine reads.
    std::array<Frame, 3> m_frames{};
    std::atomic<std::uint8_t> m_handOver{1};
    std::uint8_t m_writing = 0;
    std::uint8_t m_reading = 2;
};

} // namespace pb::Dmx
