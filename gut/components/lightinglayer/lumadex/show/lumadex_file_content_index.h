#pragma once

#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/object/comm_object.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/byte_buffer.h"
#include "system/xtti/glue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

namespace Lumadex {

// A content's tags, in the order its creator gave them (the vector of
// texts the library registers).
using TagVector = qor::vector<qor::gstring>;
// The vector's own byte order, spelled out: GCC's optimiser misjudges the
// length that the vector's comparison hands to memcmp and warns. Eight
// bytes at a time, read big-endian, without a call: every level of an
// index lookup compares, and digests differ within their first bytes.
struct HashOrder {
    bool operator()(ByteBuffer const& a, ByteBuffer const& b) const
    {
        std::size_t const common = std::min(a.size(), b.size());
        std::size_t at = 0;
        for (; at + 8 <= common; at += 8) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a.data() + at, 8);
            std::memcpy(&y, b.data() + at, 8);
            if (x != y)
                return __builtin_bswap64(x) < __builtin_bswap64(y);
        }
        int const order = common > at ? std::memcmp(a.data() + at, b.data() + at, common - at) : 0;
        return order < 0 || (order == 0 && a.size() < b.size());
    }
};

using ContentId2HashMap = std::map<FileContentId, ByteBuffer>;
using Hash2ContentIdMap = std::map<ByteBuffer, FileContentId, HashOrder>;
using ContentId2TagsMap = std::map<FileContentId, TagVector>;
using Tag2ContentIdsMap = std::map<qor::gstring, FileContentIdSet>;

// Object 0 of the file-content array: each content's hash, and the content
// that owns each hash, so that equal files are found without reading them.
class FileContentHashIndex : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1406;
    static xtti::member_map const member_list;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // False, changing nothing, when the id is indexed already or the hash
    // belongs to another content (that one logged as an Error).
    bool AddToHashIndex(FileContentId id, ByteBuffer hash);
    // The hash moves to this id, silently, even from another content, which
    // keeps its own entry. False when the id is not indexed.
    bool UpdateHashIndex(FileContentId id, ByteBuffer hash);
    // False when the id is not indexed.
    bool RemoveFromHashIndex(FileContentId id);

    // The invalid id for an unknown hash.
    FileContentId GetContentIdFromHash(ByteBuffer const& hash) const;
    // Empty for an unknown id.
    ByteBuffer GetHashFromContentId(FileContentId id) const;

    ContentId2HashMap m_contentIdHashMap;
    Hash2ContentIdMap m_hashContentIdMap;

private:
    // Forgets the hash's owner when that owner is `id`: a hash taken over
    // by another content stays findable under it.
    void ForgetOwner(ByteBuffer const& hash, FileContentId id);
};

// Object 1 of the file-content array: each content's tags, and the contents
// that carry each tag. Tags compare exactly, letter case counting.
class FileContentTagIndex : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1411;
    static xtti::member_map const member_list;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // Replaces the id's tags; an empty list takes the id out. Always true.
    bool ModifyTagIndex(FileContentId id, TagVector tags);

    TagVector GetTagsFromId(FileContentId id) const;
    FileContentIdSet GetIdsFromTag(qor::gstring const& tag) const;

    ContentId2TagsMap m_contentIdTagsMap;
    Tag2ContentIdsMap m_tagContentIdsMap;
};

// "FileContent": the contents' and their indexes' lines.
Os::Log::Context const& FileContentLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ContentId2HashMap);
XTTI_DECLARE(Lumadex::Hash2ContentIdMap);
XTTI_DECLARE(Lumadex::ContentId2TagsMap);
XTTI_DECLARE(Lumadex::Tag2ContentIdsMap);
XTTI_DECLARE(Lumadex::FileContentHashIndex);
XTTI_DECLARE(Lumadex::FileContentTagIndex);
