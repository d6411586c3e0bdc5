#pragma once

#include "playback/merrow/VirtualEngine.h"
#include "playback/merrow/dmx/dmx_buffer.h"
#include "playback/playback/pb_highlight.h"

#include <cstdint>
#include <memory>

namespace pb::Dmx {

// "PB.Dmx.Output", the parent of every output's context.
Os::Log::Context const& OutputLogContext();

// An output or input of one universe: reads, or for an input writes, the
// buffer of the virtual engine that owns it.
class PhysicalEngine : public pb::PhysicalEngine {
public:
    PhysicalEngine(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer)
        : pb::PhysicalEngine(nodeId, id), m_buffer(buffer)
    {}

    bool IsTransmitting() const override { return m_transmitting; }

protected:
    Buffer& m_buffer;
    bool m_transmitting = false;
};

// Makes the physical engine of one device type; the output layers fill one
// maker per type when they load.
using OutputMaker = std::unique_ptr<PhysicalEngine> (*)(std::uint32_t nodeId, PhysicalDevice::Id const& id,
                                                        Buffer& buffer);
void SetOutputMaker(PhysicalDevice::Type type, OutputMaker maker);

// The engine of one DMX universe of a logical node: its buffer and the
// outputs it is mapped to.
class VirtualEngine : public pb::VirtualEngine {
public:
    VirtualEngine(std::uint32_t nodeId, VirtualDevice::Id const& id);
    // Outputs hold the buffer: they go first.
    ~VirtualEngine() override { m_physicalEngines.clear(); }

    void Sync(PhysicalDevice::IdList const& ids) override;
    // The outputs read the buffer, then the followed bytes are staged for
    // the snapshot while they are still in the cache.
    void Refresh() override;
    // Sends, then keeps what was sent for the DMX-state service: a reader
    // on the LAN thread never follows the buffer's pointers into out
    // values that the next frame is writing.
    void Transmit() override;
    bool GetDmxState(Universe& state) const override;
    void RefreshHighlights() override { OverrideDmxBuffer(); }
    bool MatchRecord(Lumadex::PatchRecord const& record) const override;
    std::unique_ptr<pb::PhysicalEngine> CreatePhysicalEngine(PhysicalDevice::Id const& id) override;
    // The node's DMX source settings and the universe's highlight applied.
    void OverrideDmxBuffer();

    Buffer& GetBuffer() { return m_buffer; }
    Buffer const& GetBuffer() const { return m_buffer; }

private:
    Highlight::Subject const m_highlightSubject;
    Buffer m_buffer;
    SentState m_sent;
};

} // namespace pb::Dmx
