#pragma once

#include "playback/merrow/dmx/dmx_virtual_engine.h"

#include "system/net/acn/e131_stream.h"
#include "system/os/ostime.h"

#include <atomic>
#include <cstdint>

namespace pb::Dmx {

// One universe of a virtual engine sent as sACN. The DMX packet carries the
// used length of the buffer; the per-channel priority packet (start code
// 0xDD) carries the processor's priorities for as many channels. Both draw
// from one sequence counter of this output.
class OutputAcn : public PhysicalEngine {
public:
    static constexpr std::uint32_t M_dmxKeepAlivePeriod = 800;
    static constexpr std::uint32_t M_priorityPeriod = 800;
    // After the last change, in change mode, the packet goes out in this
    // many more frames before the keep-alives take over.
    static constexpr std::uint8_t ChangeRepeats = 2;
    static constexpr std::uint8_t PriorityStartCode = 0xDD;
    static std::atomic<unsigned int> M_instanceCount;

    OutputAcn(std::uint32_t nodeId, PhysicalDevice::Id const& id, Buffer& buffer);
    ~OutputAcn() override;

    static bool IsRunning() { return M_instanceCount.load(std::memory_order_relaxed) != 0; }

    void Sync() override { UpdatePriority(); }
    void Refresh() override;
    void Transmit() override
    {
        TransmitDmx();
        TransmitPriority();
    }
    void StopTransmit() override;

    void UpdatePriority();
    void TransmitDmx();
    void TransmitPriority();

    Acn::E131::Stream const& DmxStream() const { return m_dmxStream; }
    Acn::E131::Stream const& PriorityStream() const { return m_priorityStream; }
    Acn::Address const& GetAddress() const { return m_address; }

private:
    void LogFailure() const;

    Acn::Address m_address;
    std::uint8_t m_sequence = 0;
    Acn::E131::Stream m_dmxStream;
    LevelReader m_levels;
    Acn::E131::Stream m_priorityStream;
    bool m_transmitOnChange = false;
    bool m_channelPriority = false;
    // The priority packet is prepared only for a node the show holds.
    bool m_priorityReady = false;
    bool m_changed = true;
    std::uint8_t m_repeats = 0;
    Os::TimeMs m_lastKeepAlive;
    Os::TimeMs m_lastPrioritySend;
};

// "PB.Dmx.Output.Acn".
Os::Log::Context const& AcnOutputLogContext();

} // namespace pb::Dmx
