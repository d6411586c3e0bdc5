/*
 * Scales a device's intensities and offsets by the playback's fader on each Refresh. Levels are
 * changed in place in PlayParam and ParamState, so they must be built anew before the next pass:
 * at half fader a second pass would turn 20000 into 10000 and then 5000.
 */
#include "playback/merrow/playels/activeplayel.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/device.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/playparam.h"

#include "system/qorlib/fixed.h"

#include <algorithm>

namespace {

constexpr std::uint32_t FeedbackFaderScaled = 0x20;

} // namespace

void ActivePlayel::Refresh(PlayBack& playback, PlayDevice& device)
{
    SetFlags(FlagInUse);
    Apply(playback, device);
}

void ActivePlayel::Remove()
{
    unlink();
    // Nothing may touch this object after Remove; Release therefore reads next() first.
    delete this;
}

// Removes any other playel it is given, but spares itself.
void ActivePlayel::Scan(Playel* other)
{
    if (other != this)
        other->Remove();
}

Playel* ActivePlayel::Release(PartTimer*, unsigned, unsigned)
{
    Playel* const next = this->next();
    Remove();
    return next;
}

void ActivePlayel::Apply(PlayBack& playback, PlayDevice& device)
{
    std::int32_t const zero = PlaybackFader::zeroPercent;
    std::size_t const count = std::min<std::size_t>(ScaledParams, device.m_params.size());
    for (std::size_t i = 0; i < count; ++i) {
        PlayParam& param = device.m_params[i];
        ParamState& state = device.m_states[i];
        if (!param.IsIntensity() || state.Has(ParamState::Claimed | ParamState::Unavailable) ||
            (state.m_map & ParamState::MapSourced))
            continue;
        // Parameters owned by a playback at or above UnscaledPriority keep their level; their
        // offset is still scaled below.
        if (!param.m_ltpOwner || param.m_ltpOwner->m_priority < UnscaledPriority) {
            // Scaling works on the distance from zeroPercent, not on the raw level. With a fader
            // of 0x8000, a level 20000 above zero ends 10000 above it.
            std::int32_t const d =
                SMulSIRes16(static_cast<std::int32_t>(param.m_baseLevel) - zero, playback.m_faderLevel);
            // Unranged intensities are on or off: only a fader at zero
            // takes them down.
            if ((param.m_kindFlags & PlayParam::KindRangedIntensity) || d == 0) {
                auto const level = static_cast<std::uint32_t>(d + zero);
                if (level != param.m_baseLevel) {
                    param.m_baseLevel = level;
                    playback.m_feedbackFlags |= FeedbackFaderScaled;
                }
            }
        }
        if (state.m_offset != 0) {
            std::int32_t const offset = SMulSIRes16(state.m_offset, playback.m_faderLevel);
            if (offset != state.m_offset) {
                state.m_offset = offset;
                playback.m_feedbackFlags |= FeedbackFaderScaled;
            }
        }
    }
}
