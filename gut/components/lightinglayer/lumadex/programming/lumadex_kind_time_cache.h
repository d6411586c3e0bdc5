#pragma once

#include "lightinglayer/lumadex/basics/lumadex_timing.h"

namespace Lumadex {

// The timing a look carries for each of the seven parameter kinds, in the
// order of the kind bits, with the kinds whose fade, delay and path were
// set. Unset values are 0xFFFFFFFF.
class KindTimeCache {
public:
    static constexpr unsigned int KindCount = 7;
    static constexpr unsigned int AllKinds = 0x7F;
    // The kind value that AddTiming takes for all seven.
    static constexpr unsigned int EveryKind = 255;

    KindTimeCache() { Reset(); }

    // Nothing set.
    void Reset();
    // Merges the timing into each kind of the mask, each fade, delay and
    // path that the timing sets replacing the kind's, and marks them set.
    void AddTiming(unsigned int kind, Timing const& timing);
    // The number of the kind's one bit; more than one is a programming error.
    static unsigned int KindToIndex(unsigned int kind);
    Timing const& GetTiming(unsigned int kind) const;
    // The slot of the kind with that bit number.
    Timing const& GetSlot(unsigned int index) const { return m_timings[index]; }
    void SetSlot(unsigned int index, Timing const& timing) { m_timings[index] = timing; }
    void SetMasks(unsigned int fade, unsigned int delay, unsigned int path)
    {
        m_fadeMask = fade;
        m_delayMask = delay;
        m_pathMask = path;
    }
    // A fade, delay or path that exactly one kind set becomes every kind's.
    void CheckExpandSingleKind();

    unsigned int GetFadeMask() const { return m_fadeMask; }
    unsigned int GetDelayMask() const { return m_delayMask; }
    unsigned int GetPathMask() const { return m_pathMask; }

private:
    Timing m_timings[KindCount];
    unsigned int m_fadeMask = 0;
    unsigned int m_delayMask = 0;
    unsigned int m_pathMask = 0;
};

} // namespace Lumadex
