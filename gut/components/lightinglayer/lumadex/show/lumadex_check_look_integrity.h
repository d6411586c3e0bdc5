#pragma once

#include "system/os/oslog.h"
#include "task/progress/Progress.h"

#include <cstdint>

namespace Lumadex {

// Rebuilds the usage records of the palettes and groups from the looks of
// the palette, scene and cue bodies, in the edit session selected on the
// calling thread (which must exist); records of items in the attic are
// kept, nothing is committed. Returns 1.
Task::Progress::Result CheckLookIntegrity(Task::Progress& progress);
// The objects of the palette, scene and cue arrays, the attic's included.
std::uint64_t CheckLookIntegrityCount();

// "CheckLookIntegrity" below "Lumadex", everything but Debug.
Os::Log::Context const& CheckLookIntegrityLogContext();

} // namespace Lumadex
