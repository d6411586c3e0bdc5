#pragma once

#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/xtti/glue.h"

namespace Comm {
class EditSession;
class Server;
} // namespace Comm

namespace Lumadex {

// The show's fixed media folders, object 5 of the public objects: file
// entries of array 46 that the media clean-up always counts as used. Made
// with a new show; an entry removed later leaves its id behind, and the
// folder then answers with no children.
class AssetHierarchy : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 1653;
    static constexpr unsigned int ObjectId = 5;

    enum Folder {
        PlotBackgrounds = 0,
    };

    static xtti::member_map const member_list;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // Adds the entry "Plot Backgrounds" when the hierarchy names none that
    // exists, on the server's arrays as the schema set-up does; a missing
    // array or hierarchy, or a refused entry, leaves everything as it was.
    static void initializeFolders(Comm::Server& server);

    // The hierarchy as the session sees it; empty when there is none.
    static Comm::ConstObjectRef<AssetHierarchy> getObjectRef(Comm::EditSession& session);
    // The folder's entry id; the invalid id for no hierarchy, no such
    // folder or a folder without an entry.
    static FileEntryId getFolderId(Comm::EditSession& session, Folder folder);
    // Adds every folder's entry id to the set.
    static void getFolderIds(Comm::EditSession& session, FileEntryIdSet& ids);
    // The entry's children replace the set; an invalid or missing entry
    // leaves it alone.
    static void getFolderChildIds(Comm::EditSession& session, FileEntryIdSet& ids, FileEntryId entryId);
    static void getFolderChildIds(Comm::EditSession& session, FileEntryIdSet& ids, Folder folder);

    // The same on the current show, each through a session of its own that
    // is dropped afterwards.
    static FileEntryId getFolderId(Folder folder);
    static void getFolderIds(FileEntryIdSet& ids);
    static void getFolderChildIds(FileEntryIdSet& ids, Folder folder);

    FileEntryId m_plot_backgrounds_entryId;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::AssetHierarchy);
