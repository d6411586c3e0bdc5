#pragma once

// The replay of a log of file operations (FileOpLog.h) on a directory whose
// first content is known, telling at each point of the log what a power
// loss there could leave on the device, under a pessimistic model of the
// file system: a file's data is on the device as of its last sync, and of
// the writes and truncations after that, any first few; a directory's names
// are on the device as of its last sync, and of the creations, renames and
// removals in it after that, any first few. A file's sync does not keep its
// name, nor a directory's the names of the directory that holds it; a sync
// of the file system keeps everything.

#include "testsupport/system/FileOpLog.h"
#include "testsupport/system/FileTree.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class CrashReplay {
public:
    // Of `count` changes since the last sync of one file or directory, how
    // many stand: from 0 to `count`.
    using Keep = std::function<std::size_t(std::size_t count)>;

    // The content of the directory before the log began, all on the device.
    explicit CrashReplay(FileTree const& start);

    // Takes the log's next operation; false for one that the model does not
    // follow or that does not fit what the log did before, after which the
    // replay is of no more use.
    bool Apply(FileOp const& op);
    std::string const& Error() const { return m_error; }

    // Changes not yet on the device, of files and directories together.
    std::size_t Pending() const;

    // What became of a file's first change that `keep` did not keep, when
    // it is a write. Beyond the prefix, a disk may tear a write at its
    // sectors, leave zeros where the write went or lose it while it keeps
    // later ones.
    enum class Fate {
        // Lost with every change after it.
        Lost,
        // Some of its 512-byte sectors, counted on the file from 0, stand;
        // the others hold what they held before.
        Torn,
        // Zeros over all of its bytes.
        Zeros,
        // Lost, every change after it kept.
        Dropped,
    };
    // For a torn write, whether its n-th sector, from 0 at its first, stands.
    using Sectors = std::function<bool(std::size_t sector)>;
    struct Faults {
        Fate fate = Fate::Lost;
        Sectors stands;
    };

    // What a power loss now could leave, with `keep` asked once for each
    // file and directory with changes since its last sync, in the order
    // they first appeared; each file's first change not kept meets `faults`.
    FileTree Image(Keep const& keep, Faults const& faults) const;
    FileTree Image(Keep const& keep) const { return Image(keep, Faults{}); }
    // Nothing lost: what the log made.
    FileTree Current() const;

    static std::size_t KeepNone(std::size_t) { return 0; }
    static std::size_t KeepAll(std::size_t count) { return count; }

private:
    struct DataChange {
        // A truncation to `offset` bytes when it carries no bytes.
        bool truncation = false;
        std::int64_t offset = 0;
        std::string bytes;
    };
    struct NameChange {
        enum Kind {
            Link,
            Unlink,
            Rename
        } kind;
        std::string name;
        std::string target;
        std::size_t node = 0;
    };
    struct Node {
        bool directory = false;
        std::string data;
        std::vector<DataChange> dataChanges;
        std::map<std::string, std::size_t> entries;
        std::map<std::string, std::size_t> currentEntries;
        std::vector<NameChange> nameChanges;
    };

    // Where a path's last name stands.
    struct Entry {
        std::size_t directory = 0;
        std::string name;
        // None when nothing stands there.
        std::optional<std::size_t> node;
    };

    // A node of the start under its path; null after Fail.
    Node* Place(std::string const& path);
    bool Fail(std::string error);
    // The directory that holds the path and the path's last name; false
    // after Fail for a directory the model does not have.
    bool Parent(std::string const& path, std::size_t& directory, std::string& name);
    bool Find(std::string const& path, Entry& entry);
    bool Open(FileOp const& op);
    bool ChangeName(std::size_t directory, NameChange change);
    // Everything the node's file or directory changed now on the device.
    static void Settle(Node& node);
    void Build(std::size_t directory, std::string const& path, std::vector<std::size_t> const& kept,
               Faults const& faults, FileTree& tree) const;
    static std::string Data(Node const& node, std::size_t kept, Faults const& faults);

    std::vector<Node> m_nodes;
    std::map<std::int32_t, std::size_t> m_descriptors;
    std::string m_error;
};

} // namespace testsupport
