#pragma once

#include <cstdint>

class PegThing;

// The message types the panel uses.
namespace PegMessageType {
inline constexpr std::uint16_t Show = 8;
// The thing gained or lost the input focus.
inline constexpr std::uint16_t Current = 15;
inline constexpr std::uint16_t NotCurrent = 16;
inline constexpr std::uint16_t Exit = 19;
inline constexpr std::uint16_t Timer = 29;
inline constexpr std::uint16_t KeyDown = 30;
inline constexpr std::uint16_t KeyUp = 31;
inline constexpr std::uint16_t Resize = 22;
// A child's signal reaches its parent as FirstSignal + 16 x child id + signal.
inline constexpr std::uint16_t FirstSignal = 128;
// Messages of the program's own, which go up the tree like keys.
inline constexpr std::uint16_t FirstUser = 0x4000;
} // namespace PegMessageType

struct PegMessage {
    std::uint16_t wType = 0;
    std::int16_t iData = 0;
    PegThing* pTarget = nullptr;
    PegThing* pSource = nullptr;
    std::int32_t lData = 0;
    std::int32_t lUserData = 0;

    bool operator==(PegMessage const&) const = default;
};
