#include "lightinglayer/lumadex/library/lumadex_meta_type.h"

#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "system/xtti/containers.h"

namespace Lumadex {

xtti::member_map const MetaType::member_list =
    XTTI_MEMBERS(MetaType, XTTI_MEMBER(name, 27, 2233), XTTI_MEMBER(manuId, 22, 2234), XTTI_MEMBER(productId, 22, 2235),
                 XTTI_MEMBER(zub2productId, 22, 2236), XTTI_MEMBER(configId, 22, 2237),
                 XTTI_MEMBER(firmwareId, 22, 2238), XTTI_MEMBER(revisionId, 22, 2239), XTTI_MEMBER(author, 27, 2240),
                 XTTI_MEMBER(dateModified, 27, 2267), XTTI_MEMBER(notes, 27, 2241), XTTI_MEMBER(status, 828, 2242),
                 XTTI_MEMBER(dmxFootprint, 22, 2262), XTTI_MEMBER(protocols, 269, 3131), XTTI_MEMBER(outputs, 22, 3134),
                 XTTI_MEMBER(personalityIDs, 1611, 3257), XTTI_BASE(ShowItem, ShowItem::TypeCode, 2248, L"ShowItem"));

} // namespace Lumadex

XTTI_CLASS(MetaType, Lumadex::MetaType, 1048, "MetaType", Lumadex::MetaType::member_list, heap);
