#pragma once

#include "hardware/dravik/device/Dravik.h"
#include "hardware/dravik/device/PanelDriver.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace Hardware {

namespace WingRequest {
// To the device: hardware dimmer number, level.
inline constexpr std::uint32_t SetDimmer = PanelRequestCode(0x88B6, 1, 0xB0E, 0);
// To the device: the trackball mode byte.
inline constexpr std::uint32_t SetTrackballMode = PanelRequestCode(0x88B6, 1, 0xB0F, 0);
// To the device: LED number, state byte.
inline constexpr std::uint32_t SetLed = PanelRequestCode(0x88B6, 1, 0xB10, 0);
// To the device: the state byte of every LED.
inline constexpr std::uint32_t SetAllLeds = PanelRequestCode(0x88B6, 1, 0xB11, 0);
// To the device: the expansion wing's section to flash.
inline constexpr std::uint32_t BeaconSection = PanelRequestCode(0x88B6, 1, 0xB12, 0);
// To the device: 1 to sleep, 0 to wake.
inline constexpr std::uint32_t Sleep = PanelRequestCode(0x88B6, 1, 0xB13, 0);
// To the device: the expansion wing's 9-byte configuration.
inline constexpr std::uint32_t SetConfiguration = PanelRequestCode(0x88B6, 1, 0xB14, 0);
// From the device: the same record.
inline constexpr std::uint32_t GetConfiguration = PanelRequestCode(0x88B6, 2, 0xB15, 0);
// To the device: button code, mode code.
inline constexpr std::uint32_t SetTrackballButtonMode = PanelRequestCode(0x88B6, 1, 0xB1D, 0);
// One 3-byte buffer both ways: kind, number, 0xFF; the state comes back in byte 2.
inline constexpr std::uint32_t StateQuery = PanelRequestCode(0x88B6, 3, 0xB1E, 0);
// No data: the panel sends its current state again.
inline constexpr std::uint32_t RefreshState = PanelRequestCode(0x88B5, 1, 0xAF3, 0);

static_assert(SetDimmer == 0x88B66C38 && SetTrackballMode == 0x88B66C3C && SetLed == 0x88B66C40 &&
              SetAllLeds == 0x88B66C44 && BeaconSection == 0x88B66C48 && Sleep == 0x88B66C4C &&
              SetConfiguration == 0x88B66C50 && GetConfiguration == 0x88B6AC54 &&
              SetTrackballButtonMode == 0x88B66C74 && StateQuery == 0x88B6EC78 && RefreshState == 0x88B56BCC);

inline constexpr std::size_t StateQuerySize = 3;
// State query kinds.
inline constexpr std::uint8_t ButtonKind = 66;
inline constexpr std::uint8_t LedKind = 76;
inline constexpr std::uint8_t FaderKind = 70;
} // namespace WingRequest

// Key code of a map row that holds no key, and the "none" marks of a row.
inline constexpr std::uint16_t NoKeyCode = 248;
inline constexpr std::uint16_t NoKeyIndex = 0xFFFF;
inline constexpr std::uint16_t NoLed = 255;

// A row of a button map, indexed by hardware key number.
struct ButtonMapDef {
    std::uint16_t m_code = NoKeyCode;
    std::uint16_t m_index = NoKeyIndex;
    std::uint16_t m_led = NoLed;
};
// A row of an LED map, indexed by LED number: the key that carries the LED.
struct LedMapDef {
    std::uint16_t m_code = NoKeyCode;
    std::uint16_t m_index = NoKeyIndex;
    std::uint16_t m_key = NoKeyIndex;
};
// A row of an encoder map, indexed by hardware encoder number.
struct EncoderMapDef {
    std::uint16_t m_code = 0xFFFF;
    std::uint16_t m_encoder = 0xFFFF;
};

// The base of every panel with keys, LEDs, faders, encoders and dimmable
// lights: it decodes the report stream into events, maps hardware numbers to
// the console's key codes through the model's tables, and sends the panel's
// requests.
class UmWing : public Dravik {
public:
    using LedState = std::uint8_t;
    enum DimmerIndex : std::int32_t {
    };
    enum WingMetric : std::int32_t {
        MastersPerSection = 1
    };
    enum WingSections : std::uint8_t {
    };
    enum TrackballMode : std::uint8_t {
    };
    enum TrackballButtons : std::int32_t {
    };
    enum TrackballButtonMode : std::int32_t {
    };

    // Every wing event carries two words; their meaning is the kind's.
    class WingEvent : public Dravik::Event {
    public:
        WingEvent(std::int32_t first, std::int32_t second) : m_first(first), m_second(second) {}
        std::int32_t m_first;
        std::int32_t m_second;
    };
    // Hardware key number; 1 pressed, 0 released.
    class ButtonEvent : public WingEvent {
        using WingEvent::WingEvent;
    };
    // Configuration item; value.
    class ConfigurationEvent : public WingEvent {
        using WingEvent::WingEvent;
    };
    // DimmerIndex; level.
    class DimmerEvent : public WingEvent {
        using WingEvent::WingEvent;
    };
    // Hardware encoder number; signed steps.
    class EncoderEvent : public WingEvent {
        using WingEvent::WingEvent;
    };
    // Hardware fader number; level 0 to 255.
    class FaderEvent : public WingEvent {
        using WingEvent::WingEvent;
    };
    // LED number; state byte.
    class LedEvent : public WingEvent {
        using WingEvent::WingEvent;
    };
    // Signed x and y movement.
    class TrackballEvent : public WingEvent {
        using WingEvent::WingEvent;
    };
    // Fader number; value.
    class FaderUnlockEvent : public WingEvent {
        using WingEvent::WingEvent;
    };

    // The base encoder map: hardware encoders 0 to 7, then the end row.
    static EncoderMapDef const s_encoderMapTable[9];

    explicit UmWing(WidgetMapData const& node);

    WidgetReaderFunction GetCallbackFunc() override;
    virtual bool BeaconSection(WingSections section);
    virtual bool IsFrontPanel() const;
    virtual bool SetDimmer(DimmerIndex dimmer, unsigned char level);
    virtual ButtonMapDef const& GetButtonMapDef(unsigned short key) = 0;
    virtual LedMapDef const& GetLedMapDef(unsigned short led) = 0;
    virtual EncoderMapDef const& GetEncoderMapDef(unsigned short encoder);
    virtual int GetWingMetric(WingMetric metric);
    // Lights the LED of the key; nothing for a key the panel lacks.
    virtual bool SetLed(unsigned short code, unsigned short index, LedState state) = 0;
    virtual bool SetAllLed(LedState state);
    // The state the panel reports; none when the key is not on the panel or
    // the query failed, so that no failure reads as a state.
    virtual std::optional<unsigned char> GetButtonState(unsigned short code, unsigned short index);
    virtual std::optional<unsigned char> GetLedState(unsigned short code, unsigned short index);
    virtual std::optional<unsigned char> GetFaderState(unsigned short fader);
    // The map row of the key; -1 when no row holds it.
    virtual int GetButtonIndex(unsigned short code, unsigned short index) = 0;
    // The LED of the key; -1 when no row holds it.
    virtual int GetLedIndex(unsigned short code, unsigned short index) = 0;

    bool SetLedAt(unsigned char led, unsigned char state);
    bool SetDimmerAt(unsigned char dimmer, unsigned char level);
    bool SetSleep(bool sleep);
    bool SetTrackballMode(TrackballMode mode);
    bool SetTrackballButtonMode(TrackballButtons buttons, TrackballButtonMode mode);
    bool RefreshState();
    // Byte 2 of the panel's answer; none when the query failed.
    std::optional<unsigned char> GetStateOf(unsigned char kind, unsigned char number);

    static void WingReader(WidgetMapData const& node, void* context, void* data, unsigned long size);
    // The DimmerIndex a report's dimmer number stands for on a panel of the class.
    static std::int32_t DimmerIndexOf(void const* classKey, std::uint8_t dimmer);

protected:
    // The byte a LED state goes out as; the classic wings send it unchanged.
    virtual unsigned char MapLedState(LedState state) const { return state; }
};

// The map lookups every model shares, over its own tables.
class WingMaps {
public:
    constexpr WingMaps(std::span<ButtonMapDef const> buttons, std::span<LedMapDef const> leds)
        : m_buttons(buttons), m_leds(leds)
    {}

    // Past the last row, the last row.
    ButtonMapDef const& Button(unsigned short key) const
    {
        return m_buttons[key < m_buttons.size() ? key : m_buttons.size() - 1];
    }
    LedMapDef const& Led(unsigned short led) const { return m_leds[led < m_leds.size() ? led : m_leds.size() - 1]; }
    // The first row holding both the code and the index; -1 for none.
    int ButtonIndex(unsigned short code, unsigned short index) const
    {
        for (std::size_t row = 0; row < m_buttons.size(); ++row)
            if (m_buttons[row].m_code == code && m_buttons[row].m_index == index)
                return static_cast<int>(row);
        return -1;
    }
    int LedIndex(unsigned short code, unsigned short index) const
    {
        int const row = ButtonIndex(code, index);
        return row < 0 ? -1 : m_buttons[static_cast<std::size_t>(row)].m_led;
    }
    std::size_t ButtonRows() const { return m_buttons.size(); }
    std::size_t LedRows() const { return m_leds.size(); }

private:
    std::span<ButtonMapDef const> m_buttons;
    std::span<LedMapDef const> m_leds;
};

} // namespace Hardware
