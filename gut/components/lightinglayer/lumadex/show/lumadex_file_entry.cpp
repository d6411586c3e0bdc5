#include "lightinglayer/lumadex/show/lumadex_file_entry.h"

#include "system/xtti/containers.h"

xtti::member_map const Lumadex::FileEntry::member_list =
    XTTI_MEMBERS(Lumadex::FileEntry, XTTI_MEMBER(m_name, 27, 0x0B24), XTTI_MEMBER(m_addressStart, 21, 0x0B25),
                 XTTI_MEMBER(m_addressRange, 21, 0x0B0A), XTTI_MEMBER(m_contentId, 1372, 0x0B0B),
                 XTTI_MEMBER(m_thumbnailId, 1372, 0x0C02), XTTI_MEMBER(m_childIds, 1385, 0x0B0C),
                 XTTI_MEMBER(m_metaData, 1459, 0x0BA9), XTTI_BASE(Comm::Object, 54, 0x0B0D, L"Comm::Object"));

// Codes and names are shared by every stored show and fixture library.
XTTI_STD_MAP(std_mapTqor_gstring_qor_gstringT, Lumadex::MetaDataAttributes, 1458,
             "std::map<qor::gstring XCOMMA qor::gstring>", 27);
xtti::typedef_reg MetaDataAttributes_reg(1459, 1458);
XTTI_CLASS(Lumadex_FileEntry, Lumadex::FileEntry, 1369, "FileEntry", Lumadex::FileEntry::member_list, heap);
