#pragma once

#include <cstdint>

class PegThing;

// The message types the panel uses.
namespace PegMessageType {
inline constexpr std::uint16_t Exit = 19;
inline constexpr std::uint16_t Timer = 29;
inline constexpr std::uint16_t KeyDown = 30;
inline constexpr std::uint16_t KeyUp = 31;
inline constexpr std::uint16_t Resize = 22;
// A child's signal reaches its parent as FirstSignal + 16 x child id + signal.
inline constexpr std::uint16_t FirstSignal = 128;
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
