/*
 * Reduces the raw bytes of one inotify read to two flags, copying out each header and checking its
 * name length before stepping on.
 */
#include "hardware/dravik/devicechange/linux/InotifyRecords.h"

#include <sys/inotify.h>

#include <cstring>

namespace Hardware {

InotifySummary ReadInotifyRecords(void const* buffer, std::size_t length, int watch)
{
    InotifySummary summary;
    auto const* bytes = static_cast<unsigned char const*>(buffer);
    std::size_t offset = 0;
    // offset never passes length, so the unsigned subtraction can't wrap.
    while (length - offset >= sizeof(inotify_event)) {
        // The buffer need not be aligned for the header.
        inotify_event header;
        std::memcpy(&header, bytes + offset, sizeof header);
        if (header.len > length - offset - sizeof header)
            break;
        // Tested apart from the watch, as this record carries wd -1.
        if (header.mask & IN_Q_OVERFLOW)
            summary.changed = true;
        if (header.wd == watch) {
            summary.changed = true;
            if (header.mask & IN_IGNORED)
                summary.watchLost = true;
        }
        offset += sizeof header + header.len;
    }
    return summary;
}

} // namespace Hardware
