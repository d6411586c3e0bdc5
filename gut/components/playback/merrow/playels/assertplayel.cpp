/*
 * Blends a parameter's level by registering on it: Refresh enters the playel as LTP modifier and
 * override where those places are free and captures the start level once. Playels that compute the
 * parameter then pass their level through Modify. The timer decides the end, since the Refresh
 * that finds Complete true removes the playel.
 */
#include "playback/merrow/playels/assertplayel.h"

#include "playback/merrow/device.h"
#include "playback/merrow/parttimer.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/playparam.h"

#include "system/qorlib/fixed.h"

#include <algorithm>

AssertPlayel::AssertPlayel(PartTimer& timer, unsigned paramIdx, unsigned assertMs)
{
    m_paramIdx = static_cast<std::uint8_t>(paramIdx);
    m_funcId = NoFunction;
    m_fadeTime = assertMs;
    m_delay = 0;
    m_cueId = NoId;
    TakeTimer(&timer);
}

void AssertPlayel::Refresh(PlayBack& playback, PlayDevice& device)
{
    PlayParam& param = ParamOf(device, m_paramIdx);
    ParamState& state = StateOf(device, m_paramIdx);
    if (state.Has(ParamState::Claimed) ||
        (state.Has(ParamState::LtpTaken) && (state.m_override & ParamState::OverrideTaken)) || Complete()) {
        Remove();
        return;
    }
    if (!state.Has(ParamState::LtpModifierPresent)) {
        param.m_ltpModifier = this;
        param.Config().m_assertingPlayback = &playback;
        state.m_status |= ParamState::LtpModifierPresent;
        state.m_override |= ParamState::AssertRegistered;
    }
    if (!(state.m_override & ParamState::OverrideRegistered)) {
        param.m_overridePlayel = this;
        param.m_overridePlayback = &playback;
        state.m_override |= ParamState::OverrideRegistered;
    }
    // The flag makes the start level a single capture; taking it again on later passes would make
    // the fade chase its own result.
    if (!Has(FlagStarted)) {
        m_unitId = param.m_unit;
        m_featureIdx = static_cast<std::uint8_t>(param.m_ltpFeature);
        m_startVal = static_cast<std::uint16_t>(param.m_ltpVal);
        m_flags |= FlagStarted;
    }
}

unsigned AssertPlayel::Modify(unsigned a, unsigned b, unsigned unitId, Playel* asker, PlayParam& param,
                              ParamState& state, PlayBack* back)
{
    // Without an asker, or for an LTP fade in the captured unit, the fade starts from m_startVal
    // instead of the caller's `a`. A playback other than the asserting one gets its level back
    // unchanged.
    if (!asker || (asker->IsLtpFade() && unitId == m_unitId)) {
        if ((state.m_override & ParamState::AssertRegistered) && back != param.Config().m_assertingPlayback)
            return b;
        a = m_startVal;
    }
    if (b == a)
        return b;
    unsigned progress = 0x10000;
    // No timer or a zero time means full progress. Position 500 of 2000 gives 0x4000, a quarter.
    if (m_timer && m_fadeTime) {
        auto const position = static_cast<unsigned>(std::clamp<std::int64_t>(m_timer->m_position, 0, m_fadeTime));
        progress = UDivUIRes16(position, m_fadeTime);
    }
    return Crossfade(LinearPath, a, b, progress);
}

Playel* AssertPlayel::Release(PartTimer*, unsigned, unsigned)
{
    Playel* const next = this->next();
    Remove();
    return next;
}

bool AssertPlayel::Complete()
{
    if (!m_timer)
        return true;
    if (std::int64_t{m_timer->m_position} < std::int64_t{m_fadeTime})
        return false;
    GiveTimerBack();
    return true;
}
