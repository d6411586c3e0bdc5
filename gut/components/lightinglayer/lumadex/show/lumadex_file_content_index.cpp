/*
 * Keeps two pairs of in-memory maps for file contents, one pair between ids and hashes, the other
 * between ids and tags. A change to a pair uses the id's own entry to find which reverse entries
 * have to go, then writes both directions. Lookups read a single map and return a copy, or an
 * empty value on a miss. No lock is taken here, so callers must keep changes and lookups from
 * overlapping. The registrations at the end tie both classes and their four maps to fixed numeric
 * type codes.
 */
#include "lightinglayer/lumadex/show/lumadex_file_content_index.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/xtti/containers.h"

#include <utility>

namespace Lumadex {

Os::Log::Context const& FileContentLogContext()
{
    static Os::Log::Context const context("FileContent", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace {

// Where the id's entry is or would go. A new content's id is above every
// indexed one, so the end is tried before the map is searched.
template <class Map>
typename Map::iterator PlaceOf(Map& map, FileContentId id)
{
    // With keys 3, 5 and 9, id 12 gets the end without a search, while id 6 gets the entry of 9.
    // The result may therefore belong to another id, and callers compare its key before they treat
    // the id as present.
    if (map.empty() || map.rbegin()->first < id)
        return map.end();
    return map.lower_bound(id);
}

} // namespace

bool FileContentHashIndex::AddToHashIndex(FileContentId id, ByteBuffer hash)
{
    // Each map is searched once: the places found are where the entries go.
    auto const entry = PlaceOf(m_contentIdHashMap, id);
    if (entry != m_contentIdHashMap.end() && entry->first == id)
        return false;
    // The first hash not below the new one is found, so if the new one is not below it either, the
    // two are equal. Otherwise the same place serves as the insertion hint.
    auto const owner = m_hashContentIdMap.lower_bound(hash);
    if (owner != m_hashContentIdMap.end() && !m_hashContentIdMap.key_comp()(hash, owner->first)) {
        OS_LOG(FileContentLogContext(), Os::Log::Error,
               "Warning: found identical hashes with different "
                   << " FileContentIds. Found id " << owner->second.id << " already in HashIndex. Tried to add "
                   << id.id);
        return false;
    }
    // Both refusals lie above, so a false answer leaves the two maps as they were. The hash is
    // copied here and moved on the next line; in the other order this map would get an emptied
    // key.
    m_hashContentIdMap.emplace_hint(owner, hash, id);
    m_contentIdHashMap.emplace_hint(entry, id, std::move(hash));
    return true;
}

// Say contents 5 and 7 held hashes A and B, and 5 was then updated to B. B now leads to 5 while 7
// still lists B, so removing 7 must not erase B, and the owner test prevents that.
void FileContentHashIndex::ForgetOwner(ByteBuffer const& hash, FileContentId id)
{
    if (auto const owner = m_hashContentIdMap.find(hash); owner != m_hashContentIdMap.end() && owner->second == id)
        m_hashContentIdMap.erase(owner);
}

bool FileContentHashIndex::UpdateHashIndex(FileContentId id, ByteBuffer hash)
{
    auto const entry = m_contentIdHashMap.find(id);
    if (entry == m_contentIdHashMap.end())
        return false;
    // Must run while the entry still holds the old hash, which is the key to forget. If old and
    // new hash are equal, the next line simply puts the owner back.
    ForgetOwner(entry->second, id);
    m_hashContentIdMap.insert_or_assign(hash, id);
    entry->second = std::move(hash);
    return true;
}

bool FileContentHashIndex::RemoveFromHashIndex(FileContentId id)
{
    auto const entry = m_contentIdHashMap.find(id);
    if (entry == m_contentIdHashMap.end())
        return false;
    ForgetOwner(entry->second, id);
    m_contentIdHashMap.erase(entry);
    return true;
}

FileContentId FileContentHashIndex::GetContentIdFromHash(ByteBuffer const& hash) const
{
    auto const owner = m_hashContentIdMap.find(hash);
    return owner == m_hashContentIdMap.end() ? FileContentId() : owner->second;
}

ByteBuffer FileContentHashIndex::GetHashFromContentId(FileContentId id) const
{
    auto const entry = m_contentIdHashMap.find(id);
    return entry == m_contentIdHashMap.end() ? ByteBuffer() : entry->second;
}

bool FileContentTagIndex::ModifyTagIndex(FileContentId id, TagVector tags)
{
    // The id's place is found once, for the old entry and the new one.
    auto at = PlaceOf(m_contentIdTagsMap, id);
    if (at != m_contentIdTagsMap.end() && at->first == id) {
        // A tag listed twice does no harm: on its second turn its set is either gone, which the
        // continue handles, or no longer holds the id.
        for (qor::gstring const& tag : at->second) {
            auto const carriers = m_tagContentIdsMap.find(tag);
            if (carriers == m_tagContentIdsMap.end())
                continue;
            carriers->second.erase(id);
            // Sets left empty are dropped, so the tags in this map are those that some content
            // carries.
            if (carriers->second.empty())
                m_tagContentIdsMap.erase(carriers);
        }
        // The entry after the erased one is exactly where the id goes back in, so the place stays
        // good as a hint.
        at = m_contentIdTagsMap.erase(at);
    }
    if (tags.empty())
        return true;
    // At the end first, for the same reason: the tag's older carriers are
    // not read.
    for (qor::gstring const& tag : tags) {
        FileContentIdSet& carriers = m_tagContentIdsMap[tag];
        carriers.insert(carriers.end(), id);
    }
    m_contentIdTagsMap.emplace_hint(at, id, std::move(tags));
    return true;
}

TagVector FileContentTagIndex::GetTagsFromId(FileContentId id) const
{
    auto const entry = m_contentIdTagsMap.find(id);
    return entry == m_contentIdTagsMap.end() ? TagVector() : entry->second;
}

FileContentIdSet FileContentTagIndex::GetIdsFromTag(qor::gstring const& tag) const
{
    auto const carriers = m_tagContentIdsMap.find(tag);
    return carriers == m_tagContentIdsMap.end() ? FileContentIdSet() : carriers->second;
}

// Member codes such as 1412 are the aliases that the typedef registrations below pair with the map
// codes, here 1421, so both places have to agree.
xtti::member_map const FileContentHashIndex::member_list = XTTI_MEMBERS(
    FileContentHashIndex, XTTI_MEMBER(m_contentIdHashMap, 1412, 0x0B70), XTTI_MEMBER(m_hashContentIdMap, 1413, 0x0B6D),
    XTTI_BASE(Comm::Object, Comm::Object::TypeCode, 0x0B3E, L"Comm::Object"));

xtti::member_map const FileContentTagIndex::member_list = XTTI_MEMBERS(
    FileContentTagIndex, XTTI_MEMBER(m_contentIdTagsMap, 1418, 0x0B6E), XTTI_MEMBER(m_tagContentIdsMap, 1419, 0x0B6F),
    XTTI_BASE(Comm::Object, Comm::Object::TypeCode, 0x0B6C, L"Comm::Object"));

} // namespace Lumadex

// Codes and names are shared by every stored show and fixture library.
XTTI_STD_MAP_OF(std_mapTFileContentId_ByteBufferT, Lumadex::ContentId2HashMap, 1421,
                "std::map<FileContentId XCOMMA ByteBuffer>", 1372, 1350);
XTTI_STD_MAP_OF(std_mapTByteBuffer_FileContentIdT, Lumadex::Hash2ContentIdMap, 1414,
                "std::map<ByteBuffer XCOMMA FileContentId>", 1350, 1372);
XTTI_STD_MAP_OF(std_mapTFileContentId_TagVectorT, Lumadex::ContentId2TagsMap, 1416,
                "std::map<FileContentId XCOMMA TagVector>", 1372, 1410);
XTTI_STD_MAP_OF(std_mapTqor_gstring_FileContentIdSetT, Lumadex::Tag2ContentIdsMap, 1420,
                "std::map<qor::gstring XCOMMA FileContentIdSet>", 27, 1415);
xtti::typedef_reg TagVector_reg(1410, 269);
xtti::typedef_reg ContentId2HashMap_reg(1412, 1421);
xtti::typedef_reg Hash2ContentIdMap_reg(1413, 1414);
xtti::typedef_reg ContentId2TagsMap_reg(1418, 1416);
xtti::typedef_reg Tag2ContentIdsMap_reg(1419, 1420);
// The code repeats the class's TypeCode, 1406, and must stay equal to it.
XTTI_CLASS(Lumadex_FileContentHashIndex, Lumadex::FileContentHashIndex, 1406, "FileContentHashIndex",
           Lumadex::FileContentHashIndex::member_list, heap);
XTTI_CLASS(Lumadex_FileContentTagIndex, Lumadex::FileContentTagIndex, 1411, "FileContentTagIndex",
           Lumadex::FileContentTagIndex::member_list, heap);
