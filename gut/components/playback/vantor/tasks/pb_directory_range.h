#pragma once

#include "cloud/cloud_object.h"

namespace cloud {
class Cloud;
}

namespace pb {

// How a playback range takes and gives back the playback group's
// cross-node lock: the cloud's own, unless a test counts or refuses it.
struct DirectoryRangeLock {
    bool (*lock)(cloud::Cloud& cloud, cloud::GroupId group, unsigned int timeoutMs);
    bool (*unlock)(cloud::Cloud& cloud, cloud::GroupId group);
};

// The cloud's lock and unlock.
DirectoryRangeLock CloudDirectoryRangeLock();
// Returns the one in use before.
DirectoryRangeLock SetDirectoryRangeLock(DirectoryRangeLock lock);

} // namespace pb
