#include "lightinglayer/lumadex/show/lumadex_file_content.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/show/lumadex_file_content_array.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/xtti/containers.h"
#include "task/progress/NullProgress.h"

#include <QCoreApplication>

#include <utility>

namespace Lumadex {

namespace {

// Array 45: the contents, with ids 0 and 1 kept for the indexes.
class FileContentSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override
    {
        if (server.GetArray(FileContent::ArrayId))
            return true;
        OS_LOG(FileContentLogContext(), Os::Log::Critical, "FILE_CONTENT_ID_SPACE array not found");
        return false;
    }
};

// The index object as the session sees it, ready to change; empty when the
// id holds no index of that class. The session's own pending copy is changed
// in place and a committed one copied on the first write, so that a session
// copies each index once however many contents it adds.
template <class Index>
Comm::ObjectRef<Index> IndexToEdit(Comm::EditSession& session, unsigned int id)
{
    Comm::ObjectRef<Index> index(session.GetObject(FileContent::ArrayId, id, throw_off).GetObject());
    if (!index)
        return index;
    Comm::ObjectMap const* pending = session.GetObjectMap(FileContent::ArrayId);
    auto const held = pending ? pending->find(id) : Comm::ObjectMap::const_iterator();
    index.SetCopyOnWrite(!pending || held == pending->end() || held->second.GetObject() != index.get());
    return index;
}

// Hands the changed index to the session holding no reference of its own,
// so that the session takes it as it is rather than copying it again. The
// session's own pending copy, changed in place, is where the session looks
// already: handing it over again would change nothing.
template <class Index>
bool RecordIndex(Comm::EditSession& session, unsigned int id, Comm::ObjectRef<Index>& index)
{
    if (!index.GetCopyOnWrite())
        return true;
    Comm::ObjectRef<Comm::Object> const object(index.get());
    index._clear();
    return session.UpdateObject(FileContent::ArrayId, id, object, throw_off);
}

// The index object to change, made empty under its id when the array lacks
// it; empty, logged, when it cannot be added.
template <class Index>
Comm::ObjectRef<Index> IndexToGrow(Comm::EditSession& session, unsigned int id, char const* name)
{
    if (Comm::ObjectRef<Index> index = IndexToEdit<Index>(session, id))
        return index;
    Comm::object_reference at;
    at.id = id;
    if (!session.AddObject(FileContent::ArrayId, at, Comm::ObjectRef<Comm::Object>(new Index), throw_off)) {
        OS_LOG(FileContentLogContext(), Os::Log::Error,
               "Could not add new " << name << " "
                                    << " object to the database. "
                                    << " Failed");
        return Comm::ObjectRef<Index>();
    }
    return IndexToEdit<Index>(session, id);
}

template <class Index>
Comm::ConstObjectRef<Index> IndexSeen(Comm::EditSession& session, unsigned int id)
{
    return Comm::ConstObjectRef<Index>(session.GetObject(FileContent::ArrayId, id, throw_off).GetObject());
}

void ReportContentFailure(Task::Progress& progress, QString const& text)
{
    ReportCopyFailure(progress, FileContentLogContext(), text);
}

QString ContentText(char const* text)
{
    return QCoreApplication::translate("QObject", text);
}

// How long a copy waits for the target's store to write a content before
// it reads the next one.
constexpr unsigned int StoreWaitMs = 30000;

// The copy committed in a session of its own, so that the target's session
// does not hold the media of a whole package until it commits; added to
// that session instead when it edits the contents already, since a commit
// beside it would put its copies of the index objects out of step.
bool AddCopy(Comm::Database& target, Comm::Array& contents, Comm::object_reference& at, FileContent* copy)
{
    Comm::EditSession const* const selected = Comm::EditSession::GetSelected(target);
    if (selected && selected->GetObjectMap(FileContent::ArrayId))
        return contents.multi_add(at, Comm::ObjectRef<Comm::Object>(copy), throw_off);
    Comm::EditSession own(target);
    {
        Comm::ObjectRef<Comm::Object> const added(copy);
        if (!own.AddObject(FileContent::ArrayId, at, added, throw_off))
            return false;
    }
    // The session alone holds the copy when it commits, which takes it as it
    // is rather than cloning it.
    if (!own.Commit(throw_off, Task::NullProgress))
        return false;
    // A store that writes slower than the copy reads would otherwise hold
    // every content of a package at once; the copy stands either way.
    target.AwaitWritten(StoreWaitMs);
    return true;
}

} // namespace

void FileContent::OnAdd(Comm::EditSession& session, unsigned int id) const
{
    Comm::ObjectRef<FileContentHashIndex> hashes =
        IndexToGrow<FileContentHashIndex>(session, HashIndexId, "FileContentHashIndex");
    if (!hashes)
        return;
    if (hashes->AddToHashIndex(id, m_hash))
        RecordIndex(session, HashIndexId, hashes);
    else
        OS_LOG(FileContentLogContext(), Os::Log::Error,
               "Add of new index " << id << " with hash mapping"
                                   << " failed");
    if (m_tags.empty())
        return;
    Comm::ObjectRef<FileContentTagIndex> tags =
        IndexToGrow<FileContentTagIndex>(session, TagIndexId, "FileContentTagIndex");
    if (!tags)
        return;
    if (tags->ModifyTagIndex(id, m_tags))
        RecordIndex(session, TagIndexId, tags);
    else
        OS_LOG(FileContentLogContext(), Os::Log::Error,
               "Add of new index " << id << " with tag mapping"
                                   << " failed");
}

void FileContent::OnUpdate(Comm::EditSession& session, unsigned int id) const
{
    if (Comm::ObjectRef<FileContentHashIndex> hashes = IndexToEdit<FileContentHashIndex>(session, HashIndexId)) {
        if (hashes->UpdateHashIndex(id, m_hash))
            RecordIndex(session, HashIndexId, hashes);
        else
            OS_LOG(FileContentLogContext(), Os::Log::Error,
                   "Could not update index " << id << " with hash mapping for FileContentHashIndex."
                                             << " Failed.");
    }
    if (Comm::ObjectRef<FileContentTagIndex> tags = IndexToEdit<FileContentTagIndex>(session, TagIndexId)) {
        if (tags->ModifyTagIndex(id, m_tags))
            RecordIndex(session, TagIndexId, tags);
        else
            OS_LOG(FileContentLogContext(), Os::Log::Error,
                   "Could not update index " << id << " with tag mapping for FileContentTagIndex."
                                             << " Failed.");
    }
}

void FileContent::OnRemove(Comm::EditSession& session, unsigned int id) const
{
    if (Comm::ObjectRef<FileContentHashIndex> hashes = IndexToEdit<FileContentHashIndex>(session, HashIndexId)) {
        if (hashes->RemoveFromHashIndex(id))
            RecordIndex(session, HashIndexId, hashes);
        else
            OS_LOG(FileContentLogContext(), Os::Log::Error,
                   "Could not remove index " << id << " with hash mapping from FileContentHashIndex."
                                             << " Failed.");
    }
    if (Comm::ObjectRef<FileContentTagIndex> tags = IndexToEdit<FileContentTagIndex>(session, TagIndexId)) {
        if (tags->ModifyTagIndex(id, TagVector()))
            RecordIndex(session, TagIndexId, tags);
        else
            OS_LOG(FileContentLogContext(), Os::Log::Error,
                   "Could not remove index " << id << " with tag mapping from FileContentTagIndex."
                                             << " Failed.");
    }
}

Comm::ObjectId FileContent::GetIdFromTargetDB(ByteBuffer const& hash, Comm::Database& database)
{
    Comm::ArrayRef const contents = database.GetArray(ArrayId);
    if (!contents)
        return Comm::invalid_object_id;
    Comm::ConstObjectRef<FileContentHashIndex> const hashes(contents->get_edit(HashIndexId, throw_off).GetObject());
    return hashes ? hashes->GetContentIdFromHash(hash).id : Comm::invalid_object_id;
}

Comm::ObjectId FileContent::Copy(Comm::ObjectId id, Comm::Database& source, Comm::Database& target,
                                 Task::Progress& progress)
{
    if (progress.IsCancelled())
        return Comm::invalid_object_id;
    Comm::ArrayRef const from = source.GetArray(ArrayId);
    if (!from) {
        ReportContentFailure(
            progress, ContentText("FileContent array not found in source database %1").arg(DatabaseName(source)));
        return Comm::invalid_object_id;
    }
    // Read for the copy alone: neither database's cache keeps the media.
    Comm::ObjectRef<FileContent> content(from->ReadObject(id, throw_off).GetObject());
    if (!content) {
        ReportContentFailure(progress, ContentText("FileContent object for ID %1 not found in source database %2")
                                           .arg(id)
                                           .arg(DatabaseName(source)));
        return Comm::invalid_object_id;
    }
    FileContent const& read = *content.get();
    Comm::ArrayRef const to = target.GetArray(ArrayId);
    if (!read.m_hash.empty() && to) {
        Comm::ObjectId const held = GetIdFromTargetDB(read.m_hash, target);
        Comm::ConstObjectRef<FileContent> const same(
            held == Comm::invalid_object_id ? nullptr : to->ReadObject(held, throw_off).GetObject());
        if (same && same->m_data == read.m_data)
            return held;
    }
    if (!to) {
        ReportContentFailure(
            progress, ContentText("FileContent array not found in target database %1").arg(DatabaseName(target)));
        return Comm::invalid_object_id;
    }
    // A content that only this copy holds, as one just read from a store,
    // gives its bytes to the copy rather than being copied once more.
    bool const alone = content.GetObject()->GetRefCount() == 1;
    auto* const copy = alone ? new FileContent(std::move(*content)) : new FileContent(read);
    content = Comm::ObjectRef<FileContent>();
    Comm::object_reference at;
    if (!AddCopy(target, *to, at, copy)) {
        ReportContentFailure(
            progress, ContentText("Add of new FileContent to target database %1 failed").arg(DatabaseName(target)));
        return Comm::invalid_object_id;
    }
    return at.id;
}

Comm::SchemaRef FileContentArray::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<FileContentSchema>(FileContent::ArrayId);
    return schema;
}

Comm::ArrayRef FileContentArray::Get()
{
    return Database::Get()->GetArray(FileContent::ArrayId);
}

FileContentId FileContentArray::GetIdFromHash(Comm::EditSession& session, ByteBuffer const& hash)
{
    Comm::ConstObjectRef<FileContentHashIndex> const hashes =
        IndexSeen<FileContentHashIndex>(session, FileContent::HashIndexId);
    return hashes ? hashes->GetContentIdFromHash(hash) : FileContentId();
}

ByteBuffer FileContentArray::GetHashFromId(Comm::EditSession& session, FileContentId id)
{
    Comm::ConstObjectRef<FileContentHashIndex> const hashes =
        IndexSeen<FileContentHashIndex>(session, FileContent::HashIndexId);
    return hashes ? hashes->GetHashFromContentId(id) : ByteBuffer();
}

xtti::member_map const FileContent::member_list = XTTI_MEMBERS(
    FileContent, XTTI_MEMBER(m_type, 27, 0x0B11), XTTI_MEMBER(m_hash, 1350, 0x0B13), XTTI_MEMBER(m_data, 1350, 0x0B12),
    XTTI_MEMBER(m_tags, 1410, 0x0B6B), XTTI_BASE(Comm::Object, Comm::Object::TypeCode, 0x0B10, L"Comm::Object"));

} // namespace Lumadex

Lumadex::TagVector GetTagsFromId(Comm::EditSession& session, Lumadex::FileContentId id)
{
    Comm::ConstObjectRef<Lumadex::FileContentTagIndex> const tags =
        Lumadex::IndexSeen<Lumadex::FileContentTagIndex>(session, Lumadex::FileContent::TagIndexId);
    return tags ? tags->GetTagsFromId(id) : Lumadex::TagVector();
}

Lumadex::FileContentIdSet GetIdsFromTag(Comm::EditSession& session, qor::gstring const& tag)
{
    Comm::ConstObjectRef<Lumadex::FileContentTagIndex> const tags =
        Lumadex::IndexSeen<Lumadex::FileContentTagIndex>(session, Lumadex::FileContent::TagIndexId);
    return tags ? tags->GetIdsFromTag(tag) : Lumadex::FileContentIdSet();
}

XTTI_CLASS(Lumadex_FileContent, Lumadex::FileContent, 1374, "FileContent", Lumadex::FileContent::member_list, heap);
