#pragma once

#include "system/comm/object/comm_types.h"

#include <map>
#include <set>

namespace Lumadex {

// What one deep copy of file entries into another database has done so far:
// the new id of each entry copied, so that an entry reached twice is copied
// once, and the entries on the path being copied, so that a cycle is found.
// Here rather than beside the entries since the preview package's copy hands
// it on through this layer's hook.
struct FileEntryCopies {
    // Deeper paths are refused, so that a stored tree cannot exhaust the stack.
    static constexpr unsigned int MaxDepth = 1024;

    std::map<Comm::ObjectId, Comm::ObjectId> copied;
    std::set<Comm::ObjectId> open;
};

} // namespace Lumadex
