#pragma once

#include "hardware/dravik/device/Dravik.h"
#include "hardware/dravik/device/PanelDriver.h"

#include <cstdint>

namespace Hardware {

namespace LtcRequest {
// To the device, one byte per link light: 1 on, 0 off.
inline constexpr std::uint32_t SetLinkLights = PanelRequestCode(0x88B2, 2, 0xB22, 0);
static_assert(SetLinkLights == 0x88B2AC88);
inline constexpr std::size_t LinkLightsSize = 4;
} // namespace LtcRequest

// The USB timecode interface: its reports become timecode events, and it
// carries four link lights.
class LtcWidget : public Dravik {
public:
    // One timecode report: 'T', hours, minutes, seconds, frames, drop frame.
    class TimecodeEvent : public Dravik::Event {
    public:
        std::int32_t m_first = -1;
        std::int32_t m_second = 0;
        std::uint8_t m_hours = 0;
        std::uint8_t m_minutes = 0;
        std::uint8_t m_seconds = 0;
        std::uint8_t m_frames = 0;
        bool m_dropFrame = false;
    };

    static constexpr std::uint8_t TimecodeReportTag = 0x54;
    static constexpr std::size_t TimecodeReportSize = 6;
    // The interface's product id, whatever its record says.
    static constexpr std::uint16_t ProductId = 9;

    LtcWidget();
    explicit LtcWidget(WidgetMapData const& node);

    std::uint16_t GetProductId() override;
    // In the order the lights are laid out on the interface.
    bool SetLinkLights(bool first, bool second, bool third, bool fourth);

    // Decodes a report into one event for the context's readback; anything
    // but a timecode report is ignored.
    static void LtcReader(WidgetMapData const& node, void* context, void* data, unsigned long size);
    WidgetReaderFunction GetCallbackFunc() override;
};

} // namespace Hardware
