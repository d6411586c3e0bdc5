#pragma once

// The frame's value work of the common fade, inline in the refreshes of
// the fades that take it: a call of it costs more than the work itself.

#include "playback/merrow/playels/fadeplayel.h"

#include "playback/merrow/parttimer.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/playparam.h"

#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"

[[gnu::always_inline]] inline unsigned FadePlayel::FractionAt(PartTimer* timer, std::uint32_t delay,
                                                              std::uint32_t fadeTime)
{
    if (!timer || !fadeTime)
        return 0x10000;
    std::int64_t const past = std::int64_t{timer->m_position} - delay;
    if (past <= 0)
        return 0;
    if (past >= fadeTime)
        return 0x10000;
    PartTimer::FractionMemo& memo = timer->m_fractionMemo;
    if (memo.position == timer->m_position && memo.delay == delay && memo.fadeTime == fadeTime)
        return memo.fraction;
    // A 32-bit division where the shifted time fits, as it does for every
    // fade under 65 s: it takes a fraction of the time of a 64-bit one.
    auto const fraction = past < 0x10000
                              ? (static_cast<std::uint32_t>(past) << 16) / fadeTime
                              : static_cast<std::uint32_t>((static_cast<std::uint64_t>(past) << 16) / fadeTime);
    memo = {timer->m_position, delay, fadeTime, fraction};
    return fraction;
}

[[gnu::always_inline]] inline bool FadePlayel::DirectValue(unsigned& current, unsigned& progress, PlayBack& back)
{
    PartTimer* const timer = m_timer;
    if (!timer || m_delay || m_heldPlayel || Has(FlagWrapXFade) ||
        (m_pathId != 0 && m_pathId != LinearPath && m_pathId != NoPath))
        return false;
    std::int64_t const position = timer->m_position;
    // Before its start the fade shows its start value; at its end, unless
    // the timer persists, Complete() gives the timer back.
    if (position < 0 || (position >= m_fadeTime && !timer->m_persist))
        return false;
    progress = FractionAt(timer, 0, m_fadeTime);
    current = Lumadex::CrossfadeTable::CrossfadeLinear(m_startVal, m_endVal, progress) & 0xFFFF;
    if (timer->m_fadeType != FADE_UPDATE)
        back.m_feedbackFlags |= 0x1;
    return true;
}

[[gnu::always_inline]] inline void FadePlayel::ValuesNow(unsigned& current, unsigned& scaled, PlayParam& param,
                                                         PlayBack& back, unsigned& progress)
{
    if (!DirectValue(current, progress, back)) {
        // Copies of its own for the general path, whose references would
        // otherwise keep the caller's values in memory on the direct path too.
        unsigned generalCurrent = 0, generalProgress = 0;
        GeneralValue(generalCurrent, generalProgress, param, back);
        current = generalCurrent;
        progress = generalProgress;
    }
    scaled = current;
    if (param.IsIntensity() && !m_isMap)
        scaled = ScaleByFader(current, param, back);
}
