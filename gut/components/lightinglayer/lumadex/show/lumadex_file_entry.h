#pragma once

#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/object/comm_object.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <map>

namespace Lumadex {

// Free text attributes of a file entry, ordered by key.
using MetaDataAttributes = std::map<qor::gstring, qor::gstring>;

// One node of the media store in array 46: a folder when it has children,
// a file when it has a content. Interim: the stored record alone; the
// attribute accessors and the copy between databases come with the media
// store.
class FileEntry : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1369;
    static constexpr unsigned int ArrayId = 46;

    static xtti::member_map const member_list;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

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

} // namespace Lumadex

XTTI_DECLARE(Lumadex::MetaDataAttributes);
XTTI_DECLARE(Lumadex::FileEntry);
