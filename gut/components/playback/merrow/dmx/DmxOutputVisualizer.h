#pragma once

#include "playback/merrow/dmx/dmx_virtual_engine.h"

#include "security/blowfish/Blowfish.h"
#include "system/net/artnet/artnet_packet.h"
#include "system/os/ostime.h"

#include <cstddef>
#include <cstdint>

namespace pb::Dmx {

// One universe sent to an outside visualiser: the 512 levels enciphered
// with Blowfish under the key of the visualiser's maker, as an ArtDmx to
// its node on the visualiser link, every frame or on change with a
// keep-alive every 500 ms. A maker without a usable key gets no output.
class OutputVisualizer : public PhysicalEngine {
public:
    static constexpr std::uint32_t M_keepAlivePeriod = 500;
    static constexpr std::size_t KeyEntrySize = 57;
    static constexpr std::size_t MaxKeyLength = KeyEntrySize - 1;
    // The maker whose visualiser takes the other key set-up.
    static constexpr std::uint8_t WygManufacturer = 11;
    static constexpr std::size_t CipherBytes = 512;

    // The key table by manufacturer id, the cipher library's own unless a
    // test gives another; a pointer to its entries and their count.
    struct KeyTable {
        unsigned char const (*entries)[KeyEntrySize];
        std::size_t count;
    };
    static KeyTable UseKeyTable(KeyTable table);

    OutputVisualizer(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer);
    ~OutputVisualizer() override;

    void Sync() override {}
    void Refresh() override;
    void Transmit() override;
    void StopTransmit() override;

    // The enciphered universe into 512 bytes.
    void Encrypt(unsigned char* out);

    // False for a maker the key table has no usable key for.
    bool HasKey() const { return m_keyEntry != nullptr; }
    ArtNet::ArtDmx const& Packet() const { return m_packet; }
    ArtNet::Address const& GetAddress() const { return m_address; }

private:
    ArtNet::Address m_address;
    ArtNet::ArtDmx m_packet;
    bool m_transmitOnChange = false;
    bool m_changed = false;
    Os::TimeMs m_lastRefreshSend;
    std::uint8_t m_manufacturerId = 0;
    Blowfish_Context m_cipher{};
    unsigned char m_cipherText[CipherBytes] = {};
    Blowfish_Data m_encodeOut{};
    unsigned char const* m_keyEntry = nullptr;
};

// "PB.Dmx.Output.OutputVisualizer".
Os::Log::Context const& VisualizerOutputLogContext();

} // namespace pb::Dmx
