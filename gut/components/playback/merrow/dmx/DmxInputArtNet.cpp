/*
 * Brings one received Art-Net universe into the virtual engine's buffer through three frames that
 * change hands by index. processDmx runs on the listener thread and publishes a filled frame in
 * m_handOver; Refresh runs on the engine's side and swaps its old frame for it. The three indices
 * stay different from each other, so neither side touches the other's frame.
 */
#include "playback/merrow/dmx/DmxInputArtNet.h"

#include "playback/merrow/dmx/DmxArtNetManager.h"

#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "system/qorlib/globals.h"

#include <algorithm>
#include <cstring>

namespace pb::Dmx {

namespace {

std::unique_ptr<PhysicalEngine> MakeArtNetInput(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer)
{
    return std::make_unique<InputArtNet>(nodeId, id, buffer);
}

[[maybe_unused]] bool const g_artNetInputRegistered = [] {
    SetOutputMaker(PhysicalDevice::DmxArtNetInput, &MakeArtNetInput);
    return true;
}();

} // namespace

// The universe is set before connecting, because the direct connection may run processDmx on the
// listener thread at once.
InputArtNet::InputArtNet(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer)
    : PhysicalEngine(nodeId, id, buffer), m_universe(PhysicalDevice::ArtNetId(id).GetUniverseAddress())
{
    // The connection by signature, as the system's own check names it.
    // clang-format off
    Verify(connect( &ArtNetManager::Get( ), SIGNAL( dmxReceived( const ArtNet::ArtDmx &, const ArtNet::NodeAddress & ) ), this, SLOT( processDmx( const ArtNet::ArtDmx &, const ArtNet::NodeAddress & ) ), Qt::DirectConnection ));
    // clang-format on
    ArtNetManager::Get().Start();
}

InputArtNet::~InputArtNet()
{
    ArtNetManager& manager = ArtNetManager::Get();
    disconnect(&manager, nullptr, this, nullptr);
    // A delivery that found the connection before it went ends first.
    manager.WaitForDelivery();
    manager.Stop();
}

void InputArtNet::processDmx(ArtNet::ArtDmx const& dmx, ArtNet::NodeAddress const&)
{
    if (dmx.GetUniverse() != m_universe)
        return;
    Frame& frame = m_frames[m_writing];
    std::uint32_t const length = std::min<std::uint32_t>(dmx.GetDmxDataLength(), Buffer::ChannelCount);
    // The length field is only a claim: a packet stating 512 slots but holding 100 gives 100
    // copied bytes, and the rest become 0.
    std::uint32_t const held =
        dmx.GetSize() > ArtNet::ArtDmx::HeaderSize ? dmx.GetSize() - ArtNet::ArtDmx::HeaderSize : 0;
    // Slots past the packet read as 0, so a short packet zeroes the rest.
    std::uint32_t const n = std::min(length, held);
    std::memcpy(frame.data(), dmx.GetDmxData(), n);
    std::memset(frame.data() + n, 0, frame.size() - n);
    // The first packet stores 0 with Fresh, which is 4, and gets frame 1 back. If the engine has
    // not taken it, the second stores 5 and gets 4 back, masked to 0, so the stale frame is
    // overwritten. Release publishes the bytes; acquire waits for the engine's reads of the
    // returned frame.
    m_writing = m_handOver.exchange(static_cast<std::uint8_t>(m_writing | Fresh), std::memory_order_acq_rel) & 3;
}

void InputArtNet::Refresh()
{
    // Only a cheap look, as the exchange below does the ordering. Without a new packet the
    // channels keep their last values.
    if (!(m_handOver.load(std::memory_order_relaxed) & Fresh))
        return;
    // The index goes back without Fresh, so the next Refresh returns early until another packet
    // arrives.
    m_reading = m_handOver.exchange(m_reading, std::memory_order_acq_rel) & 3;
    Frame const& frame = m_frames[m_reading];
    m_buffer.Changed();
    for (std::uint32_t i = 0; i < Buffer::ChannelCount; ++i)
        m_buffer.m_channels[i].SetSlot(InputSlot, frame[i]);
}

} // namespace pb::Dmx
