#include "playback/merrow/dmx/DmxOutputArtNet.h"

#include "playback/merrow/dmx/DmxArtNetManager.h"
#include "playback/merrow/engine_clock.h"

#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"

namespace pb::Dmx {

namespace {

std::unique_ptr<PhysicalEngine> MakeArtNetOutput(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer)
{
    return std::make_unique<OutputArtNet>(nodeId, id, buffer);
}

[[maybe_unused]] bool const g_artNetOutputRegistered = [] {
    SetOutputMaker(PhysicalDevice::DmxArtNetOutput, &MakeArtNetOutput);
    return true;
}();

} // namespace

OutputArtNet::OutputArtNet(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer)
    : PhysicalEngine(nodeId, id, buffer), m_lastRefreshSend(EngineLocalMs())
{
    ArtNetManager::Get().Start();
    PhysicalDevice::ArtNetId const artNet(id);
    m_address = artNet;
    m_transmitOnChange = artNet.IsTransmitOnChange();
    m_packet.SetPort(0);
    m_packet.SetUniverse(m_address.GetUniverseAddress());
}

OutputArtNet::~OutputArtNet()
{
    ArtNetManager& manager = ArtNetManager::Get();
    manager.Forget(&m_transmitting);
    manager.Stop();
}

bool OutputArtNet::IsRunning()
{
    return ArtNetManager::Get().IsRunning();
}

void OutputArtNet::Refresh()
{
    m_changed = m_packet.GetDmxDataLength() != ArtNet::ArtDmx::MaxSlots;
    if (m_changed) {
        m_packet.SetDmxDataLength(ArtNet::ArtDmx::MaxSlots);
        m_levels.Reset();
    }
    if (m_levels.Read(m_buffer, {m_packet.GetDmxData(), ArtNet::ArtDmx::MaxSlots}))
        m_changed = true;
}

void OutputArtNet::Transmit()
{
    if (!m_packet.GetDmxDataLength())
        return;
    if (m_transmitOnChange && !m_changed) {
        Os::TimeMs const now = EngineLocalMs();
        if (static_cast<std::uint32_t>(now - m_lastRefreshSend) < M_keepAlivePeriod)
            return;
        m_lastRefreshSend = now;
    }
    // Cleared again by the flush when the packet does not leave.
    m_transmitting = ArtNetManager::Get().Queue(m_packet, m_address.GetNodeAddress(), &m_transmitting);
    m_packet.IncrementSequence();
}

void OutputArtNet::StopTransmit()
{
    m_transmitting = false;
    m_packet.ClearDmxData();
    m_levels.Reset();
}

} // namespace pb::Dmx
