#pragma once

#include "system/messaging/message_types.h"

#include <cstdint>

namespace UsbWingMessage {

// The status of one section of one USB playback wing, as the wing service
// posts it to the console's message dispatch: a MID_WING_STATUS message whose
// first data word is the status word.
class WingStatusMessage : public Gut::Message {
public:
    // Bits 0 to 15 the wing id, 16 to 23 the wing type, 24 to 27 the
    // section's start index, 28 to 30 the section number, 31 connected.
    explicit WingStatusMessage(std::uint32_t status) : Gut::Message(Gut::MID_WING_STATUS, status, 0) {}
    WingStatusMessage(std::uint16_t id, std::uint8_t type, std::uint8_t startIndex, std::uint8_t section,
                      bool connected)
        : WingStatusMessage(std::uint32_t{id} | std::uint32_t{type} << 16 | std::uint32_t{startIndex & 0xFu} << 24 |
                            std::uint32_t{section & 0x7u} << 28 | (connected ? 0x80000000u : 0u))
    {}

    std::uint32_t GetStatus() const { return GetData1(); }
    std::uint16_t GetWingId() const { return static_cast<std::uint16_t>(GetStatus() & 0xFFFF); }
    std::uint8_t GetWingType() const { return static_cast<std::uint8_t>(GetStatus() >> 16); }
    std::uint8_t GetStartIndex() const { return static_cast<std::uint8_t>(GetStatus() >> 24 & 0xF); }
    std::uint8_t GetSection() const { return static_cast<std::uint8_t>(GetStatus() >> 28 & 0x7); }
    bool IsConnected() const { return (GetStatus() & 0x80000000u) != 0; }
};

static_assert(sizeof(WingStatusMessage) == sizeof(Gut::Message));

} // namespace UsbWingMessage
