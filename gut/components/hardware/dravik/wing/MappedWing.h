#pragma once

#include "hardware/dravik/wing/UmWing.h"

#include <array>

namespace Hardware {

// A wing whose keys, LEDs and encoders are named by its model's tables.
template <class Base>
class MappedWing : public Base {
public:
    MappedWing(WidgetMapData const& node, WingMaps const& maps) : Base(node), m_maps(maps) {}

    ButtonMapDef const& GetButtonMapDef(unsigned short key) override { return m_maps.Button(key); }
    LedMapDef const& GetLedMapDef(unsigned short led) override { return m_maps.Led(led); }
    int GetButtonIndex(unsigned short code, unsigned short index) override { return m_maps.ButtonIndex(code, index); }
    int GetLedIndex(unsigned short code, unsigned short index) override { return m_maps.LedIndex(code, index); }
    // A key without an LED sends nothing: LED 255 is no LED of the panel.
    bool SetLed(unsigned short code, unsigned short index, UmWing::LedState state) override
    {
        int const led = GetLedIndex(code, index);
        if (led < 0 || led == NoLed)
            return false;
        return this->SetLedAt(static_cast<unsigned char>(led), this->MapLedState(state));
    }

private:
    WingMaps const& m_maps;
};

// How the models' tables write their rows.
namespace MapRows {
constexpr ButtonMapDef Key(std::uint16_t code, std::uint16_t led = NoLed)
{
    return {code, NoKeyIndex, led};
}
constexpr ButtonMapDef Master(std::uint16_t code, std::uint16_t index, std::uint16_t led)
{
    return {code, index, led};
}
inline constexpr ButtonMapDef None{};
} // namespace MapRows

// The LED map of a button map: for each LED number the first key that
// carries it, and an end row that holds no key.
template <std::size_t Leds, std::size_t Rows>
constexpr std::array<LedMapDef, Leds> LedMapOf(std::array<ButtonMapDef, Rows> const& buttons)
{
    std::array<LedMapDef, Leds> leds{};
    for (std::size_t led = 0; led + 1 < Leds; ++led)
        for (std::size_t row = 0; row < Rows; ++row)
            if (buttons[row].m_led == led && buttons[row].m_code != NoKeyCode) {
                leds[led] = LedMapDef{buttons[row].m_code, buttons[row].m_index, static_cast<std::uint16_t>(row)};
                break;
            }
    return leds;
}

} // namespace Hardware
