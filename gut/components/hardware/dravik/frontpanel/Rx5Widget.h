#pragma once

#include "hardware/dravik/device/Dravik.h"
#include "hardware/dravik/device/PanelDriver.h"

#include <cstdint>

namespace Hardware {

namespace Rx5Request {
// To the device: the four greyscale levels.
inline constexpr std::uint32_t Greyscale = PanelRequestCode(0x88B3, 2, 0xB18, 0);
// To the device: one contrast byte, 0 to 31.
inline constexpr std::uint32_t Contrast = PanelRequestCode(0x88B3, 2, 0xB1A, 0);
// To the device: 32-bit, 1 on, 0 off.
inline constexpr std::uint32_t Backlight = PanelRequestCode(0x88B3, 2, 0xB1C, 0);
static_assert(Greyscale == 0x88B3AC60 && Contrast == 0x88B3AC68 && Backlight == 0x88B3AC70);
inline constexpr unsigned char MaxContrast = 31;
} // namespace Rx5Request

// The brightness (0 to 31) of grey levels 0 to 3.
struct _QVXRX5_GREYSCALE {
    std::uint8_t m_levels[4] = {};
};

// The rack node's front panel: three buttons and a greyscale LCD.
class Rx5Widget : public Dravik {
public:
    // Button 0 left, 1 middle, 2 the third; 1 press, 0 release.
    class ButtonEvent : public Dravik::Event {
    public:
        ButtonEvent(std::int32_t button, std::int32_t pressed) : m_button(button), m_pressed(pressed) {}
        std::int32_t m_button;
        std::int32_t m_pressed;
    };

    static constexpr std::uint16_t ProductId = 29;

    Rx5Widget();
    explicit Rx5Widget(WidgetMapData const& node);

    std::uint16_t GetProductId() override { return ProductId; }
    WidgetReaderFunction GetCallbackFunc() override;
    // Values above 31 go out as 31. Each setter logs its own failure.
    void SetContrast(unsigned char contrast);
    void SetGreyscale(_QVXRX5_GREYSCALE greyscale);
    void SetBacklight(bool on);

    static void Rx5Reader(WidgetMapData const& node, void* context, void* data, unsigned long size);
};

} // namespace Hardware
