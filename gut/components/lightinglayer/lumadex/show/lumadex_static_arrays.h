#pragma once

// The show classes' quick ways into the current show: each class's static
// pointer to its array, set when the show database has opened and released
// when it closes, and the watches that keep the resolved caches in step.

#include "system/comm/database/comm_array.h"

namespace Lumadex {

// Array 0 of the current show. Throws "show database not set" without one.
Comm::ArrayRef GetArray();
// The body array of a head array and the head array of a body array (cues,
// palettes, scenes, groups, view items, types); -1 for any other.
int GetParallelSpace(unsigned int array);

// Each of the 35 pointers to its array of the current show; a pointer whose
// array the show lacks is empty.
void SetupStaticArrayPointers();
void CleanupStaticArrayPointers();

// Empties both resolved caches and watches the group and palette bodies'
// arrays for changes. The static pointers must be set.
void InitialiseResolvedSpaces();
void CleanupResolvedSpaces();

} // namespace Lumadex
