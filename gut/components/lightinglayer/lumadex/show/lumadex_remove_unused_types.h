#pragma once

#include "system/os/oslog.h"
#include "task/progress/Progress.h"

#include <cstdint>

namespace Lumadex {

// Clean-ups of the programming sources of the current show, each in the edit
// session selected on the calling thread (which must exist), never
// committed; each returns 1.

// Removes the fixtures whose type is gone or that are in the attic, then
// every type (with its body and stored definition) and every parameter that
// no remaining fixture needs; user types stay.
Task::Progress::Result RemoveUnusedTypes(Task::Progress& progress);
// The objects of the fixture, type, type-body, definition and parameter arrays.
std::uint64_t RemoveUnusedTypesCount();

// Removes from the looks of every cue, scene and palette body the elements
// whose fixture or type is not in use (or that name none), and brings each
// reprogrammed body's head in line with its new look.
Task::Progress::Result CleanLookAndGroupTypeIds(Task::Progress& progress);
// The objects of the cue, scene and palette body arrays.
std::uint64_t CleanLookAndGroupTypeIdsCount();

// Removes the compound types of which a part type has no stored body.
Task::Progress::Result RemoveUnusedCompounds(Task::Progress& progress);
// The objects in the cache of the compound type array.
std::uint64_t CompoundTypeCount();

// "RemoveUnusedTypes" below "Lumadex", everything but Debug.
Os::Log::Context const& RemoveUnusedTypesLogContext();

} // namespace Lumadex
