#include "playback/merrow/dmx/DmxOutputVisualizer.h"

#include "playback/merrow/dmx/DmxArtNetManager.h"
#include "playback/merrow/engine_clock.h"

#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "system/qorlib/text.h"

#include <atomic>
#include <cstring>

namespace pb::Dmx {

namespace {

std::unique_ptr<PhysicalEngine> MakeVisualizerOutput(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer)
{
    return std::make_unique<OutputVisualizer>(nodeId, id, buffer);
}

[[maybe_unused]] bool const g_visualizerRegistered = [] {
    SetOutputMaker(PhysicalDevice::DmxVisualizer, &MakeVisualizerOutput);
    return true;
}();

std::atomic<unsigned char const (*)[OutputVisualizer::KeyEntrySize]> g_keys{BlowfishKeyList};
std::atomic<std::size_t> g_keyCount{sizeof BlowfishKeyList / sizeof BlowfishKeyList[0]};

} // namespace

Os::Log::Context const& VisualizerOutputLogContext()
{
    static Os::Log::Context const context("OutputVisualizer", OutputLogContext(), Os::Log::All);
    return context;
}

OutputVisualizer::KeyTable OutputVisualizer::UseKeyTable(KeyTable table)
{
    KeyTable const previous{g_keys.load(), g_keyCount.load()};
    g_keyCount.store(0);
    g_keys.store(table.entries);
    g_keyCount.store(table.count);
    return previous;
}

OutputVisualizer::OutputVisualizer(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer)
    : PhysicalEngine(nodeId, id, buffer), m_lastRefreshSend(EngineLocalMs())
{
    PhysicalDevice::VisualizerNetId const visualizer(id);
    m_address = visualizer;
    m_packet.SetPort(0);
    m_packet.SetUniverse(m_address.GetUniverseAddress());
    m_transmitOnChange = visualizer.IsTransmitOnChange();
    m_manufacturerId = visualizer.GetManufacturerId();
    m_encodeOut = Blowfish_Data{static_cast<std::int32_t>(CipherBytes), m_cipherText};

    // Makers past the table's end, or an entry longer than its room, have
    // no key: the output refuses to start rather than read past the table.
    // The key itself is never logged.
    unsigned char const(*const keys)[KeyEntrySize] = g_keys.load();
    std::size_t const count = g_keyCount.load();
    unsigned char const* entry = m_manufacturerId < count ? keys[m_manufacturerId] : nullptr;
    bool keyed = entry && entry[0] >= 1 && entry[0] <= MaxKeyLength;
    if (keyed)
        keyed = m_manufacturerId == WygManufacturer ? Blowfish_InitWyg(&m_cipher, entry)
                                                    : Blowfish_Init(&m_cipher, entry + 1, entry[0]);
    if (!keyed) {
        OS_LOG(VisualizerOutputLogContext(), Os::Log::Error,
               "OutputVisualizer refused ID " << nodeId << " index " << static_cast<unsigned int>(id.GetIndex())
                                              << ": no usable key for manufactureId "
                                              << static_cast<unsigned int>(m_manufacturerId));
        return;
    }
    m_keyEntry = entry;
    DmxVisualizerNetManager::Get().Start();
    StopTransmit();
    OS_LOG(VisualizerOutputLogContext(), Os::Log::Information,
           "OutputVisualizer starting ID " << nodeId << " index " << static_cast<unsigned int>(id.GetIndex())
                                           << " address " << m_address << " manufactureId "
                                           << static_cast<unsigned int>(m_manufacturerId));
}

OutputVisualizer::~OutputVisualizer()
{
    if (!m_keyEntry)
        return;
    DmxVisualizerNetManager& manager = DmxVisualizerNetManager::Get();
    manager.Forget(&m_transmitting);
    manager.Stop();
}

void OutputVisualizer::Encrypt(unsigned char* out)
{
    std::uint32_t const used = m_buffer.UsedLength();
    for (std::uint32_t i = 0; i < CipherBytes; ++i)
        out[i] = i < used ? m_buffer.OutputLevel(i) : 0;
    Blowfish_Data target{static_cast<std::int32_t>(CipherBytes), out};
    Blowfish_Encode(&m_cipher, out, static_cast<int>(CipherBytes), &target, static_cast<int>(CipherBytes));
}

void OutputVisualizer::Refresh()
{
    if (!m_keyEntry)
        return;
    if (m_buffer.UsedLength() == 0) {
        StopTransmit();
        return;
    }
    Encrypt(m_encodeOut.data);
    m_changed = m_packet.GetDmxDataLength() != CipherBytes;
    if (m_changed)
        m_packet.SetDmxDataLength(CipherBytes);
    std::uint8_t* const data = m_packet.GetDmxData();
    if (std::memcmp(data, m_cipherText, CipherBytes) != 0) {
        std::memcpy(data, m_cipherText, CipherBytes);
        m_changed = true;
    }
}

void OutputVisualizer::Transmit()
{
    if (!m_packet.GetDmxDataLength())
        return;
    if (m_transmitOnChange && !m_changed) {
        Os::TimeMs const now = EngineLocalMs();
        if (static_cast<std::uint32_t>(now - m_lastRefreshSend) < M_keepAlivePeriod)
            return;
        m_lastRefreshSend = now;
    }
    m_transmitting = m_address.GetNodeAddress() != 0;
    if (!m_transmitting)
        return;
    m_transmitting = DmxVisualizerNetManager::Get().Queue(m_packet, m_address.GetNodeAddress(), &m_transmitting);
    m_packet.IncrementSequence();
}

void OutputVisualizer::StopTransmit()
{
    m_transmitting = false;
    m_packet.ClearDmxData();
}

} // namespace pb::Dmx
