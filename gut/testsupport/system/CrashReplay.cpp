/*
 * Replays recorded file operations on a model of a file system and builds the trees a crash could
 * leave behind. Each node holds its durable state (data, entries) and a queue of changes made
 * since its last sync; currentEntries shows the names as the running program sees them. Apply
 * checks an operation against that live view and queues its effect, and a sync settles the queue
 * into the durable state. Image leaves the model alone: it starts from the durable state and adds
 * the first few queued changes of each node.
 */
#include "testsupport/system/CrashReplay.h"

#include <algorithm>
#include <utility>

namespace testsupport {

namespace {

constexpr std::size_t root_node = 0;
// The unit in which a disk writes, and so tears a write.
constexpr std::size_t sector_size = 512;

// A truncation sets the size to the offset, filling with zeros if that is longer. A write past the
// end fills the gap likewise: "xy" written at 5 into "abc" gives 7 bytes, with zeros at 3 and 4.
template <typename Change>
void ApplyData(std::string& data, Change const& change)
{
    auto const offset = static_cast<std::size_t>(change.offset);
    if (change.truncation) {
        data.resize(offset);
        return;
    }
    if (data.size() < offset + change.bytes.size())
        data.resize(offset + change.bytes.size());
    std::copy(change.bytes.begin(), change.bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
}

template <typename Change>
void ApplyName(std::map<std::string, std::size_t>& entries, Change const& change)
{
    switch (change.kind) {
    case Change::Link:
        entries[change.name] = change.node;
        break;
    case Change::Unlink:
        entries.erase(change.name);
        break;
    // The old name goes first, so that a rename of a name to itself keeps the entry.
    case Change::Rename:
        entries.erase(change.name);
        entries[change.target] = change.node;
        break;
    }
}

} // namespace

CrashReplay::CrashReplay(FileTree const& start)
{
    // The root has to be the first node made, since root_node is index 0.
    m_nodes.emplace_back().directory = true;
    // A parent sorts before what it holds.
    for (std::string const& path : start.directories)
        if (Node* const node = Place(path))
            node->directory = true;
    for (auto const& [path, bytes] : start.files)
        if (Node* const node = Place(path))
            node->data = bytes;
    // Place fills only currentEntries. Copying them here makes the whole starting tree durable,
    // with nothing pending.
    for (Node& node : m_nodes)
        node.entries = node.currentEntries;
}

CrashReplay::Node* CrashReplay::Place(std::string const& path)
{
    std::size_t directory = 0;
    std::string name;
    if (!Parent(path, directory, name))
        return nullptr;
    // The size before the node is added is the index the node will get.
    m_nodes[directory].currentEntries[name] = m_nodes.size();
    return &m_nodes.emplace_back();
}

bool CrashReplay::Fail(std::string error)
{
    // Only the first error is kept. Apply refuses everything after it, because the model no longer
    // matches what the program did.
    if (m_error.empty())
        m_error = std::move(error);
    return false;
}

// Walks the live names: for "a/b/c" it looks up "a" and "b", then gives b's node as the directory
// and "c" as the name. An empty path or a trailing slash fails, as no name is left.
bool CrashReplay::Parent(std::string const& path, std::size_t& directory, std::string& name)
{
    directory = root_node;
    std::size_t at = 0;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', at)) {
        auto const entry = m_nodes[directory].currentEntries.find(path.substr(at, slash - at));
        if (entry == m_nodes[directory].currentEntries.end() || !m_nodes[entry->second].directory)
            return Fail("no directory holds " + path);
        directory = entry->second;
        at = slash + 1;
    }
    name = path.substr(at);
    if (name.empty())
        return Fail("the path " + path + " names nothing");
    return true;
}

bool CrashReplay::Find(std::string const& path, Entry& entry)
{
    if (!Parent(path, entry.directory, entry.name))
        return false;
    auto const& entries = m_nodes[entry.directory].currentEntries;
    auto const found = entries.find(entry.name);
    // A missing name is no failure here; the callers decide whether it has to stand.
    entry.node = found == entries.end() ? std::nullopt : std::optional<std::size_t>(found->second);
    return true;
}

// The change shows at once in the live names and waits in the queue for the durable ones. The
// result is always true, so that Apply can return it directly.
bool CrashReplay::ChangeName(std::size_t directory, NameChange change)
{
    Node& node = m_nodes[directory];
    ApplyName(node.currentEntries, change);
    node.nameChanges.push_back(std::move(change));
    return true;
}

// Settles this node alone. Syncing a new file makes its bytes durable but not its name, which
// waits in the parent directory's queue until that directory is synced.
void CrashReplay::Settle(Node& node)
{
    for (DataChange const& change : node.dataChanges)
        ApplyData(node.data, change);
    node.dataChanges.clear();
    node.entries = node.currentEntries;
    node.nameChanges.clear();
}

bool CrashReplay::Open(FileOp const& op)
{
    if (m_descriptors.count(op.fd))
        return Fail("descriptor " + std::to_string(op.fd) + " opened again before its close");
    std::size_t opened = root_node;
    // An empty path opens the root directory.
    if (!op.path.empty()) {
        Entry entry;
        if (!Find(op.path, entry))
            return false;
        if (op.created) {
            if (entry.node)
                return Fail(op.path + " made while it stands");
            opened = m_nodes.size();
            m_nodes.emplace_back();
            // Only the name is queued, in the parent: if the link is kept and no write is, the
            // image holds an empty file.
            ChangeName(entry.directory, {NameChange::Link, entry.name, {}, opened});
        } else if (!entry.node) {
            return Fail(op.path + " opened while it does not stand");
        } else {
            opened = *entry.node;
        }
    }
    if (op.truncated && !m_nodes[opened].directory)
        m_nodes[opened].dataChanges.push_back({true, 0, {}});
    m_descriptors[op.fd] = opened;
    return true;
}

bool CrashReplay::Apply(FileOp const& op)
{
    if (!m_error.empty())
        return false;
    auto const descriptor = m_descriptors.find(op.fd);
    bool const known = descriptor != m_descriptors.end();
    std::string const which = "descriptor " + std::to_string(op.fd);
    switch (op.kind) {
    case FileOp::Open:
        return Open(op);
    case FileOp::Write:
    case FileOp::Truncate:
        if (!known || m_nodes[descriptor->second].directory)
            return Fail("a write or truncation through " + which + ", which holds no file");
        // ApplyData turns the offset into an unsigned size, where a negative one would become
        // huge.
        if (op.offset < 0)
            return Fail("a write or truncation at " + std::to_string(op.offset));
        m_nodes[descriptor->second].dataChanges.push_back({op.kind == FileOp::Truncate, op.offset, op.bytes});
        return true;
    case FileOp::Sync:
        if (!known)
            return Fail("a sync of " + which + ", which is not open");
        Settle(m_nodes[descriptor->second]);
        return true;
    case FileOp::SyncFileSystem:
        // A negative descriptor names no particular file and is accepted; every node is settled
        // either way.
        if (op.fd >= 0 && !known)
            return Fail("a sync of the file system of " + which + ", which is not open");
        for (Node& node : m_nodes)
            Settle(node);
        return true;
    case FileOp::Close:
        if (!known)
            return Fail("a close of " + which + ", which is not open");
        // A close makes nothing durable: the node's queue stays as it is.
        m_descriptors.erase(descriptor);
        return true;
    case FileOp::Rename: {
        Entry from;
        Entry to;
        if (!Find(op.path, from) || !Find(op.target, to))
            return false;
        // A name change lives in the queue of one directory. A move between two would need both
        // queues, of which an image may keep different lengths.
        if (from.directory != to.directory)
            return Fail("a rename from one directory to another, " + op.path + " to " + op.target);
        if (!from.node)
            return Fail(op.path + " renamed while it does not stand");
        if (to.node && m_nodes[*to.node].directory)
            return Fail(op.path + " renamed over the directory " + op.target);
        return ChangeName(from.directory, {NameChange::Rename, from.name, to.name, *from.node});
    }
    case FileOp::Unlink:
    case FileOp::RemoveDirectory: {
        Entry entry;
        if (!Find(op.path, entry))
            return false;
        bool const removesDirectory = op.kind == FileOp::RemoveDirectory;
        if (!entry.node || m_nodes[*entry.node].directory != removesDirectory)
            return Fail(op.path + " removed while no " + (removesDirectory ? "directory" : "file") + " stands there");
        if (removesDirectory && !m_nodes[*entry.node].currentEntries.empty())
            return Fail("the directory " + op.path + " removed while it holds names");
        // The node itself stays in m_nodes: an open descriptor can still write to it, and an image
        // that does not keep this change shows the file or directory again.
        return ChangeName(entry.directory, {NameChange::Unlink, entry.name, {}, *entry.node});
    }
    case FileOp::MakeDirectory: {
        Entry entry;
        if (!Find(op.path, entry))
            return false;
        if (entry.node)
            return Fail("the directory " + op.path + " made while a name stands there");
        std::size_t const made = m_nodes.size();
        m_nodes.emplace_back().directory = true;
        return ChangeName(entry.directory, {NameChange::Link, entry.name, {}, made});
    }
    case FileOp::Output:
        return true;
    case FileOp::Unsupported:
        return Fail("the program made " + op.bytes + " at " + (op.path.empty() ? "the directory" : op.path) +
                    ", which the replay does not follow");
    }
    return Fail("an operation of kind " + std::to_string(op.kind));
}

std::size_t CrashReplay::Pending() const
{
    std::size_t pending = 0;
    for (Node const& node : m_nodes)
        pending += node.dataChanges.size() + node.nameChanges.size();
    return pending;
}

FileTree CrashReplay::Image(Keep const& keep, Faults const& faults) const
{
    std::vector<std::size_t> kept(m_nodes.size());
    for (std::size_t index = 0; index < m_nodes.size(); ++index) {
        Node const& node = m_nodes[index];
        std::size_t const count = node.directory ? node.nameChanges.size() : node.dataChanges.size();
        // Each node is cut off on its own, so changes to different nodes may survive out of order
        // while those of one node keep theirs. Of 3 writes, an answer of 1 keeps the first and an
        // answer of 5 keeps all 3.
        if (count > 0)
            kept[index] = std::min(keep(count), count);
    }
    FileTree tree;
    Build(root_node, {}, kept, faults, tree);
    return tree;
}

FileTree CrashReplay::Current() const
{
    // With every change kept, Data returns before it looks at the faults.
    return Image(&KeepAll);
}

std::string CrashReplay::Data(Node const& node, std::size_t kept, Faults const& faults)
{
    std::string data = node.data;
    for (std::size_t change = 0; change < kept; ++change)
        ApplyData(data, node.dataChanges[change]);
    // The first change not kept is the one the fault strikes. The count is compared first, as with
    // all kept there is no such change. A truncation is never damaged in part, only left out.
    if (kept == node.dataChanges.size() || node.dataChanges[kept].truncation || faults.fate == Fate::Lost)
        return data;
    DataChange const& write = node.dataChanges[kept];
    auto const offset = static_cast<std::size_t>(write.offset);
    std::size_t const end = offset + write.bytes.size();
    switch (faults.fate) {
    case Fate::Lost:
        break;
    case Fate::Torn: {
        // The file's size is as the write left it: zeros in what it grew
        // by stand where a sector did not.
        if (data.size() < end)
            data.resize(end);
        // Sectors are aligned to the file, not to the write. 100 bytes at offset 500 touch sectors
        // 0 and 1, so stands is asked about 0 and 1, for 12 bytes and 88 bytes.
        std::size_t const first = offset / sector_size;
        for (std::size_t sector = first; sector * sector_size < end; ++sector) {
            if (!faults.stands(sector - first))
                continue;
            std::size_t const from = std::max(offset, sector * sector_size);
            std::size_t const to = std::min(end, (sector + 1) * sector_size);
            std::copy(write.bytes.begin() + static_cast<std::ptrdiff_t>(from - offset),
                      write.bytes.begin() + static_cast<std::ptrdiff_t>(to - offset),
                      data.begin() + static_cast<std::ptrdiff_t>(from));
        }
        break;
    }
    case Fate::Zeros:
        // The file grows as the write would have made it, but the written range reads as zeros.
        ApplyData(data, DataChange{false, write.offset, std::string(write.bytes.size(), '\0')});
        break;
    case Fate::Dropped:
        // The struck write is skipped and all later changes still land, at their own offsets.
        for (std::size_t change = kept + 1; change < node.dataChanges.size(); ++change)
            ApplyData(data, node.dataChanges[change]);
        break;
    }
    return data;
}

void CrashReplay::Build(std::size_t directory, std::string const& path, std::vector<std::size_t> const& kept,
                        Faults const& faults, FileTree& tree) const
{
    Node const& node = m_nodes[directory];
    // Starts from the durable names, not the live ones. A file whose link is not kept is missing
    // from the tree even if its data was synced, and a directory left out takes all it holds with
    // it.
    std::map<std::string, std::size_t> entries = node.entries;
    for (std::size_t change = 0; change < kept[directory]; ++change)
        ApplyName(entries, node.nameChanges[change]);
    for (auto const& [name, index] : entries) {
        std::string const child = path.empty() ? name : path + "/" + name;
        if (m_nodes[index].directory) {
            tree.directories.insert(child);
            Build(index, child, kept, faults, tree);
            continue;
        }
        tree.files[child] = Data(m_nodes[index], kept[index], faults);
    }
}

} // namespace testsupport
