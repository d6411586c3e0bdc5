#pragma once

#include "hardware/dravik/wing/UmWing.h"
#include "system/messaging/message_types.h"

#include <array>
#include <cstdint>

namespace pb {
struct Hooks;
class Surface;
} // namespace pb

// The LED commands of one operation, two to a local message
// (MID_FP_LED_COMMAND), posted to the programs that drive the panels and
// wings. Built on the caller's stack.
class FpLedMessagePack {
public:
    static constexpr unsigned int Messages = 20;

    FpLedMessagePack();
    FpLedMessagePack(FpLedMessagePack const&) = delete;
    FpLedMessagePack& operator=(FpLedMessagePack const&) = delete;

    // The command word: the state in bits 28 to 31, the master in 12 to 27,
    // the LED in 0 to 11.
    static constexpr std::uint32_t Word(unsigned short led, unsigned short master, Hardware::UmWing::LedState state)
    {
        return static_cast<std::uint32_t>(master) << 12 | (led & 0xFFFu) | static_cast<std::uint32_t>(state) << 28;
    }
    // A full pack is posted before the next command starts it again.
    void SetLed(unsigned short led, unsigned short master, Hardware::UmWing::LedState state);
    // Posts every message holding a command, in order, and empties the pack.
    bool Execute();

private:
    std::array<Gut::Message, Messages> m_messages;
    std::uint32_t m_index = 0;
    bool m_half = false;
};

namespace pb {

// The LEDs of the panel, from the console's critical process only.
namespace Leds {
// The LED numbers of the console and its masters.
enum Lamp : unsigned short {
    ChooseFirst = 62,
    ChooseSecond = 63,
    ChooseThird = 64,
    MasterFirst = 71,
    MasterSecond = 72,
    MasterThird = 73,
    MasterFourth = 74,
    DedicatedGM = 76,
    DeadBlackout = 77,
    GrandMaster = 80,
    Rate = 81,
};
inline constexpr unsigned short ConsoleMaster = 0xFFFF;
inline constexpr std::uint32_t DedicatedGMId = 0x100C;

void SetDboLed(bool on);
void SetGMLeds(unsigned int level, unsigned int previousLevel);
void SetRateLed(bool on);
// The commands for one master of the surface: its four LEDs, the choose
// LEDs, or the dedicated grand master's one.
void SetLeds(Surface& surface, int masterId, int index, int newLeds, int oldLeds, bool choose);
// The LED entries of the playback state's hook table.
void FillHooks(Hooks& table);
} // namespace Leds

} // namespace pb
