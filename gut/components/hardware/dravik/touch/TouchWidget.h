#pragma once

#include "hardware/dravik/device/Dravik.h"

#include <cstdint>

namespace Hardware {

// The touch-screen controller: touches and a button bar.
class TouchWidget : public Dravik {
public:
    class TouchEvent : public Dravik::Event {
    public:
        std::int16_t m_x = 0;
        std::int16_t m_y = 0;
        bool m_touching = false;
        // 1 for the primary reports ('L', 'l'), 0 for the others.
        std::int32_t m_primary = 0;
    };
    class ButtonBarEvent : public Dravik::Event {
    public:
        std::int32_t m_button = 0;
        bool m_bit3 = false;
        bool m_notBit5 = false;
        bool m_bit0 = false;
    };

    static constexpr std::uint16_t ProductId = 7;

    TouchWidget();
    explicit TouchWidget(WidgetMapData const& node);

    std::uint16_t GetProductId() override { return ProductId; }
    WidgetReaderFunction GetCallbackFunc() override;

    static void TouchReader(WidgetMapData const& node, void* context, void* data, unsigned long size);
};

} // namespace Hardware
