/*
 * Does the wheel arithmetic in stretched space: offsets are squeezed in, distances and slot
 * crossings are worked out there, and the final position is folded into one slot and expanded
 * again.
 */
#include "playback/merrow/slot_utils.h"

#include "system/qorlib/globals.h"

namespace {

constexpr unsigned short MAX_USHORT = wheel::NoSlot;

} // namespace

void ConvertToStretchedOffsetSpace(unsigned short& v)
{
    // Each branch subtracts the smaller value, so the difference never goes negative. The division
    // drops the remainder: 0x8007 becomes 0x8001, which converts back to 0x8004.
    if (v > wheel::Centre)
        v = static_cast<unsigned short>(wheel::Centre + (v - wheel::Centre) / 4);
    else
        v = static_cast<unsigned short>(wheel::Centre - (wheel::Centre - v) / 4);
}

void ConvertFromStretchedOffsetSpace(unsigned short& v)
{
    if (v > wheel::Centre)
        v = static_cast<unsigned short>(wheel::Centre + (v - wheel::Centre) * 4);
    else
        v = static_cast<unsigned short>(wheel::Centre - (wheel::Centre - v) * 4);
}

void BumpSlotIndex(unsigned short& idx, bool up, unsigned short count)
{
    // A count of 0 gives index 0 both ways.
    if (up)
        idx = static_cast<unsigned short>(idx + 1 >= count ? 0 : idx + 1);
    else
        idx = static_cast<unsigned short>(idx == 0 ? (count ? count - 1 : 0) : idx - 1);
}

std::uint16_t CalculateTotalStretchedOffsetRange(unsigned start, unsigned end, unsigned crossed, bool up)
{
    unsigned const d = end >= start ? end - start : start - end;
    if (crossed == 0)
        return static_cast<std::uint16_t>(d);
    unsigned const whole = crossed * wheel::SlotSpan;
    bool const along = up ? end >= start : end < start;
    // Moving against the offsets' order shortens the trip: 0x8300 up to 0x7D00 across one boundary
    // is 2048 - 1536 = 512.
    return static_cast<std::uint16_t>(along ? whole + d : whole - d);
}

void CalculateFinalSlotValues(unsigned short startSlotIdx, bool up, unsigned short pos, unsigned short count,
                              unsigned short offsetMode, unsigned short& slot, unsigned& offset)
{
    Trap(startSlotIdx == MAX_USHORT);
    slot = startSlotIdx;
    // A 16-bit position crosses at most 32 slots either way.
    while (pos > wheel::SlotHigh) {
        // A position exactly on an edge stays in its slot. 0x8900 becomes 0x8100 after one step,
        // and a continuous offset then expands to 0x8400.
        pos = static_cast<unsigned short>(pos - wheel::SlotSpan);
        BumpSlotIndex(slot, up, count);
    }
    while (pos < wheel::SlotLow) {
        pos = static_cast<unsigned short>(pos + wheel::SlotSpan);
        BumpSlotIndex(slot, up, count);
    }
    if (offsetMode == wheel::CentreOnly)
        pos = wheel::Centre;
    else if (offsetMode == wheel::Snapped)
        pos = pos > 0x8200 ? wheel::SlotHigh : pos < 0x7E00 ? wheel::SlotLow : wheel::Centre;
    ConvertFromStretchedOffsetSpace(pos);
    offset = pos;
}
