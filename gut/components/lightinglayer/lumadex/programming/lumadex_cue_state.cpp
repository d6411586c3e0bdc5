#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"

namespace Lumadex {

void CueState::Clean()
{
    entries.clear();
    longestTime = 0;
    releaseFade = 0;
}

} // namespace Lumadex
