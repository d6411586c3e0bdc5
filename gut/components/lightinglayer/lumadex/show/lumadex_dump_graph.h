#pragma once

#include "task/progress/Progress.h"

#include <QString>

#include <cstdint>

namespace Lumadex {

// Writes the object graph of the current show as Graphviz DOT to "dump.dot"
// in the application's reports directory, in UTF-8: one node per object of
// the directory arrays, each directory's items in a grey cluster with "N"
// and "P" edges to their neighbours, and a red "MISSING" node for each
// target that cannot be read. Reads through a session of its own and
// changes nothing. Returns 1, or 2 when the file cannot be opened.
Task::Progress::Result DumpGraph(Task::Progress& progress);

// The label of an array by its number; "Unknown" past the table.
QString ArrayName(unsigned int array);
// The second label line of object `id` of array `array`: the public
// directories' names; empty for every other object.
QString StaticName(unsigned int array, unsigned int id);

} // namespace Lumadex
