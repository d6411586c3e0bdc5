#pragma once

#include "system/os/oslog.h"
#include "task/progress/Progress.h"

#include <cstdint>

namespace Lumadex {

// Drops the entries of every page not in the attic whose object is gone or
// in the attic, keeping the others in their order, in the edit session
// selected on the calling thread (which must exist); nothing is committed.
// Returns 1.
Task::Progress::Result CheckPageEntriesIntegrity(Task::Progress& progress);
// The entries of the pages not in the attic: the steps of the check.
std::uint64_t CheckPageEntriesCount();

// "CheckPageEntriesIntegrity" below "Lumadex", everything but Debug.
Os::Log::Context const& CheckPageEntriesLogContext();

} // namespace Lumadex
