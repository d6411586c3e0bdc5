#pragma once

#include "system/os/oslog.h"
#include "task/progress/Progress.h"

#include <cstdint>

namespace Lumadex {

// Removes every object in the attic from the current show for good, in the
// edit session selected on the calling thread (which must exist), with what
// belongs to it alone: the body of a head, the parameters a fixture owns,
// the clock trigger of a cue or macro step. Arrays go in the order of the
// show's schema list; nothing is committed. Returns 1.
Task::Progress::Result GarbageCollect(Task::Progress& progress);
// The steps of GarbageCollect when every array of the schema list is there.
std::uint64_t GarbageCollectCount();

// "GarbageCollect" below "Lumadex", everything but Debug.
Os::Log::Context const& GarbageCollectLogContext();

} // namespace Lumadex
