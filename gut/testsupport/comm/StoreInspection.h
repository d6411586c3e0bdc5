#pragma once

// What a trial server left on disk, read without the server: the objects of
// each trial array with what is wrong with any of them, each directory
// datastore's version, the files that a finished write leaves no trace of
// (temporaries, a journal), and the black box's records.

#include "testsupport/comm/TrialStream.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport::trials {

struct ArrayImage {
    ArrayState objects;
    // Files that do not read, hold no trial object, a torn payload, or a key
    // another file holds too.
    std::vector<std::string> problems;
    // The version file's number; none without one of 4 bytes (and always
    // for a file datastore).
    std::optional<std::uint32_t> version;
};

struct BlackBoxFile {
    std::string name;
    // Those that read whole with a time a writer stamps, wherever they lie.
    unsigned records = 0;
    // Bytes after the last such record.
    std::int64_t tail = 0;
    // Bytes that frame no record, the tail with them.
    std::int64_t unframed = 0;
    // Of the records, those telling of a damaged store file.
    unsigned damage = 0;
};

struct StoreImage {
    std::map<std::uint32_t, ArrayImage> arrays;
    // Temporaries and journals that hold something anywhere under the
    // server's path.
    std::vector<std::string> leftovers;
    std::vector<BlackBoxFile> blackBox;

    unsigned BlackBoxRecords() const;
    unsigned BlackBoxDamage() const;
};

// Reads the trial arrays under the server's path, their payloads checked
// against the seed.
StoreImage InspectStore(std::string const& serverPath, std::uint64_t seed);

} // namespace testsupport::trials
