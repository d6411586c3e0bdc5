#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/object/comm_object_ref.h"

#include <QString>

namespace Comm {
class EditSession;
} // namespace Comm

namespace Lumadex {

// The directories that show items hold: a public directory's, a cuelist's
// cues and a macro's steps.
class DirectoryGateway {
public:
    DirectoryGateway() = delete;

    // Null for an item that holds none, and for no item.
    static Directory const* GetDirectory(Comm::ConstObjectRef<ShowItem> const& item);
    // The same for editing: the item is copied first when it is shared.
    static Directory* GetDirectory(Comm::ObjectRef<ShowItem>& item);
    // The directory's name for users: a public directory's own, otherwise
    // the item's quoted name before it; null for an item without one.
    static QString GetTextName(Comm::ConstObjectRef<ShowItem> const& item);
    // Rebuilds the directories held by the items filed in public directory
    // `publicDirectory` (object of array 1) and commits the session.
    static void refresh(Comm::EditSession* session, int publicDirectory);
};

} // namespace Lumadex
