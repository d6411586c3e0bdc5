#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace testsupport {

// What a directory holds, in memory: the directories and the files with
// their bytes below it, by their paths relative to it.
struct FileTree {
    std::set<std::string> directories;
    std::map<std::string, std::string> files;

    bool operator==(FileTree const&) const = default;

    // The tree below a directory; links and special files are left out.
    static FileTree Read(std::string const& root);
    // Makes the directory anew with this tree in it.
    void Write(std::string const& root) const;
    // The same on every machine, for telling trees apart.
    std::uint64_t Digest() const;
    // The first paths in which the two differ, for a failure message.
    std::string Difference(FileTree const& other) const;
};

} // namespace testsupport
