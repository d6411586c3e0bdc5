#pragma once

#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/dlist.h"

#include <cstdint>

namespace Lumadex {

// The elements one source cue gives a tracked state.
class CueStateEntry : public qor::dlist_node<CueStateEntry> {
public:
    CueStateEntry(std::uint32_t cue, std::uint32_t index) : cueId(cue), mergeIndex(index) {}

    std::uint32_t cueId;
    Pack<Lkel> look;
    // The merge position under which the look builder added the source;
    // 32 bits, so that positions never wrap in a long cuelist.
    std::uint32_t mergeIndex;
};

// What the stage shows when a cue runs: the looks of the cues that track
// into it, one entry per source in ascending merge position, with the cue's
// own time and the fade it releases with. Filled once by the look builder
// and read by whoever holds it.
class CueState : public qor::counter {
public:
    // Frees every entry; both times 0.
    void Clean();

    qor::owner_dlist<CueStateEntry> entries;
    // The longest in-delay plus in-fade of the cue's own timed elements.
    std::uint32_t longestTime = 0;
    std::uint32_t releaseFade = 0;
};

using CueStateRef = qor::counted_ref<CueState>;

} // namespace Lumadex
