#pragma once

#include <cstdint>

// A wheel is a slot parameter and the offset parameter after it. Fades and
// totals treat the pair as one position: offsets are 16-bit with 0x8000 at
// a slot's centre, and in stretched space a quarter of that swing, so that
// one slot measures 2048 and a position 2048 further lies in the next slot.
namespace wheel {

inline constexpr std::uint16_t Centre = 0x8000;
inline constexpr std::uint16_t SlotSpan = 2048;
// The stretched window of a single slot.
inline constexpr std::uint16_t SlotLow = 0x7C00;
inline constexpr std::uint16_t SlotHigh = 0x8400;
inline constexpr std::uint16_t NoSlot = 0xFFFF;

// The slot parameter's offset modes: a continuous offset, one snapped to
// the centre or an edge, and an offset of at most one range (the centre).
enum OffsetMode : std::uint16_t {
    Continuous = 0,
    Snapped = 1,
    CentreOnly = 2,
};

} // namespace wheel

// An offset into stretched space, rounded towards the centre.
void ConvertToStretchedOffsetSpace(unsigned short& v);
// A stretched position back to an offset, cut to 16 bits.
void ConvertFromStretchedOffsetSpace(unsigned short& v);
// One slot on, round the wheel of `count` slots.
void BumpSlotIndex(unsigned short& idx, bool up, unsigned short count);
// How far a position travels from `start` to `end` across `crossed` slot
// boundaries in the direction `up`.
std::uint16_t CalculateTotalStretchedOffsetRange(unsigned start, unsigned end, unsigned crossed, bool up);
// The slot and offset a wheel position shows: `pos` brought into one slot's
// window, the slot stepped from `startSlotIdx` in the direction `up` for
// each slot it crossed, the offset snapped by the mode and unstretched.
void CalculateFinalSlotValues(unsigned short startSlotIdx, bool up, unsigned short pos, unsigned short count,
                              unsigned short offsetMode, unsigned short& slot, unsigned& offset);
