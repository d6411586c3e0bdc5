#pragma once

#include "lightinglayer/lumadex/library/lumadex_file_entry_copies.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/object/comm_object.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <map>

namespace Comm {
class Database;
}

namespace Task {
class Progress;
}

namespace Lumadex {

// Free text attributes of a file entry, ordered by key.
using MetaDataAttributes = std::map<qor::gstring, qor::gstring>;

// One node of the media store in array 46: a folder when it has children,
// a file when it has a content (and maybe a thumbnail).
class FileEntry : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1369;
    static constexpr unsigned int ArrayId = 46;

    static xtti::member_map const member_list;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The value under the key; on a miss the empty text, `found` untouched.
    qor::gstring getAttribute(qor::gstring const& key, bool* found) const;
    // False on a miss, `value` untouched.
    bool getAttribute(qor::gstring const& key, qor::gstring& value) const;
    void setAttribute(qor::gstring key, qor::gstring value);
    void removeAttribute(qor::gstring key);
    // Ascending.
    qor::vector<qor::gstring> getAttributeKeys() const;

    // Copies entry `id` of the source, its content, thumbnail and children,
    // children first, into the target's selected session; the new id, or
    // the invalid id after reporting why (nothing reported when the progress
    // was cancelled). What the copy added before a failure stays in the
    // session, and the contents it copied stay committed (FileContent::Copy).
    // An entry reached twice is copied once; a cycle, or a tree deeper than
    // FileEntryCopies::MaxDepth, fails.
    static Comm::ObjectId Copy(Comm::ObjectId id, Comm::Database& source, Comm::Database& target,
                               Task::Progress& progress);
    // The same, sharing what `copies` holds from an earlier call.
    static Comm::ObjectId Copy(Comm::ObjectId id, Comm::Database& source, Comm::Database& target,
                               Task::Progress& progress, FileEntryCopies& copies);

    qor::gstring m_name;
    // The number the entry is picked by among its parent's children.
    std::int32_t m_addressStart = 0;
    // Kept beside the number; -1 when not set.
    std::int32_t m_addressRange = -1;
    FileContentId m_contentId;
    FileContentId m_thumbnailId;
    FileEntryIdSet m_childIds;
    MetaDataAttributes m_metaData;
};

// "FileEntry".
Os::Log::Context const& FileEntryLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::MetaDataAttributes);
XTTI_DECLARE(Lumadex::FileEntry);
