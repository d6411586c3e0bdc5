#pragma once

#include <cstddef>

namespace Hardware {

// What one read of an inotify descriptor says about the watched directory.
struct InotifySummary {
    // An entry changed, the watch ended, or the queue overflowed and events
    // were lost: the directory must be scanned again.
    bool changed = false;
    // The kernel removed the watch (IN_IGNORED): without a new one nothing
    // more would be reported.
    bool watchLost = false;
};

// Walks the records of one read by the length field of their headers. Only
// records of the given watch count, and the overflow record, which belongs
// to no watch. A record cut off at the end of the buffer ends the walk.
InotifySummary ReadInotifyRecords(void const* buffer, std::size_t length, int watch);

} // namespace Hardware
