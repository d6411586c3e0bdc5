/*
 * Converts between the controls of a scale master and its factor, using plain functions that keep
 * no state between calls. The task-level functions look up the items attached to a task, turn
 * their entries into factors through the bound and button tables, and hand those to the arithmetic
 * functions. The fader conversions exist in both directions and mirror each other, so a change to
 * one mapping needs the same change in its inverse. Keys and encoders instead start from the
 * current factor, which the caller passes in and stores again.
 */
#include "playback/vantor/playbacks/pb_scale_master.h"

#include <algorithm>

namespace pb {

namespace {

// The encoder's unit: one 64th of a 16.16 unit.
constexpr std::int32_t ScaleEncoderUnit = 0x10000 / 64;

// The item type supplies both the lookup id and the cast target, so the two cannot disagree. The
// result may be null, and callers test it before use.
template <class Item>
Item const* ScaleItem(Lumadex::PlayBackTask const& task)
{
    return static_cast<Item const*>(task.FindDataItem(Item::ItemTypeOf));
}

} // namespace

float ScaleMasterHelper::GetScaleLowerBound(std::uint32_t entry)
{
    switch (entry) {
    case Lumadex::PlayBackScalerLowerBound_HALF:
        return SCALE_HALF;
    case Lumadex::PlayBackScalerLowerBound_QUARTER:
        return SCALE_QUADRANT;
    case Lumadex::PlayBackScalerLowerBound_EIGHTH:
        return SCALE_OCTANT;
    case Lumadex::PlayBackScalerLowerBound_SIXTEENTH:
        return SCALE_HEXADECADENT;
    case Lumadex::PlayBackScalerLowerBound_ZERO:
        return SCALE_ZERO;
    // With a bound of 1.0 the lower half of the fader is flat: every position there gives 1.0.
    default:
        return SCALE_MID;
    }
}

float ScaleMasterHelper::GetScaleUpperBound(std::uint32_t entry)
{
    switch (entry) {
    case Lumadex::PlayBackScalerUpperBound_2X:
        return SCALE_DOUBLE;
    case Lumadex::PlayBackScalerUpperBound_4X:
        return SCALE_QUADRUPLE;
    case Lumadex::PlayBackScalerUpperBound_8X:
        return SCALE_OCTUPLE;
    case Lumadex::PlayBackScalerUpperBound_16X:
        return SCALE_HEXADECUPLE;
    default:
        return SCALE_MID;
    }
}

bool ScaleMasterHelper::GetButtonValue(std::uint32_t entry, float& value)
{
    // The entry is used directly as the index, so the order of this table must match the numbering
    // of the button value entries.
    static constexpr float values[] = {SCALE_MID,          SCALE_DOUBLE, SCALE_QUADRUPLE, SCALE_OCTUPLE,
                                       SCALE_HEXADECUPLE,  SCALE_HALF,   SCALE_QUADRANT,  SCALE_OCTANT,
                                       SCALE_HEXADECADENT, SCALE_ZERO};
    if (entry >= std::size(values))
        return false;
    value = values[entry];
    return true;
}

float ScaleMasterHelper::GetScaleLower(std::uint32_t position, float lowerBound)
{
    // With a bound of 0.5, position 0x4000 gives 0.5 + 16384 x 0.5 / 32768 = 0.75.
    return lowerBound + static_cast<float>(position) * (SCALE_MID - lowerBound) / 32768.0f;
}

float ScaleMasterHelper::GetScaleUpper(std::uint32_t position, float upperBound)
{
    // With a bound of 4.0, position 0xC000 gives 1.0 + 16384 x 3.0 / 32768 = 2.5. Nothing clamps
    // here, so a position above 0x10000 would exceed the bound.
    return SCALE_MID + (static_cast<float>(position) - 32768.0f) * (upperBound - SCALE_MID) / 32768.0f;
}

float ScaleMasterHelper::GetScaleForFaderPos(Lumadex::PlayBackTask const& task, std::uint32_t position)
{
    if (position > CentrePos) {
        if (auto const* const upper = ScaleItem<Lumadex::PlayBackScalerUpperBound>(task))
            return GetScaleUpper(position, GetScaleUpperBound(upper->upper));
    } else if (position < CentrePos) {
        if (auto const* const lower = ScaleItem<Lumadex::PlayBackScalerLowerBound>(task))
            return GetScaleLower(position, GetScaleLowerBound(lower->lower));
    }
    return SCALE_MID;
}

std::uint32_t ScaleMasterHelper::GetFaderPosLower(float scale, float lowerBound)
{
    // Also keeps a bound of 1.0 away from the division by zero below, since the caller passes only
    // scales under 1.0.
    if (lowerBound > scale)
        return 0;
    return static_cast<std::uint32_t>((scale - lowerBound) * 32768.0f / (SCALE_MID - lowerBound));
}

std::uint32_t ScaleMasterHelper::GetFaderPosUpper(float scale, float upperBound)
{
    // The same guard for the upper half: a scale above 1.0 with a bound of 1.0 ends here, before
    // the divisor becomes 0.
    if (scale > upperBound)
        return FullPos;
    return static_cast<std::uint32_t>((scale - SCALE_MID) * 32768.0f / (upperBound - SCALE_MID) + 32768.0f);
}

std::uint32_t ScaleMasterHelper::GetFaderPosForScale(Lumadex::PlayBackTask const& task, float scale)
{
    if (scale < SCALE_MID) {
        if (auto const* const lower = ScaleItem<Lumadex::PlayBackScalerLowerBound>(task))
            return GetFaderPosLower(scale, GetScaleLowerBound(lower->lower));
    } else if (scale > SCALE_MID) {
        if (auto const* const upper = ScaleItem<Lumadex::PlayBackScalerUpperBound>(task))
            return GetFaderPosUpper(scale, GetScaleUpperBound(upper->upper));
    }
    return CentrePos;
}

float ScaleMasterHelper::GetScaleForActionValue(float current, std::uint32_t action, float value)
{
    switch (action) {
    case Lumadex::PlayBackScalerButtonAction_MULTIPLY:
        // 8.0 times 4.0 stops at 16.0. A factor of 0 stays 0 under any multiplication, so a key
        // needs the set action to leave it.
        return std::min(current * value, SCALE_MAX);
    case Lumadex::PlayBackScalerButtonAction_SET:
        return value;
    default:
        return current;
    }
}

float ScaleMasterHelper::GetScaleForButton(Lumadex::PlayBackTask const& task, float current)
{
    auto const* const action = ScaleItem<Lumadex::PlayBackScalerButtonAction>(task);
    auto const* const entry = ScaleItem<Lumadex::PlayBackScalerButtonValue>(task);
    float value = SCALE_MID;
    // The null tests must come first, as the last operand reads through the entry.
    if (!action || !entry || !GetButtonValue(entry->value, value))
        return current;
    return GetScaleForActionValue(current, action->action, value);
}

bool ScaleMasterHelper::IsTemporary(Lumadex::PlayBackTask const& task)
{
    auto const* const flags = ScaleItem<Lumadex::PlayBackDataFlags>(task);
    return flags && (flags->flags & Lumadex::PlayBackFlag_TEMPORARY) != 0;
}

float ScaleMasterHelper::GetScaleForDelta(float current, std::int32_t delta)
{
    // Division truncates toward zero: 3000 / 1024 is 2 steps, adding 0.5, while 100 gives 0 and is
    // raised to one step below.
    std::int32_t steps = delta / ScaleEncoderUnit;
    if (steps == 0 && delta != 0)
        steps = delta > 0 ? 1 : -1;
    return std::clamp(current + static_cast<float>(steps) * EncoderStep, SCALE_ZERO, SCALE_MAX);
}

} // namespace pb
