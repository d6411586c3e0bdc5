/*
 * Turns a wheel from one slot to another by writing two neighbouring parameters in the same frame,
 * the slot and the offset after it. Init must come first, as it resets the end offset that
 * InitOffset then fills in. A refresh ends in one of the three Do...Refresh methods;
 * DoUnusedRefresh claims both parameters, takes the start once, asks CalculateCurrentValues for
 * the position and writes both. FlagStarted ties this together: while it is set the start stays
 * fixed, and Update may only move the end. m_endVal first holds a plain offset and becomes a
 * running position once the slots to cross are added.
 */
#include "playback/merrow/playels/slotfadeplayel.h"

#include "playback/merrow/device.h"
#include "playback/merrow/parttimer.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/playparam.h"

#include "lightinglayer/lumadex/library/lumadex_param_feature.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"
#include "playback/playback/feedback/pb_log.h"
#include "system/qorlib/exception.h"

namespace {

constexpr std::uint32_t SlotFeedbackFading = 0x1;
constexpr std::uint32_t SlotFeedbackIntensityBeaten = 0x100;
constexpr std::uint32_t SlotFeedbackBeaten = 0x200;
constexpr std::uint32_t SlotFeedbackActive = 0x400;
// Tested against the playback's m_flags, while the four values above are raised in its
// m_feedbackFlags, so the two sets must not be mixed.
constexpr std::uint32_t SlotFlagEditorMasking = 0x2000;

unsigned short StretchedOf(unsigned value)
{
    // The conversion works in place on 16 bits, hence the narrowed local copy.
    auto v = static_cast<unsigned short>(value);
    ConvertToStretchedOffsetSpace(v);
    return v;
}

void WarnSlotWithStack(qor::text_base<char>& text)
{
    // The stack is added because the text alone does not tell which caller passed the bad element.
    text << "\n" << qor::runtime(L"SlotFadePlayel").gcallstack(0).c_str();
    OS_LOG_TEXT(SlotFadePlayelLogContext(), Os::Log::Warning, text);
}

void ClearSlotAutoUpdate(PlayDevice& device, unsigned index)
{
    // The feedback list has a size of its own, so an index that is valid for the parameters is
    // still checked here.
    if (index >= device.m_feedback.params.size())
        return;
    pb::fb::ParamFeedbackData& record = device.m_feedback.params[index];
    record.autoupdatePlaysetId = cloud::Guid::Invalid;
    record.autoupdateItemId = 0xFFFF;
    record.autoupdatePaletteId = 0xFFFF;
}

} // namespace

std::uint16_t SlotFadePlayel::SlotOf(unsigned value) const
{
    if (!m_slotFeature)
        return wheel::NoSlot;
    std::uint32_t const range = m_slotFeature->Val2RangeId(value).id;
    // The comparison is made on the full 32 bits: narrowing first could turn a large id into a
    // valid slot number.
    return range >= wheel::NoSlot ? wheel::NoSlot : static_cast<std::uint16_t>(range);
}

void SlotFadePlayel::Init(PlayDevice& device, unsigned paramIdx, unsigned short funcId, PartTimer* timer,
                          Lumadex::Lkel const* element, bool backwards, unsigned ms, unsigned cueId, bool fixedTime)
{
    // Set before either branch, since SlotOf reads it; a parameter index out of range leaves it
    // null and gives NoSlot.
    m_slotFeature = paramIdx < device.m_params.size() ? device.m_params[paramIdx].LibraryFeature(0) : nullptr;
    if (element) {
        FadePlayel::Init(device, paramIdx, funcId, timer, *element, backwards, ms, cueId, fixedTime, false);
        m_endSlotIdx = SlotOf(element->GetSetting(Lumadex::Lkel::Value::Data));
    } else {
        m_paramIdx = static_cast<std::uint8_t>(paramIdx);
        m_funcId = funcId;
        m_cueId = cueId;
        // DoUnusedRefresh removes a playel that has no slot, so this value is what ends it. No
        // timer is taken on this path.
        m_endSlotIdx = wheel::NoSlot;
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        text << "SlotFadePlayel::Init() : Invalid slot ";
        WarnSlotWithStack(text);
    }
    // These follow FadePlayel::Init on purpose, replacing what it chose for an ordinary parameter
    // with the fixed unit and feature of a slot.
    m_isMap = false;
    m_featureIdx = 0;
    m_unitId = SlotUnitId;
    m_plotId = m_fixId = NoId;
    m_channel = 0;
    // The wheel aims at the middle of the end slot unless InitOffset is called afterwards with
    // another offset.
    m_endVal = m_stretchedEndOffsetVal = wheel::Centre;
}

// Needs both slot indices set. From slot 5 to slot 2 gives 3 slots, falling; from 2 to 5 gives 3,
// rising; equal slots give 0, rising. Without an end slot the count is 1 and the direction stays
// as it was.
void SlotFadePlayel::SetupSlotMetrics()
{
    if (!HasSlot()) {
        m_fadeSlots = 1;
    } else if (m_endSlotIdx < m_startSlotIdx) {
        m_fadeSlots = static_cast<std::uint16_t>(m_startSlotIdx - m_endSlotIdx);
        m_increasing = false;
    } else {
        m_fadeSlots = static_cast<std::uint16_t>(m_endSlotIdx - m_startSlotIdx);
        m_increasing = true;
    }
}

void SlotFadePlayel::SetupStartVal(PlayParam& slotParam, PlayDevice& device)
{
    // A base level counts as a slot only if it was written in the slot unit; in another unit the
    // number would mean something else, so the default is used.
    unsigned const slotValue = slotParam.m_unit == SlotUnitId ? slotParam.m_baseLevel : slotParam.m_defaultVal;
    std::uint16_t const start = SlotOf(slotValue);
    // The start needs a real slot to count from, so an unknown one becomes slot 0.
    m_startSlotIdx = start == wheel::NoSlot ? 0 : start;
    PlayParam const& offset = device.m_params[m_paramIdx + 1u];
    m_startVal = StretchedOf(offset.m_unit == 0 ? offset.m_baseLevel : offset.m_defaultVal);
    // A release has no element to aim at, so it goes to the feature's default slot, centred.
    if (Has(FlagReleasing)) {
        m_endSlotIdx = m_slotFeature ? SlotOf(m_slotFeature->defaultVal.data) : wheel::NoSlot;
        m_endVal = m_stretchedEndOffsetVal = wheel::Centre;
    }
    // Must follow the choice of both slots and precede the total, which depends on the count and
    // the direction.
    SetupSlotMetrics();
    std::uint16_t const total = CalculateTotalStretchedOffsetRange(m_startVal, m_endVal, m_fadeSlots, m_increasing);
    // The end becomes a position relative to the start: with a start of 0x8000 and a total of
    // 0x3000, a rising fade ends at 0xB000 and a falling one at 0x5000. Within one slot the plain
    // end offset already serves as the end.
    if (m_fadeSlots >= 1)
        m_endVal = static_cast<std::uint16_t>(m_increasing ? m_startVal + total : m_startVal - total);
}

void SlotFadePlayel::InitOffset(Lumadex::Lkel const& element)
{
    // Both are set: m_endVal may later turn into a running position, while m_stretchedEndOffsetVal
    // keeps the offset for the finished fade and for Update's comparison.
    m_endVal = m_stretchedEndOffsetVal = StretchedOf(element.GetSetting(Lumadex::Lkel::Value::Data));
}

void SlotFadePlayel::CalculateCurrentValues(PlayParam& param, ParamState&, PlayBack& back, unsigned short& slot,
                                            unsigned& pos)
{
    // A finished fade reports the end slot with its own offset, no longer the start slot with a
    // position counted from it.
    if (Complete()) {
        slot = m_endSlotIdx;
        pos = m_stretchedEndOffsetVal;
        param.m_mapProgress = 0x10000;
        return;
    }
    unsigned progress;
    if (m_timer->m_rate != 0) {
        progress = Fraction();
    } else {
        // At rate 0 the progress is position over length in 16.16: 500 of 2000 gives 0x4000. A
        // negative position counts as 0, one past the end is held at 0x10000, and a zero length is
        // complete at once, which also avoids the division.
        std::int64_t const position = m_timer->m_position < 0 ? 0 : m_timer->m_position;
        progress = m_timer->m_length
                       ? static_cast<unsigned>(std::min<std::int64_t>((position << 16) / m_timer->m_length, 0x10000))
                       : 0x10000u;
    }
    param.m_mapProgress = progress;
    // The slot stays the start slot throughout the fade; only the position moves, and it carries
    // the slots crossed.
    slot = m_startSlotIdx;
    if (InDelay()) {
        pos = m_startVal;
        return;
    }
    unsigned path = m_pathId;
    if (Has(FlagReleasing) && m_timer->m_rate == 0)
        path = Lumadex::CrossfadePath::ReversePath(Lumadex::CrossfadePathId(path)).id;
    pos = Crossfade(path, m_startVal, m_endVal, progress);
    // Delayed and finished fades have returned above, so the flag stands for a real move that is
    // neither a release nor an update.
    if (!Has(FlagReleasing) && m_timer->m_fadeType != FADE_UPDATE)
        back.m_feedbackFlags |= SlotFeedbackFading;
}

void SlotFadePlayel::Refresh(PlayBack& playback, PlayDevice& device)
{
    // The offset parameter is indexed without further checks below, so it must exist. Remove
    // deletes the playel, hence the return straight after it.
    if (m_paramIdx + 1u >= device.m_params.size()) {
        Remove();
        return;
    }
    LtpFadePlayel::Refresh(playback, device);
}

void SlotFadePlayel::DoUnusedRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device)
{
    if (!HasSlot()) {
        Remove();
        return;
    }
    // A delayed fade claims nothing, which leaves the parameter to older playels, and its start is
    // not taken until the delay is over.
    if (InDelay()) {
        back.m_feedbackFlags |= SlotFeedbackActive;
        return;
    }
    // Another playel has written this frame in a unit other than the slot's, so this one gives way
    // but stays in the chain.
    if (state.Has(ParamState::Written) && param.m_unit != SlotUnitId) {
        ClearFlags(FlagInUse);
        return;
    }
    unsigned const offsetIdx = m_paramIdx + 1u;
    PlayParam& offset = device.m_params[offsetIdx];
    ParamState& offsetState = device.m_states[offsetIdx];
    // Marked before the check for claims, so that both parameters count as taken even if this
    // playel cannot write them.
    state.m_status |= ParamState::LtpTaken;
    offsetState.m_status |= ParamState::LtpTaken;
    if (state.Has(ParamState::Claimed | ParamState::Unavailable | ParamState::Locked)) {
        DoCheckEditorMasking(param, state, back, device);
        CheckEditorMaskingAt(offsetIdx, offset, offsetState, back, device);
        // If its own playback already owns the parameter, the playel is no longer needed and goes;
        // otherwise it waits, unused, for a later frame.
        if (&back == param.m_ltpOwner && !state.Has(ParamState::Unavailable))
            Remove();
        else
            ClearFlags(FlagInUse);
        return;
    }
    ClaimPartners(device, param, back);
    // Runs only on the frame in which the playel comes into use, so it has to stand before
    // SetFlags.
    if (!Has(FlagInUse)) {
        ClearSlotAutoUpdate(device, m_paramIdx);
        ClearSlotAutoUpdate(device, offsetIdx);
    }
    SetFlags(FlagInUse);
    RegisterOverride(state, param, back);
    // The start must be read before the writes below: they set m_unit to the slot unit, after
    // which any base level would pass for a slot.
    if (!Has(FlagStarted)) {
        SetupStartVal(param, device);
        m_flags |= FlagStarted;
    }
    unsigned short slot = 0;
    unsigned pos = 0;
    CalculateCurrentValues(param, state, back, slot, pos);
    auto const fadeType = m_timer ? static_cast<std::int16_t>(m_timer->m_fadeType) : PlayParam::NoFadeType;
    auto const source = [this](PlayParam& p) {
        p.m_sourceFlags = static_cast<std::uint8_t>((p.m_sourceFlags & ~PlayParam::SourceMarkTimer) |
                                                    (Has(FlagMarkTimer) ? PlayParam::SourceMarkTimer : 0));
    };
    auto const written = [&back](ParamState& s) {
        s.m_status |= ParamState::Written;
        s.m_override =
            static_cast<std::uint8_t>((s.m_override & ~ParamState::AutoUpdateMark) |
                                      ((back.m_flags & SlotFlagEditorMasking) ? ParamState::AutoUpdateMark : 0));
    };
    // Unit 0 is what SetupStartVal looks for when a later fade takes over the offset's base level.
    offset.m_ltpFeature = 0;
    offset.m_unit = 0;
    offset.m_ltpVal = offset.m_heldLtpLevel = pos;
    offset.m_ltpOwner = &back;
    offset.m_ltpPaletteId = static_cast<std::uint16_t>(m_paletteId);
    offset.m_ltpCueId = static_cast<std::uint16_t>(m_cueId);
    offset.m_ltpFadeType = fadeType;
    source(offset);
    written(offsetState);
    param.m_ltpFeature = 0;
    param.m_unit = SlotUnitId;
    param.m_ltpOwner = &back;
    // Bit 8 holds the direction and the low byte the start slot: rising from slot 2 gives 0x102,
    // falling from slot 5 gives 0x005.
    param.m_ltpVal = param.m_heldLtpLevel = (unsigned{m_increasing} << 8) | (slot & 0xFFu);
    param.m_ltpPaletteId = static_cast<std::uint16_t>(m_paletteId);
    param.m_ltpCueId = static_cast<std::uint16_t>(m_cueId);
    param.m_ltpFadeType = fadeType;
    source(param);
    written(state);
}

void SlotFadePlayel::DoAlreadyUsedRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device)
{
    // The chain runs newest first, so a parameter already owned by this playback means a newer
    // playel has replaced this one.
    if (&back == param.m_ltpOwner) {
        Remove();
        return;
    }
    ClearFlags(FlagInUse);
    // The playel stays in case the parameter becomes free again, but a timer that has run out is
    // of no more use to it.
    if (m_timer && m_timer->m_position > static_cast<std::int64_t>(m_timer->m_length))
        GiveTimerBack();
    if (!param.IsIntensity())
        back.m_feedbackFlags |= SlotFeedbackBeaten;
    else if (!back.IsFaderAtZero())
        back.m_feedbackFlags |= SlotFeedbackIntensityBeaten;
    unsigned const offsetIdx = m_paramIdx + 1u;
    DoCheckEditorMasking(param, state, back, device);
    CheckEditorMaskingAt(offsetIdx, device.m_params[offsetIdx], device.m_states[offsetIdx], back, device);
}

void SlotFadePlayel::DoReleasingRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device)
{
    // Modify returns its input unchanged, so a slot release cannot blend into another level as an
    // LTP modifier; once something else holds the parameter it simply ends.
    if (Complete() || state.Has(ParamState::Claimed | ParamState::LtpTaken | ParamState::LtpModifierPresent)) {
        Remove();
        return;
    }
    DoUnusedRefresh(param, state, back, device);
}

void SlotFadePlayel::RetimeForUpdate(Lumadex::Lkel const& element, PartTimer* timer)
{
    Lumadex::FadeDelayPath const in = element.GetTiming().inTimeData;
    if (!m_timer && !timer) {
        m_delay = in.delay.data;
        m_fadeTime = in.fade.data;
        return;
    }
    // A new timer means a new run: clearing FlagStarted makes the next claiming refresh take its
    // start from what shows then. The old timer is given back before the new one is taken.
    if (timer != m_timer) {
        m_flags &= static_cast<std::uint16_t>(~FlagStarted);
        GiveTimerBack();
        TakeTimer(timer);
    }
    // At rate 0 progress follows the timer's position and length, so the element's own times are
    // not used.
    if (m_timer->m_rate == 0) {
        m_fadeTime = 0xFFFF;
        m_delay = 0;
    } else {
        m_delay = in.delay.data;
        m_fadeTime = in.fade.data;
    }
}

void SlotFadePlayel::Update(Lumadex::Lkel const& element, PartTimer* timer, unsigned, PlayDevice& device)
{
    m_flags |= FlagUpdated;
    unsigned int const palette = element.Header().GetSettingPaletteId();
    m_paletteId = palette == Lumadex::LkelBasicData::NoPalette ? NoId : palette;
    // Read before any target or timer changes, so that it describes the fade as it was running.
    bool const complete = Complete();
    if (!complete && InDelay()) {
        OS_LOG(SlotFadePlayelLogContext(), Os::Log::Debug, "This playEl is in a m_delay..\n");
        // The playels that follow are older and still show while this one waits, so those of the
        // same parameter are marked as updated too.
        for (Playel* p = next(); p; p = p->next())
            if (p->m_paramIdx == m_paramIdx)
                p->m_flags |= FlagUpdated;
    }
    Lumadex::FadeDelayPath const in = element.GetTiming().inTimeData;
    // For an unchanged target. A new delay counts only while the delay is still running; a new
    // fade time counts until the fade is complete.
    auto const sameTiming = [&] {
        if (!complete && m_timer && m_timer->m_rate != 0 &&
            ((InDelay() && m_delay != in.delay.data) || m_fadeTime != in.fade.data)) {
            m_delay = in.delay.data;
            m_fadeTime = in.fade.data;
        }
    };
    unsigned const function = element.Header().GetFuncId();
    unsigned const value = element.GetSetting(Lumadex::Lkel::Value::Data);
    unsigned const offsetIdx = m_paramIdx + 1u;
    // The element may belong to either parameter of the pair, and its function tells which;
    // NoFunction stands in if there is no offset parameter.
    unsigned const offsetFunc =
        offsetIdx < device.m_params.size() ? device.m_params[offsetIdx].Config().m_funcId : NoFunction;
    if (function == m_funcId) {
        OS_LOG(SlotFadePlayelLogContext(), Os::Log::Debug,
               "SlotFadePlayel::Update() Slot FROM idx " << m_endSlotIdx << ", fade slots " << m_fadeSlots
                                                         << ", increasing " << m_increasing << ", endval " << m_endVal);
        std::uint16_t const target = SlotOf(value);
        if (target == m_endSlotIdx) {
            sameTiming();
            OS_LOG(SlotFadePlayelLogContext(), Os::Log::Debug, "SlotFadePlayel::Update() Slot unchanged");
            return;
        }
        m_endSlotIdx = target;
        // The start slot is kept: if a fade from slot 2 to 5 is sent to slot 1 instead, the count
        // goes from 3 to 1 and the direction turns to falling.
        SetupSlotMetrics();
        m_endVal = wheel::Centre;
        OS_LOG(SlotFadePlayelLogContext(), Os::Log::Debug,
               "SlotFadePlayel::Update() Slot TO idx " << m_endSlotIdx << " fade slots " << m_fadeSlots
                                                       << ", increasing " << m_increasing << ", endval " << m_endVal);
    } else if (function == offsetFunc) {
        OS_LOG(SlotFadePlayelLogContext(), Os::Log::Debug,
               "SlotFadePlayel::Update() Offset FROM  m_stretchedEndOffsetVal " << m_stretchedEndOffsetVal
                                                                                << ", m_endVal " << m_endVal);
        // Compared with the kept offset and not with m_endVal, which may already be a position
        // several slots away.
        if (StretchedOf(value) == m_stretchedEndOffsetVal) {
            sameTiming();
            OS_LOG(SlotFadePlayelLogContext(), Os::Log::Debug, "SlotFadePlayel::Update() Offset slot unchanged");
            return;
        }
        InitOffset(element);
        OS_LOG(SlotFadePlayelLogContext(), Os::Log::Debug,
               "SlotFadePlayel::Update() Offset TO  m_stretchedEndOffsetVal " << m_stretchedEndOffsetVal
                                                                              << ", m_endVal " << m_endVal);
    } else {
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        text << "SlotFadePlayel::Update() Offset Mismatched paramId and offset paramId" << unsigned{m_paramIdx}
             << ", funcId at paramId " << function << ", funcId at paramId+ " << offsetFunc;
        WarnSlotWithStack(text);
        return;
    }
    // Has to come before the test of FlagStarted, because a change of timer clears that flag and
    // leaves the end to SetupStartVal.
    RetimeForUpdate(element, timer);
    // A fade that keeps its start runs from there to the new target across
    // the slots between, as a fade that takes its start again does.
    if (Has(FlagStarted)) {
        std::uint16_t const total = CalculateTotalStretchedOffsetRange(m_startVal, m_endVal, m_fadeSlots, m_increasing);
        if (m_fadeSlots >= 1)
            m_endVal = static_cast<std::uint16_t>(m_increasing ? m_startVal + total : m_startVal - total);
    }
}

Os::Log::Context const& SlotFadePlayelLogContext()
{
    // Built on the first call, so the parent context is fetched then and not during static
    // initialisation.
    static Os::Log::Context const context("SlotFadePlayel", pb::PBLogContext(), Os::Log::AllButDebug);
    return context;
}
