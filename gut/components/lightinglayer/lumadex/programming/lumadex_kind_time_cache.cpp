/*
 * Keeps one timing per kind and records in three bit masks which kinds had a fade, delay or path
 * merged in. Timings are added first, and CheckExpandSingleKind then spreads a value that only one
 * kind carries. Slots and masks describe the same state, so Reset clears them together.
 */
#include "lightinglayer/lumadex/programming/lumadex_kind_time_cache.h"

#include "system/qorlib/globals.h"

#include <bit>

namespace Lumadex {

namespace {

constexpr unsigned int lastKindIndex = KindTimeCache::KindCount - 1;

unsigned int _CountBits(unsigned int kind)
{
    return static_cast<unsigned int>(std::popcount(kind));
}

// The one kind of the mask gives its value to every kind.
template <class Field>
void ExpandSingleKind(Timing (&timings)[KindTimeCache::KindCount], unsigned int& mask, Field field)
{
    // With no kind set there is nothing to spread, and with two or more there is no single source.
    // Mask 4 takes slot 2 as its source and ends as 0x7F, so a second call changes nothing.
    if (_CountBits(mask) != 1)
        return;
    Timing const source = timings[KindTimeCache::KindToIndex(mask)];
    for (Timing& timing : timings) {
        field(timing.inTimeData) = field(source.inTimeData);
        field(timing.outTimeData) = field(source.outTimeData);
    }
    mask = KindTimeCache::AllKinds;
}

} // namespace

void KindTimeCache::Reset()
{
    FadeDelayPath const unset(TimeNotSet, TimeNotSet, TimeNotSet);
    for (Timing& timing : m_timings)
        timing = Timing(unset, unset);
    m_fadeMask = m_delayMask = m_pathMask = 0;
}

void KindTimeCache::AddTiming(unsigned int kind, Timing const& timing)
{
    unsigned int const kinds = kind == EveryKind ? AllKinds : kind & AllKinds;
    for (unsigned int index = 0; index < KindCount; ++index)
        if (kinds >> index & 1)
            m_timings[index].MergeOveride(timing);
    // The in half alone decides which masks are marked.
    if (!timing.inTimeData.fade.IsInvalid())
        m_fadeMask |= kinds;
    if (!timing.inTimeData.delay.IsInvalid())
        m_delayMask |= kinds;
    if (timing.inTimeData.path != TimeNotSet)
        m_pathMask |= kinds;
}

unsigned int KindTimeCache::KindToIndex(unsigned int kind)
{
    Trap(_CountBits(kind) > 1);
    // A mask of zero passes the check above and gives 32, the trailing zeros of an empty word,
    // which GetTiming catches as out of range.
    return static_cast<unsigned int>(std::countr_zero(kind));
}

Timing const& KindTimeCache::GetTiming(unsigned int kind) const
{
    unsigned int const index = KindToIndex(kind);
    if (index > lastKindIndex) {
        Trap(index > lastKindIndex);
        return m_timings[0];
    }
    return m_timings[index];
}

void KindTimeCache::CheckExpandSingleKind()
{
    ExpandSingleKind(
        m_timings, m_fadeMask, [](auto& half) -> auto& { return half.fade; });
    ExpandSingleKind(
        m_timings, m_delayMask, [](auto& half) -> auto& { return half.delay; });
    ExpandSingleKind(
        m_timings, m_pathMask, [](auto& half) -> auto& { return half.path; });
}

} // namespace Lumadex
