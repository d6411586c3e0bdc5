/*
 * Merges the intensity level of one playback with what other playbacks have already put into the
 * parameter's HTP fields. HtpContributed and m_htpOwner tell a later fade who was there first, so
 * the outcome depends on priority and on the order of the refreshes. A releasing fade goes its own
 * way: it supplies the level itself when there is none, or registers as m_htpModifier with the
 * contributed level as its target.
 */
#include "playback/merrow/playels/htpfadeplayel.h"

#include "playback/merrow/device.h"
#include "playback/merrow/parttimer.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/playparam.h"

#include "system/qorlib/exception.h"

namespace {

// The LTP fade raises the same bit for a beaten intensity, so the two constants must stay equal.
constexpr std::uint32_t FeedbackIntensityBeaten = 0x100;

} // namespace

void HtpFadePlayel::Init(PlayDevice& device, unsigned paramIdx, unsigned short funcId, PartTimer* timer,
                         Lumadex::Lkel const& element, bool backwards, unsigned ms, unsigned cueId, bool fixedTime,
                         bool isMap)
{
    if (paramIdx >= device.m_params.size() || !device.m_params[paramIdx].IsIntensity()) {
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        text << "HtpFadePlayel::Init() - non Intensity param " << qor::runtime(L"HtpFadePlayel").gcallstack(0).c_str();
        OS_LOG_TEXT(HtpFadeLogContext(), Os::Log::Error, text);
    }
    FadePlayel::Init(device, paramIdx, funcId, timer, element, backwards, ms, cueId, fixedTime, isMap);
}

void HtpFadePlayel::Refresh(PlayBack& playback, PlayDevice& device)
{
    PlayParam& param = ParamOf(device, m_paramIdx);
    ParamState& state = StateOf(device, m_paramIdx);
    if (Has(FlagReleasing)) {
        DoReleasingRefresh(param, state, playback, device);
        return;
    }
    // Only a strictly higher priority beats this fade: at 50 against an owner's 50 it goes on to
    // contribute, at 40 it just loses FlagInUse and is not removed.
    if (state.Has(ParamState::HtpContributed)) {
        if (param.m_htpOwner == &playback) {
            Remove();
            return;
        }
        if (param.m_htpOwner && param.m_htpOwner->m_priority > playback.m_priority) {
            if (!playback.IsFaderAtZero())
                playback.m_feedbackFlags |= FeedbackIntensityBeaten;
            ClearFlags(FlagInUse);
            return;
        }
    }
    if (!Has(FlagStarted) && InDelay())
        return;
    if (state.Has(ParamState::Claimed | ParamState::Unavailable | ParamState::Locked)) {
        // An Unavailable parameter leaves the fade in place even when its own playback is the LTP
        // owner.
        if (&playback != param.m_ltpOwner || state.Has(ParamState::Unavailable))
            ClearFlags(FlagInUse);
        else
            Remove();
        return;
    }
    if (!Has(FlagStarted)) {
        m_flags |= FlagStarted;
        SetupStartVal(param, playback, device);
    }
    CalculateCurrentHtpState(param, state, playback, device);
}

void HtpFadePlayel::DoReleasingRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device)
{
    if (Complete() || state.Has(ParamState::Claimed)) {
        Remove();
        return;
    }
    if (!state.Has(ParamState::HtpContributed)) {
        if (!Has(FlagStarted)) {
            SetupStartVal(param, back, device);
            m_endVal = static_cast<std::uint16_t>(param.m_defaultVal);
            m_flags |= FlagStarted;
        }
        // Progress is held at 0 through the delay, so the start level shows until the fade begins
        // to fall to the default.
        unsigned const v = Crossfade(m_pathId, m_startVal, m_endVal, InDelay() ? 0 : Fraction());
        param.m_unscaledHtpLevel = v;
        param.m_htpLevel = (state.m_map & ParamState::MapSourced) ? v : ScaleByFader(v, param, back);
        param.m_htpOwner = &back;
        state.m_status |= ParamState::HtpContributed;
        return;
    }
    if (param.m_htpOwner && back.m_priority >= param.m_htpOwner->m_priority) {
        if (!Has(FlagStarted)) {
            m_startVal = static_cast<std::uint16_t>(param.m_baseLevel);
            m_flags |= FlagStarted;
        }
        param.m_htpModifier = this;
        m_endVal = static_cast<std::uint16_t>(param.m_unscaledHtpLevel);
        state.m_status |= ParamState::HtpModifierPresent;
        return;
    }
    Remove();
}

unsigned HtpFadePlayel::Modify(unsigned, unsigned b, unsigned, Playel*, PlayParam&, ParamState&, PlayBack*)
{
    // Fraction() counts a missing timer as complete, so it is tested first here to hold the start
    // level instead. Halfway, a start of 0x8000 and a `b` of 0x4000 give about 0x6000.
    unsigned const progress = !m_timer || InDelay() ? 0 : Fraction();
    return Crossfade(LinearPath, m_startVal, b, progress);
}
