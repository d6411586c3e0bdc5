#pragma once

#include "system/qorlib/fixed.h"

#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>

namespace Hardware {

// The console's fourteen dimmable lights.
enum ConsoleLightId : std::int32_t {
    LeftBacklightLight = 0,
    RightBacklightLight = 1,
    CenterBacklightLight = 2,
    WingLedLight = 3,  // the LEDs of every wing and panel
    PanelLcdLight = 4, // the LCDs of the newer-generation panels
    KeyboardDrawerLight = 5,
    VentLight = 6,
    WorkLight = 7,
    BlueDeskLight = 8,
    WhiteDeskLight = 9,
    ProgrammerWingLedLight = 10, // the LEDs of the older programmer wing
    BrannockProgrammerDimmer6 = 11,
    BrannockProgrammerDimmer7 = 12,
    BrannockProgrammerDimmer8 = 13,
};

inline constexpr int ConsoleLightCount = 14;

// One light. The fields are atomic: the fade thread writes levels while the
// message loop and the hardware side read them.
class ConsoleLight {
public:
    virtual ~ConsoleLight() = default;

    std::atomic<uires16> m_level{0};
    std::atomic<uires16> m_preference{0};
    std::atomic<bool> m_enabled{true};
    // Light 5: whether the keyboard-drawer light is enabled in the settings.
    std::atomic<bool> m_preferenceState{true};
};

// The current and preferred level of every console light. Every change is
// announced with level_change: the level itself for the screens (ids 0 to 2),
// the level scaled to 16 bits for the rest. Ids outside the table are
// ignored: a set changes nothing and a get answers 0 or false.
class ConsoleLights : public QObject {
    Q_OBJECT

public:
    // Full level scales to 0xFFD7 rather than overflowing 16 bits.
    static constexpr uires16 ScaleDivisor = 0x641000;
    static constexpr uires16 FullLevel = 0x640000;

    static ConsoleLights& Get();

    // The defaults: screens, drawer, vent, work and desk lights full, the rest off.
    ConsoleLights();

    // (level << 16) / 100.0625 percent.
    static unsigned int Scale(uires16 level) { return UDivUIRes16(level, ScaleDivisor); }

signals:
    void level_change(Hardware::ConsoleLightId id, uires16 value);

public slots:
    // Stores the level and signals it, also when it did not change.
    void set(Hardware::ConsoleLightId id, uires16 level);
    uires16 get(Hardware::ConsoleLightId id) const;
    unsigned int get_scaled(Hardware::ConsoleLightId id) const;
    void set_preference(Hardware::ConsoleLightId id, uires16 level);
    uires16 get_preference(Hardware::ConsoleLightId id) const;
    bool get_preference_state(Hardware::ConsoleLightId id) const;
    void set_preference_state(Hardware::ConsoleLightId id, bool state);
    bool get_enabled(Hardware::ConsoleLightId id) const;

private:
    ConsoleLight* Find(ConsoleLightId id);
    ConsoleLight const* Find(ConsoleLightId id) const;

    std::array<ConsoleLight, ConsoleLightCount> m_lights;
};

} // namespace Hardware
