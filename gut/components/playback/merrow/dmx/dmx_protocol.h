#pragma once

#include "playback/merrow/dmx/dmx_buffer.h"
#include "playback/merrow/protocol.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Lumadex {
class DmxDrivers;
class DmxGenerator;
} // namespace Lumadex

namespace pb::Dmx {

// One 16-bit out value, low byte first; a patched channel follows one of
// its bytes through a pointer.
class OutVal {
public:
    void Patch(std::uint32_t owner, int byte, Channel& channel);
    void Unpatch(int byte, Channel& channel);

    std::uint16_t Get() const { return static_cast<std::uint16_t>(m_bytes[0] | m_bytes[1] << 8); }
    void Set(std::uint16_t value)
    {
        m_bytes[0] = static_cast<std::uint8_t>(value);
        m_bytes[1] = static_cast<std::uint8_t>(value >> 8);
    }

private:
    std::array<std::uint8_t, 2> m_bytes{};
};

// The output of a generator for a level of 0 to 0x10000.
std::uint16_t GeneratorOutput(Lumadex::DmxGenerator const& generator, std::uint32_t level);

// The DMX patch of one fixture: its type's drivers evaluated into out
// values, whose bytes the patched channels of the universes follow.
class Protocol : public ::Protocol {
public:
    // The unit whose values go out unchanged.
    static constexpr std::uint16_t RawUnit = 14;
    static constexpr std::uint32_t SingleDriver = 257;

    // The drivers outlive the protocol. Drivers whose records do not hold
    // together are refused here, each with one Error, and never run.
    explicit Protocol(Lumadex::DmxDrivers const& drivers);
    ~Protocol() override;

    bool MatchesPatchRecType(Lumadex::PatchRecord const& record) const override;
    void Refresh(std::vector<PlayParam>& params) override;
    void PrefetchRefresh() const override;
    // Every channel of the record is checked first: a record that does not
    // fit the universe is refused whole, with one Error.
    void Patch(Lumadex::PatchRecord const& record, std::uint32_t owner) override;
    void Unpatch(Lumadex::PatchRecord const& record, std::uint32_t owner) override;

    std::vector<OutVal> const& OutVals() const { return m_outVals; }
    bool IsDriverValid(std::size_t index) const { return index < m_valid.size() && m_valid[index]; }

private:
    void RefreshSingle(std::size_t index, PlayParam const& param);
    void RefreshCombined(std::size_t index, std::vector<PlayParam> const& params);
    // Refuses the driver for good, with one Error.
    void Refuse(std::size_t index, char const* why);
    // Patches or unpatches under the manager's lock; false with the error
    // when no DMX engine serves the record.
    void Connect(Lumadex::PatchRecord const& record, std::uint32_t owner, bool patch);

    Lumadex::DmxDrivers const& m_drivers;
    // Never resized: channels point into it.
    std::vector<OutVal> m_outVals;
    std::vector<std::uint8_t> m_valid;
};

// "PB.Dmx.Protocol".
Os::Log::Context const& ProtocolLogContext();

} // namespace pb::Dmx
