#pragma once

#include "system/os/oslog.h"
#include "task/progress/Progress.h"

#include <cstdint>

namespace Lumadex {

// Gives every cue, palette, scene, group and fixture type of the current
// show exactly one body under its id in the parallel array (a missing body
// is made in its head's zones, a body without a head removed), then runs
// the plot index checker, all in the edit session selected on the calling
// thread; nothing is committed. Returns 1.
Task::Progress::Result CheckHeadBodyIntegrity(Task::Progress& progress);
// One step per head array, and the plot index checker's.
std::uint64_t CheckHeadBodyIntegrityCount();

// "CheckHeadBodyIntegrity" below "Lumadex", everything but Debug.
Os::Log::Context const& CheckHeadBodyIntegrityLogContext();

} // namespace Lumadex
