#pragma once

#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/object/comm_object_map.h"
#include "task/progress/Progress.h"

#include <cstdint>
#include <set>

namespace Comm {
class EditSession;
}

namespace Lumadex {

// Removes the file entries, preview packages and file contents of the
// current show that nothing uses, in the edit session selected on the
// calling thread; nothing is committed. In use are the media of every
// package that serves a fixture type of the show, the asset folders, and
// what lies below them.
class RemoveUnusedMedia {
public:
    // How deep a walk goes below a root before it stops: the entries are
    // meant to form a tree, and a damaged one must not exhaust the stack.
    static constexpr unsigned int MaxDepth = 1024;

    RemoveUnusedMedia() = default;
    virtual ~RemoveUnusedMedia() = default;
    RemoveUnusedMedia(RemoveUnusedMedia const&) = delete;
    RemoveUnusedMedia& operator=(RemoveUnusedMedia const&) = delete;

    // The whole removal, marks of an earlier run forgotten; returns 1. The
    // caller must have selected a session.
    Task::Progress::Result Execute(Task::Progress& progress);
    // Marks the contents of entry `id` and of every entry below it, as the
    // entries map holds them, as used.
    void RecursiveEntryLookup(FileEntryId id, Comm::ObjectMap& entries);
    // Removes entry `id` and every entry below it, children first, passing
    // over every entry marked as used and what lies below it.
    void RecursiveEntryRemove(FileEntryId id, Comm::EditSession& session);

private:
    void Lookup(FileEntryId id, Comm::ObjectMap& entries, unsigned int depth, std::set<unsigned int>& visited);
    void Remove(FileEntryId id, Comm::EditSession& session, unsigned int depth, std::set<unsigned int>& visited);

    FileEntryIdSet m_usedEntries;
    FileContentIdSet m_usedContents;
};

// 2 x the preview packages + the file entries + the objects of array 45, as
// the arrays' caches hold them: the steps of Execute when the session holds
// no pending change to these arrays.
std::uint64_t RemoveUnusedMediaCount();

} // namespace Lumadex
