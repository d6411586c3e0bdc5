/*
 * Clears a show of media by marking and sweeping. Execute first reads the packages, entries and
 * content ids through the selected session, then walks down from the packages in use and from the
 * asset folders, and at last removes what the walks did not reach. The marks lie in m_usedEntries
 * and m_usedContents, which Lookup fills and Remove and the last loop consult. The marking must
 * therefore be finished before the first removal, or entries still in use would go.
 */
#include "lightinglayer/lumadex/show/lumadex_remove_unused_media.h"

#include "lightinglayer/lumadex/library/lumadex_preview_package.h"
#include "lightinglayer/lumadex/library/lumadex_preview_package_array.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_asset_hierarchy.h"
#include "lightinglayer/lumadex/show/lumadex_file_content.h"
#include "lightinglayer/lumadex/show/lumadex_file_content_array.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry_array.h"
#include "lightinglayer/lumadex/show/lumadex_maintenance_report.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/globals.h"

namespace Lumadex {

namespace {

// The array in which Execute looks up the type ids of a package to see whether the show has the
// type.
constexpr unsigned int media_type_array = 12;

// The phase texts are plain 8-bit texts, not translated.
void MediaPhase(Task::Progress& progress, char const* text)
{
    progress.AddString(QString::fromLatin1(text), Task::Progress::Information);
}

// Counts what the array's cache holds; a missing array adds nothing to the sum instead of failing
// it.
std::uint64_t MediaCacheSize(Comm::ArrayRef const& array)
{
    if (!array)
        return 0;
    Comm::ObjectMap cache;
    array->GetCache(cache);
    return cache.size();
}

} // namespace

Task::Progress::Result RemoveUnusedMedia::Execute(Task::Progress& progress)
{
    Comm::EditSession* const session = Comm::EditSession::GetSelected(*Database::Get());
    // The session is used without a further test from here on, so a caller that selected none must
    // be stopped at this point.
    Trap(!session);
    // Marks of an earlier run could keep what this run finds unused.
    m_usedEntries.clear();
    m_usedContents.clear();

    MediaPhase(progress, "Getting Content Entries for traversal");
    Comm::ObjectMap packages;
    Comm::ObjectMap entries;
    std::set<unsigned int> contents;
    session->GetObjects(PreviewPackage::ArrayId, packages, throw_off);
    session->GetObjects(FileEntry::ArrayId, entries, throw_off);
    // Contents are fetched as ids alone, and the objects are looked at one by one in the last
    // loop. All three collections are taken before anything is removed, so the loops below run
    // over them and not over arrays that change beneath them.
    session->GetObjectIds(FileContent::ArrayId, contents, throw_off);

    MediaPhase(progress, "Checking Packages for Media Usage");
    PreviewPackageIdSet usedPackages;
    for (auto const& [id, object] : packages) {
        progress.MoveCurrent(1);
        auto const* package = dynamic_cast<PreviewPackage const*>(object.GetObject());
        if (!package)
            continue;
        // One type present in the show is enough. With type ids 7 and 9, of which the show has
        // just 9, the first is passed over, the second marks the package and its previews, and the
        // break keeps the previews from being walked once more for a further type.
        for (TypeId const typeId : package->m_typeIds) {
            if (!session->GetObject(media_type_array, static_cast<unsigned int>(typeId), throw_off))
                continue;
            usedPackages.insert(id);
            for (FuncPreviewKey const& key : package->GetFuncPreviews()) {
                PackageFuncPreview const* preview = package->GetFuncPreview(key);
                if (!preview || preview->rootId == Comm::invalid_object_id)
                    continue;
                // Lookup marks the children of an entry but not the entry it starts from, so the
                // root has to be marked here. Without this line the root would be removed in the
                // sweep while its children stayed.
                m_usedEntries.insert(preview->rootId);
                RecursiveEntryLookup(preview->rootId, entries);
            }
            break;
        }
    }

    MediaPhase(progress, "Checking Assets for Media Usage");
    // The asset folders are roots of their own: what lies in them stays even when no package
    // refers to it.
    FileEntryIdSet folders;
    AssetHierarchy::getFolderIds(*session, folders);
    for (FileEntryId const folder : folders) {
        if (folder == Comm::invalid_object_id)
            continue;
        m_usedEntries.insert(folder);
        RecursiveEntryLookup(folder, entries);
    }

    MediaPhase(progress, "Removing unused File Entries");
    // The map still lists entries that went with their parent. If unused folder 3 holds entry 8,
    // the walk from 3 removes both; when the loop comes to 8, the session has no such entry and
    // Remove returns at once.
    for (auto const& entry : entries) {
        progress.MoveCurrent(1);
        if (!m_usedEntries.count(entry.first))
            RecursiveEntryRemove(entry.first, *session);
    }

    MediaPhase(progress, "Removing unused Preview Packages");
    // The packages are walked a second time, with a step for each, which is why
    // RemoveUnusedMediaCount takes them twice.
    for (auto const& package : packages) {
        progress.MoveCurrent(1);
        if (!usedPackages.count(package.first))
            session->RemoveObject(PreviewPackage::ArrayId, package.first, throw_off);
    }

    MediaPhase(progress, "Removing unused File Content");
    unsigned int removed = 0;
    for (unsigned int const id : contents) {
        // The step comes before both tests, so that contents kept and indexes passed over count as
        // well.
        progress.MoveCurrent(1);
        if (m_usedContents.count(id))
            continue;
        // The hash and tag indexes share the array and are no contents.
        if (!dynamic_cast<FileContent const*>(session->GetObject(FileContent::ArrayId, id, throw_off).GetObject()))
            continue;
        session->RemoveObject(FileContent::ArrayId, id, throw_off);
        ++removed;
        progress.AddString(MaintenanceText("Removing unused File Content: ") + QString::number(removed),
                           Task::Progress::Information);
    }
    return Task::Progress::Success;
}

void RemoveUnusedMedia::RecursiveEntryLookup(FileEntryId id, Comm::ObjectMap& entries)
{
    // A new set for each root: it stops repeats within one walk, while an entry below two roots is
    // visited from both.
    std::set<unsigned int> visited;
    Lookup(id, entries, 0, visited);
}

void RemoveUnusedMedia::RecursiveEntryRemove(FileEntryId id, Comm::EditSession& session)
{
    std::set<unsigned int> visited;
    Remove(id, session, 0, visited);
}

void RemoveUnusedMedia::Lookup(FileEntryId id, Comm::ObjectMap& entries, unsigned int depth,
                               std::set<unsigned int>& visited)
{
    // The root has depth 0, so entries up to 1024 levels below it are still handled and the walk
    // turns back at 1025. The insert fails for an id already seen, which ends a loop such as 4
    // holding 6 and 6 holding 4.
    if (depth > MaxDepth || !visited.insert(id).second)
        return;
    auto const found = entries.find(id);
    if (found == entries.end())
        return;
    auto const* entry = dynamic_cast<FileEntry const*>(found->second.GetObject());
    if (!entry)
        return;
    if (entry->m_contentId != Comm::invalid_object_id)
        m_usedContents.insert(entry->m_contentId);
    // Thumbnails are kept in the same array as the contents, and the last loop of Execute would
    // remove them without this mark.
    if (entry->m_thumbnailId != Comm::invalid_object_id)
        m_usedContents.insert(entry->m_thumbnailId);
    FileEntryIdSet const children = entry->m_childIds;
    for (FileEntryId const child : children) {
        m_usedEntries.insert(child);
        Lookup(child, entries, depth + 1, visited);
    }
}

void RemoveUnusedMedia::Remove(FileEntryId id, Comm::EditSession& session, unsigned int depth,
                               std::set<unsigned int>& visited)
{
    // A used entry below an unused folder stays with all it holds.
    if (depth > MaxDepth || m_usedEntries.count(id) || !visited.insert(id).second)
        return;
    // The reference is held to the end of the function, so that the entry stays valid while its
    // children are being removed.
    Comm::ObjectRef<Comm::Object> const object = session.GetObject(FileEntry::ArrayId, id, throw_off);
    auto const* entry = dynamic_cast<FileEntry const*>(object.GetObject());
    if (!entry)
        return;
    // A copy, so that the loop does not depend on the entry's own set while the session changes.
    FileEntryIdSet const children = entry->m_childIds;
    for (FileEntryId const child : children)
        Remove(child, session, depth + 1, visited);
    session.RemoveObject(FileEntry::ArrayId, id, throw_off);
}

std::uint64_t RemoveUnusedMediaCount()
{
    // With 10 packages, 200 entries and 150 objects in the content array the total is 2 * 10 + 200
    // + 150 = 370.
    return 2 * MediaCacheSize(PreviewPackageArray::Get()) + MediaCacheSize(FileEntryArray::Get()) +
           MediaCacheSize(FileContentArray::Get());
}

} // namespace Lumadex
