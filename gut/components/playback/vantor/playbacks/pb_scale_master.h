#pragma once

#include "lightinglayer/lumadex/misc/playbackcommands/lumadex_playback_commands.h"

#include <cstdint>

namespace pb {

// The conversions of a scale master, which multiplies a positional
// playback's rate, effect rate or effect size by 0 to 16: between a scaler
// fader's position and the factor, and a scale key's action on it. The
// bounds and the key's action come from the items of the fader's or key's
// task. A fader's lower half runs linearly from the lower bound at 0 to 1.0
// at 0x8000, its upper half from 1.0 to the upper bound at 0x10000.
class ScaleMasterHelper {
public:
    static constexpr float SCALE_ZERO = 0.0f;
    static constexpr float SCALE_HEXADECADENT = 0.0625f;
    static constexpr float SCALE_OCTANT = 0.125f;
    static constexpr float SCALE_QUADRANT = 0.25f;
    static constexpr float SCALE_HALF = 0.5f;
    static constexpr float SCALE_MID = 1.0f;
    static constexpr float SCALE_DOUBLE = 2.0f;
    static constexpr float SCALE_QUADRUPLE = 4.0f;
    static constexpr float SCALE_OCTUPLE = 8.0f;
    static constexpr float SCALE_HEXADECUPLE = 16.0f;
    static constexpr float SCALE_MAX = 16.0f;
    // The fader's centre, where the factor is 1.0, and its top.
    static constexpr std::uint32_t CentrePos = 0x8000;
    static constexpr std::uint32_t FullPos = 0x10000;
    // What one encoder step adds.
    static constexpr float EncoderStep = 0.25f;

    // The bound of an entry; 1.0 for an entry the table does not hold.
    static float GetScaleLowerBound(std::uint32_t entry);
    static float GetScaleUpperBound(std::uint32_t entry);
    // The factor of a key's value entry; false for one outside the table.
    static bool GetButtonValue(std::uint32_t entry, float& value);

    static float GetScaleLower(std::uint32_t position, float lowerBound);
    static float GetScaleUpper(std::uint32_t position, float upperBound);
    // 1.0 at the centre or without the bound the position's half needs.
    static float GetScaleForFaderPos(Lumadex::PlayBackTask const& task, std::uint32_t position);

    static std::uint32_t GetFaderPosLower(float scale, float lowerBound);
    static std::uint32_t GetFaderPosUpper(float scale, float upperBound);
    // The centre for 1.0 or without the bound the scale's side needs; a
    // scale beyond the bound gives the nearer end.
    static std::uint32_t GetFaderPosForScale(Lumadex::PlayBackTask const& task, float scale);

    // Multiply (at most SCALE_MAX) or set; another action keeps `current`.
    static float GetScaleForActionValue(float current, std::uint32_t action, float value);
    // `current` unless the task holds both an action and a known value.
    static float GetScaleForButton(Lumadex::PlayBackTask const& task, float current);
    static bool IsTemporary(Lumadex::PlayBackTask const& task);
    // `current` moved by whole encoder steps, within SCALE_ZERO to
    // SCALE_MAX; a delta below one step still moves one.
    static float GetScaleForDelta(float current, std::int32_t delta);
};

} // namespace pb
