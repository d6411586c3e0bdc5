#pragma once

#include "hardware/dravik/device/Dravik.h"

#include <array>
#include <cstdint>

namespace Hardware {

// The console's top box: keys and three wheels, a plain widget of the newer
// generation with its own report reader.
class Zub4TopBox : public Dravik {
public:
    // Hardware key number; 1 pressed, 0 released.
    class ButtonEvent : public Dravik::Event {
    public:
        ButtonEvent(std::int32_t key, std::int32_t pressed) : m_key(key), m_pressed(pressed) {}
        std::int32_t m_key;
        std::int32_t m_pressed;
    };
    // Wheel number; signed steps.
    class EncoderEvent : public Dravik::Event {
    public:
        EncoderEvent(std::int32_t wheel, std::int32_t steps) : m_wheel(wheel), m_steps(steps) {}
        std::int32_t m_wheel;
        std::int32_t m_steps;
    };

    static constexpr std::uint16_t ProductId = 138;
    static std::array<std::uint16_t, 64> const s_buttonMapTable;
    static std::array<std::uint16_t, 3> const s_encoderMapTable;

    Zub4TopBox();
    explicit Zub4TopBox(WidgetMapData const& node);

    std::uint16_t GetProductId() override { return ProductId; }
    WidgetReaderFunction GetCallbackFunc() override;
    // The key code of a hardware key; 248 past the table.
    static std::uint16_t GetKey(int n);
    // The code of a wheel; 15 past the table.
    static std::uint16_t GetWheel(int n);

    static void Zub4TopBoxReader(WidgetMapData const& node, void* context, void* data, unsigned long size);
};

} // namespace Hardware
