/*
 * Decides which playback's fade controls a parameter and writes its value, owner and source into
 * the parameter. The first active fade to pass the checks sets LtpTaken, and those refreshed after
 * it find the parameter used and either go away, contribute an intensity as HTP or report
 * themselves beaten. A releasing fade does not take the parameter: it registers as the LTP
 * modifier, and Modify then blends from its level to the target it is given. It can do so only
 * while LtpTaken is unset, so it has to be refreshed before the fade that takes over.
 */
#include "playback/merrow/playels/ltpfadeplayel.h"
#include "playback/merrow/playels/fadeplayel_inline.h"

#include "playback/merrow/device.h"
#include "playback/merrow/parttimer.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/playparam.h"

#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"

namespace {

constexpr std::uint32_t FeedbackLtpBeaten = 0x200;
constexpr std::uint32_t FeedbackActiveOnDevice = 0x400;
// Equal to the HTP fade's bit for a beaten intensity; both report the same condition.
constexpr std::uint32_t FeedbackLtpIntensityBeaten = 0x100;
constexpr std::uint32_t FeedbackPixelMap = 0x20000;
// These last three are tested in PlayBack::m_flags, while the bits above are raised in
// m_feedbackFlags.
constexpr std::uint32_t FlagTakesOverrides = 0x0001;
constexpr std::uint32_t FlagContributesHtp = 0x0002;
constexpr std::uint32_t FlagEditorMasking = 0x2000;

} // namespace

void LtpFadePlayel::Refresh(PlayBack& playback, PlayDevice& device)
{
    PlayParam& param = ParamOf(device, m_paramIdx);
    ParamState& state = StateOf(device, m_paramIdx);
    if (Has(FlagReleasing))
        DoReleasingRefresh(param, state, playback, device);
    else if (state.Has(ParamState::LtpTaken))
        DoAlreadyUsedRefresh(param, state, playback, device);
    else
        DoUnusedRefresh(param, state, playback, device);
}

void LtpFadePlayel::DoUnusedRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device)
{
    // A waiting fade reports itself active but leaves the parameter untouched, so another can
    // still take it. Once started, it no longer looks at the delay here.
    if (!Has(FlagStarted) && InDelay()) {
        back.m_feedbackFlags |= FeedbackActiveOnDevice;
        return;
    }
    // A value already written for a different unit wins; this fade stands back without being
    // removed.
    if (state.Has(ParamState::Written) && param.m_unit != m_unitId) {
        ClearFlags(FlagInUse);
        return;
    }
    if (state.Has(ParamState::Claimed | ParamState::Unavailable | ParamState::Locked)) {
        DoCheckEditorMasking(param, state, back, device);
        // Unavailable is set on the partners of a releasing fade along with its playback as owner,
        // so ownership alone is not enough to remove the fade here.
        if (&back != param.m_ltpOwner || state.Has(ParamState::Unavailable))
            ClearFlags(FlagInUse);
        else
            Remove();
        return;
    }
    state.m_status |= ParamState::LtpTaken;
    ClaimPartners(device, param, back);
    // Must run before FlagInUse is set, since it clears the auto-update record only when the fade
    // comes into use, not on each refresh.
    if (!Has(FlagInUse) && m_paramIdx < device.m_feedback.params.size()) {
        pb::fb::ParamFeedbackData& record = device.m_feedback.params[m_paramIdx];
        record.autoupdatePlaysetId = cloud::Guid::Invalid;
        record.autoupdateItemId = 0xFFFF;
        record.autoupdatePaletteId = 0xFFFF;
    }
    SetFlags(FlagInUse);
    RegisterOverride(state, param, back);
    // The start comes from what the parameter shows, so it must be taken before the new value is
    // stored below, and the wrap decision needs both ends.
    if (!Has(FlagStarted)) {
        SetupStartVal(param, back, device);
        SetupWrapXFadeFlag(param, m_startVal, m_endVal);
        m_flags |= FlagStarted;
    }
    if (m_isMap) {
        unsigned progress = 0;
        // A map level is not scaled by the fader, so the held level and the shown value are the
        // same here; in the other branch they can differ for an intensity.
        param.m_ltpVal = param.m_heldLtpLevel = CalculateCurrentMapVal(progress);
        param.m_mapProgress = progress;
        state.m_map |= ParamState::MapSourced;
        param.m_sourceFlags |= PlayParam::SourcePixelMap;
        param.m_colourChannel = m_channel;
        back.m_feedbackFlags |= FeedbackPixelMap;
        if (!m_timer || m_timer->m_fadeType != FADE_UPDATE)
            back.m_feedbackFlags |= 0x1;
    } else {
        // Apart from the map's progress, whose reference would keep this one
        // in memory.
        unsigned current = 0, scaled = 0, progress = 0;
        ValuesNow(current, scaled, param, back, progress);
        param.m_heldLtpLevel = current;
        param.m_ltpVal = scaled;
        param.m_mapProgress = progress;
        ApplyLtpModifier(param, state, back);
        state.m_map &= static_cast<std::uint8_t>(~ParamState::MapSourced);
        param.m_sourceFlags &= static_cast<std::uint8_t>(~PlayParam::SourcePixelMap);
    }
    param.m_plotId = static_cast<std::uint16_t>(m_plotId);
    param.m_ltpFeature = m_featureIdx;
    param.m_ltpOwner = &back;
    param.m_unit = m_unitId;
    param.m_ltpPaletteId = static_cast<std::uint16_t>(m_paletteId);
    param.m_ltpCueId = static_cast<std::uint16_t>(m_cueId);
    param.m_ltpFadeType = m_timer ? static_cast<std::int16_t>(m_timer->m_fadeType) : PlayParam::NoFadeType;
    // Replaces just the mark bit, so a mark left by an earlier fade does not survive when this one
    // has none.
    param.m_sourceFlags = static_cast<std::uint8_t>((param.m_sourceFlags & ~PlayParam::SourceMarkTimer) |
                                                    (Has(FlagMarkTimer) ? PlayParam::SourceMarkTimer : 0));
    state.m_status |= ParamState::Written;
    // Set when the playback is an editor-masking one; CheckEditorMaskingAt uses up the mark when a
    // masked fade is recorded.
    state.m_override = static_cast<std::uint8_t>((state.m_override & ~ParamState::AutoUpdateMark) |
                                                 ((back.m_flags & FlagEditorMasking) ? ParamState::AutoUpdateMark : 0));
}

void LtpFadePlayel::DoAlreadyUsedRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device)
{
    if (&back == param.m_ltpOwner) {
        Remove();
        return;
    }
    ClearFlags(FlagInUse);
    // A position equal to the length keeps the timer: at 3000 of 3000 it stays, at 3001 it is
    // given back. The cast keeps the comparison signed, so a negative position before the start
    // does not count as past.
    if (m_timer && m_timer->m_position > static_cast<std::int64_t>(m_timer->m_length))
        GiveTimerBack();
    if (!param.IsIntensity()) {
        // An intensity that lost as LTP can still count as HTP, if its playback contributes and no
        // owner has a higher priority: 50 against 50 contributes, 40 against 50 is reported beaten
        // unless the fader is at zero.
        back.m_feedbackFlags |= FeedbackLtpBeaten;
    } else if ((back.m_flags & FlagContributesHtp) && (!state.Has(ParamState::HtpContributed) || !param.m_htpOwner ||
                                                       back.m_priority >= param.m_htpOwner->m_priority)) {
        CalculateCurrentHtpState(param, state, back, device);
    } else if (!back.IsFaderAtZero()) {
        back.m_feedbackFlags |= FeedbackLtpIntensityBeaten;
    }
    DoCheckEditorMasking(param, state, back, device);
}

void LtpFadePlayel::CheckEditorMaskingAt(unsigned index, PlayParam& param, ParamState& state, PlayBack& back,
                                         PlayDevice& device)
{
    // Goes on only when an editor-masking playback owns the parameter and this fade's playback is
    // not one itself.
    if (!param.m_ltpOwner || !(param.m_ltpOwner->m_flags & FlagEditorMasking) || (back.m_flags & FlagEditorMasking))
        return;
    back.m_feedbackFlags |= FeedbackActiveOnDevice;
    if (!(state.m_override & ParamState::AutoUpdateMark))
        return;
    // Clearing the mark lets just the first masked fade write the record; those after it return
    // above.
    state.m_override &= static_cast<std::uint8_t>(~ParamState::AutoUpdateMark);
    if (index >= device.m_feedback.params.size())
        return;
    pb::fb::ParamFeedbackData& record = device.m_feedback.params[index];
    // Narrowed before the comparison to match the stored width; NoId becomes 0xFFFF, the same
    // value a cleared record holds.
    auto const cue = static_cast<std::uint16_t>(m_cueId);
    auto const palette = static_cast<std::uint16_t>(m_paletteId);
    // An unchanged record returns early, so the change flag is raised only when the playback, cue
    // or palette differs.
    if (pb::fb::SameGuid(record.autoupdatePlaysetId, back.m_guid) && record.autoupdateItemId == cue &&
        record.autoupdatePaletteId == palette)
        return;
    record.autoupdatePlaysetId = back.m_guid;
    record.autoupdateItemId = cue;
    record.autoupdatePaletteId = palette;
    record.changeFlags |= pb::fb::ParamFeedbackData::AutoupdateGroup;
}

void LtpFadePlayel::DoReleasingRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device)
{
    // One modifier per parameter: a release that finds another registered, or the parameter
    // already taken, removes itself.
    if (Complete() ||
        state.Has(ParamState::Claimed | ParamState::Locked | ParamState::LtpTaken | ParamState::LtpModifierPresent)) {
        Remove();
        return;
    }
    param.m_ltpModifier = this;
    param.m_ltpModifierPlayback = &back;
    state.m_status |= ParamState::LtpModifierPresent;
    if ((back.m_flags & FlagTakesOverrides) &&
        !(state.m_override & (ParamState::OverrideRegistered | ParamState::OverrideTaken))) {
        param.m_overridePlayel = this;
        param.m_overridePlayback = &back;
        state.m_override |= ParamState::OverrideRegistered;
    }
    // The index serves both as the entry in Dependents() and as the parameter's index on the
    // device. Marking a partner Unavailable makes other fades on it stand back while the release
    // lasts.
    for (std::size_t i = 0; i < param.Dependents().size(); ++i) {
        ParamState& partner = device.m_states[i];
        if (!param.Dependents()[i] || partner.Has(ParamState::Claimed | ParamState::Locked))
            continue;
        partner.m_status |= ParamState::Unavailable;
        device.m_params[i].m_ltpOwner = &back;
    }
    back.m_feedbackFlags |= FeedbackActiveOnDevice;
    // FlagStarted is left for Modify to set, because the wrap decision needs the target, which is
    // known only there.
    if (!Has(FlagStarted))
        SetupStartVal(param, back, device);
}

unsigned LtpFadePlayel::Modify(unsigned a, unsigned b, unsigned unitId, Playel* asker, PlayParam& param, ParamState&,
                               PlayBack*)
{
    // The fade blends from its own level when nobody asks or when a fade of the same unit does;
    // otherwise the caller's `a` stands.
    if (!asker || ((asker->IsLtpFade() || asker->IsHtpFade()) && unitId == m_unitId)) {
        unsigned progress = 0;
        a = m_isMap ? CalculateCurrentMapVal(progress) : m_startVal;
        // With no asker and another unit, the parameter is switched to this fade's feature and
        // unit, and the release runs to that feature's default, or to the parameter's default if
        // the feature is not found.
        if (!asker && unitId != m_unitId) {
            param.m_ltpFeature = m_featureIdx;
            param.m_feature = m_featureIdx;
            param.m_unit = m_unitId;
            a = m_startVal;
            Lumadex::ParamFeature const* f = param.LibraryFeature(m_featureIdx);
            b = f ? f->defaultVal.data : param.m_defaultVal;
        }
    }
    if (!Has(FlagStarted)) {
        SetupWrapXFadeFlag(param, a, b);
        m_flags |= FlagStarted;
    }
    unsigned const progress = InDelay() ? 0 : Fraction();
    // Only the start is scaled, by the fader of the releasing playback; `b` is used as the caller
    // passed it.
    if (param.IsIntensity() && param.m_ltpModifierPlayback && !m_isMap)
        a = ScaleByFader(a, param, *param.m_ltpModifierPlayback);
    // A held unit stays at the start value for as long as the modifier acts, instead of passing
    // through values in between.
    if (UnitHolds(unitId))
        return a;
    // Tested before the wrap flag, so a manual release follows its reversed path even where a wrap
    // crossfade was set up. Other releases without a wrap are linear, whatever m_pathId says.
    if (m_timer && m_timer->m_fadeType == FADE_MANUAL_RELEASE)
        return Crossfade(Lumadex::CrossfadePath::ReversePath(Lumadex::CrossfadePathId(m_pathId)).id, a, b, progress);
    if (Has(FlagWrapXFade))
        return CalculateWrapXFadeVal(a, b, param, progress);
    return Crossfade(LinearPath, a, b, progress);
}
