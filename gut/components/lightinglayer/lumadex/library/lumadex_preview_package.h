#pragma once

namespace Comm {
class Database;
}

namespace Task {
class Progress;
}

namespace Lumadex {

// A package of preview media for fixture types, in array 47. Interim until
// the media store's model comes: a package is copied as the object it is,
// without its media file entries, and names no type of its own.
class PreviewPackage {
public:
    static constexpr unsigned int ArrayId = 47;
    static constexpr unsigned int NoPackage = 0xFFFFFFFF;

    PreviewPackage() = delete;

    // Adds a copy of the source's package `packageId` to the target's
    // selected session under a new id, for the target's type `typeId` (and
    // fixture `fixtureId`, NoPackage for none); the new id, or NoPackage
    // after reporting why.
    static unsigned int Copy(unsigned int typeId, unsigned int fixtureId, unsigned int packageId,
                             Comm::Database& source, Comm::Database& target, Task::Progress& progress);
};

} // namespace Lumadex
