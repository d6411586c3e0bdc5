#pragma once

#include "lightinglayer/lumadex/show/lumadex_file_content_index.h"
#include "system/comm/object/comm_object.h"
#include "system/qorlib/string.h"
#include "system/xtti/byte_buffer.h"
#include "system/xtti/glue.h"

namespace Comm {
class Database;
class EditSession;
} // namespace Comm

namespace Task {
class Progress;
}

namespace Lumadex {

// One stored media file of array 45, whole, with the hash by which equal
// files are shared and its tags. Its edit hooks keep the array's hash and
// tag indexes in step inside the same session.
class FileContent : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 1374;
    static constexpr unsigned int ArrayId = 45;
    static constexpr unsigned int HashIndexId = 0;
    static constexpr unsigned int TagIndexId = 1;

    static xtti::member_map const member_list;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    // Never refuse the edit: an index that cannot follow is logged.
    void OnAdd(Comm::EditSession& session, unsigned int id) const override;
    void OnUpdate(Comm::EditSession& session, unsigned int id) const override;
    void OnRemove(Comm::EditSession& session, unsigned int id) const override;

    // The content of the database with the hash, as its selected session
    // sees the hash index; the invalid id for none.
    static Comm::ObjectId GetIdFromTargetDB(ByteBuffer const& hash, Comm::Database& database);
    // Copies content `id` of the source into the target and gives its id
    // there, or the invalid id after reporting why (nothing reported when
    // the progress was cancelled). A target content of the same non-empty
    // hash is shared only when its bytes are the same: a creator's hash may
    // collide, and a file is never swapped for another's. The copy is
    // committed at once, and the target's store has written it when this
    // returns (or 30 s passed), so that copying many large contents holds
    // about one; a content stays the target's even when the copy of what
    // names it fails. Only where the target's selected session edits the
    // contents already does it join that session instead.
    static Comm::ObjectId Copy(Comm::ObjectId id, Comm::Database& source, Comm::Database& target,
                               Task::Progress& progress);

    qor::gstring m_type;
    ByteBuffer m_hash;
    ByteBuffer m_data;
    TagVector m_tags;
};

} // namespace Lumadex

// The content's tags as the session sees the tag index; empty when unknown.
Lumadex::TagVector GetTagsFromId(Comm::EditSession& session, Lumadex::FileContentId id);
// The contents that carry the tag, exactly so written; empty when none.
Lumadex::FileContentIdSet GetIdsFromTag(Comm::EditSession& session, qor::gstring const& tag);

XTTI_DECLARE(Lumadex::FileContent);
