#include "lightinglayer/lumadex/show/lumadex_asset_hierarchy.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"

namespace Lumadex {

namespace {

constexpr unsigned int public_array = 0;

} // namespace

void AssetHierarchy::initializeFolders(Comm::Server& server)
{
    Comm::ArrayRef const objects = server.GetArray(public_array);
    if (!objects)
        return;
    Comm::ObjectRef<AssetHierarchy> hierarchy(objects->GetObject(ObjectId, throw_off).GetObject());
    Comm::ArrayRef const entries = server.GetArray(FileEntry::ArrayId);
    if (!hierarchy || !entries)
        return;
    FileEntryId const present = hierarchy.get()->m_plot_backgrounds_entryId;
    if (present != Comm::invalid_object_id && entries->GetObject(present, throw_off))
        return;
    auto* const made = new FileEntry;
    Comm::ObjectRef<Comm::Object> const folder(made);
    made->m_name = L"Plot Backgrounds";
    Comm::object_reference added;
    if (!entries->AddObject(added, folder, throw_off))
        return;
    hierarchy->m_plot_backgrounds_entryId = added.id;
    objects->UpdateObject(ObjectId, Comm::ObjectRef<Comm::Object>(hierarchy.get()), throw_off);
}

Comm::ConstObjectRef<AssetHierarchy> AssetHierarchy::getObjectRef(Comm::EditSession& session)
{
    return Comm::ConstObjectRef<AssetHierarchy>(session.GetObject(public_array, ObjectId, throw_off).GetObject());
}

FileEntryId AssetHierarchy::getFolderId(Comm::EditSession& session, Folder folder)
{
    if (folder != PlotBackgrounds)
        return FileEntryId();
    Comm::ConstObjectRef<AssetHierarchy> const hierarchy = getObjectRef(session);
    return hierarchy ? hierarchy->m_plot_backgrounds_entryId : FileEntryId();
}

void AssetHierarchy::getFolderIds(Comm::EditSession& session, FileEntryIdSet& ids)
{
    FileEntryId const id = getFolderId(session, PlotBackgrounds);
    if (id != Comm::invalid_object_id)
        ids.insert(id);
}

void AssetHierarchy::getFolderChildIds(Comm::EditSession& session, FileEntryIdSet& ids, FileEntryId entryId)
{
    if (entryId == Comm::invalid_object_id)
        return;
    Comm::ConstObjectRef<FileEntry> const entry(session.GetObject(FileEntry::ArrayId, entryId, throw_off).GetObject());
    if (entry)
        ids = entry->m_childIds;
}

void AssetHierarchy::getFolderChildIds(Comm::EditSession& session, FileEntryIdSet& ids, Folder folder)
{
    getFolderChildIds(session, ids, getFolderId(session, folder));
}

FileEntryId AssetHierarchy::getFolderId(Folder folder)
{
    Comm::EditSession session(*Database::Get());
    return getFolderId(session, folder);
}

void AssetHierarchy::getFolderIds(FileEntryIdSet& ids)
{
    Comm::EditSession session(*Database::Get());
    getFolderIds(session, ids);
}

void AssetHierarchy::getFolderChildIds(FileEntryIdSet& ids, Folder folder)
{
    Comm::EditSession session(*Database::Get());
    getFolderChildIds(session, ids, folder);
}

} // namespace Lumadex

xtti::member_map const Lumadex::AssetHierarchy::member_list =
    XTTI_MEMBERS(Lumadex::AssetHierarchy, XTTI_MEMBER(m_plot_backgrounds_entryId, 1370, 3283),
                 XTTI_BASE(Lumadex::ShowItem, 5, 3284, L"ShowItem"));

XTTI_CLASS(Lumadex_AssetHierarchy, Lumadex::AssetHierarchy, 1653, "AssetHierarchy",
           Lumadex::AssetHierarchy::member_list, heap);
