#pragma once

#include "hardware/dravik/wing/UmWing.h"

#include <cstdint>

namespace Hardware {

namespace ZubNextRequest {
// To the device: LCD, three colour bytes.
inline constexpr std::uint32_t SetLcdColor = PanelRequestCode(0x88B6, 1, 0xB16, 0);
// To the device: LCD, brightness.
inline constexpr std::uint32_t SetLcdBrightness = PanelRequestCode(0x88B6, 1, 0xB17, 0);
// To the device: LCD, 256 bytes of a 64 x 32 one-bit image.
inline constexpr std::uint32_t SetLcdImage = PanelRequestCode(0x88B6, 1, 0xB18, 0);
// To the device: LCD, two display bytes; the base paces these.
inline constexpr std::uint32_t SetLcdDisplay = PanelRequestCode(0x88B6, 1, 0xB19, 0);
// To the device: LCD, four flash bytes.
inline constexpr std::uint32_t SetLcdFlash = PanelRequestCode(0x88B6, 1, 0xB1A, 0);
// To the device: LCD.
inline constexpr std::uint32_t ClearLcdDisplay = PanelRequestCode(0x88B6, 1, 0xB1B, 0);
// To the device: hardware fader, level.
inline constexpr std::uint32_t SetFader = PanelRequestCode(0x88B6, 1, 0xB1C, 0);
// To the device: 1 on, 0 off.
inline constexpr std::uint32_t Capsense = PanelRequestCode(0x88B6, 1, 0xB1F, 0);
// To the device: the section code to flash.
inline constexpr std::uint32_t BeaconSection = PanelRequestCode(0x88B6, 1, 0xB20, 0);
static_assert(SetLcdColor == 0x88B66C58 && SetLcdBrightness == 0x88B66C5C && SetLcdImage == 0x88B66C60 &&
              SetLcdDisplay == 0x88B66C64 && SetLcdDisplay == PanelRequest::LcdCellText && SetLcdFlash == 0x88B66C68 &&
              ClearLcdDisplay == 0x88B66C6C && SetFader == 0x88B66C70 && Capsense == 0x88B66C7C &&
              BeaconSection == 0x88B66C80);
inline constexpr std::size_t LcdImageSize = 256;
// The LCD number that addresses every LCD of the panel.
inline constexpr unsigned char AllLcds = 127;
} // namespace ZubNextRequest

// A row of a fader map, by fader number.
struct FaderMapDef {
    std::uint16_t m_code = 0xFFFF;
    std::uint8_t m_fader = 0xFF;
    std::uint8_t m_zero = 0;
};
// A row of an LCD map: the key whose LCD it is.
struct LcdMapDef {
    std::uint16_t m_code = NoKeyCode;
    std::uint8_t m_lcd = 0xFF; // 255: none
    std::uint8_t m_zero = 0;
};

// The base of the newer panel generation: the wing base with LCD keys,
// motorised faders and a capacitive-touch switch.
class UmZubNextWing : public UmWing {
public:
    enum LcdMetric : std::int32_t {
        LcdCount = 1,
        LcdWidth = 2,
        LcdHeight = 3,
        LcdBitsPerPixel = 4
    };

    // First byte; second byte.
    class KeyboardDrawerEvent : public WingEvent {
        using WingEvent::WingEvent;
    };
    class LcdColorEvent : public WingEvent {
        using WingEvent::WingEvent;
    };
    class LcdBrightnessEvent : public WingEvent {
        using WingEvent::WingEvent;
    };
    // Fader number; level.
    class MotorizedFaderEvent : public WingEvent {
        using WingEvent::WingEvent;
    };

    using UmWing::UmWing;

    virtual LcdMapDef const& GetLcdMapDef(unsigned short row) = 0;
    virtual FaderMapDef const& GetFaderMapDef(unsigned short fader) = 0;
    virtual int GetLcdMetric(LcdMetric metric);
    // The key-addressed LCD operations: only panels with LCD keys act on them.
    virtual bool SetLcdColor(unsigned short key, unsigned char red, unsigned char green, unsigned char blue);
    virtual bool SetLcdBrightness(unsigned short key, unsigned char brightness);
    virtual bool SetLcdDisplay(unsigned short key, unsigned char first, unsigned char second);
    virtual bool ClearLcdDisplay(unsigned short key);
    virtual bool SetLcdFlash(unsigned short key, unsigned char a, unsigned char b, unsigned char c, unsigned char d);
    // Moves a motorised fader; panels without them ignore it.
    virtual bool SetFader(unsigned short fader, unsigned char level);

    bool SetFaderAt(unsigned char fader, unsigned char level);
    bool SetLcdImage(unsigned char lcd, unsigned char* image);
    bool SetLcdBrightnessAt(unsigned char lcd, unsigned char brightness);
    bool SetLcdFlashAt(unsigned short lcd, unsigned char a, unsigned char b, unsigned char c, unsigned char d);
    bool ClearLcdDisplayAt(unsigned short lcd);
    bool SetLcdDisplayAt(unsigned short lcd, unsigned char first, unsigned char second);
    bool SetLcdColorAt(unsigned char lcd, unsigned char red, unsigned char green, unsigned char blue);
    bool SetAllLcdBrightness(unsigned char brightness);
    bool SetAllLcdFlash(unsigned char a, unsigned char b, unsigned char c, unsigned char d);
    bool ClearAllLcdDisplay();
    bool SetAllLcdColor(unsigned char red, unsigned char green, unsigned char blue);
};

} // namespace Hardware
