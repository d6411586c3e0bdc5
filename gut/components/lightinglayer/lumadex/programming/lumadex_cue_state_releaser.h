#pragma once

#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"

#include <vector>

namespace Lumadex {

// Frees dropped cue states on a thread of its own: a change to the first
// cue of a long cuelist drops thousands of states, and freeing their looks
// would keep the thread that applies changes waiting many milliseconds.
class CueStateReleaser {
public:
    // Takes the references; those that are the last are dropped on the
    // releaser's thread, started on first use.
    static void Release(std::vector<CueStateRef>&& states);
    // Frees what is queued, waiting for it, and ends the thread; the next
    // Release starts it again.
    static void Stop();
};

} // namespace Lumadex
