#pragma once

#include "hardware/dravik/wing/UmWing.h"

#include <array>
#include <cstdint>

namespace Hardware {

namespace TrackballRequest {
// One byte, the same buffer both ways: the ring scale.
inline constexpr std::uint32_t RingScale = PanelRequestCode(0x88B1, 2, 0xB2E, 0);
// The mode as a 32-bit little-endian value.
inline constexpr std::uint32_t Mode = PanelRequestCode(0x88B1, 2, 0xB2C, 0);
static_assert(RingScale == 0x88B1ACB8 && Mode == 0x88B1ACB0);
} // namespace TrackballRequest

// The trackball widget: a ball, a ring and four keys, without LEDs.
class TrackballWidget : public UmWing {
public:
    // Axis 0 is x, 1 is y, 2 the ring; a signed movement.
    class TrackballEvent : public Dravik::Event {
    public:
        TrackballEvent(std::int32_t axis, std::int32_t movement) : m_axis(axis), m_movement(movement) {}
        std::int32_t m_axis;
        std::int32_t m_movement;
    };

    static constexpr std::uint16_t ProductId = 1;
    static std::array<ButtonMapDef, 5> const s_buttonMapTable;
    static std::array<LedMapDef, 1> const s_ledMapTable;

    TrackballWidget();
    explicit TrackballWidget(WidgetMapData const& node);

    std::uint16_t GetProductId() override { return ProductId; }
    WidgetReaderFunction GetCallbackFunc() override;
    ButtonMapDef const& GetButtonMapDef(unsigned short key) override;
    LedMapDef const& GetLedMapDef(unsigned short led) override;
    bool SetLed(unsigned short code, unsigned short index, LedState state) override;
    int GetButtonIndex(unsigned short code, unsigned short index) override;
    int GetLedIndex(unsigned short code, unsigned short index) override;

    // The scale the driver reports; none when the request failed.
    std::optional<unsigned char> GetRingScale();
    bool SetRingScale(unsigned char scale);
    bool SetMode(TrackballMode mode);

    static void TrackballReader(WidgetMapData const& node, void* context, void* data, unsigned long size);
};

} // namespace Hardware
