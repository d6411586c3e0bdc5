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

// The object when it is an `Index`: the registry's type code names the
// class, without the search of a cast.
template <class Index>
Index const* AsIndex(Comm::Object const* object)
{
    return object && object->GetTypeCode_private() == Index::TypeCode ? static_cast<Index const*>(object) : nullptr;
}

// The session's own entry for an index id, or null when it holds none. The
// indexes' ids are the array's lowest, so their entries lead the session's
// map of the array however many contents it holds.
template <class Map>
auto PendingEntry(Map* pending, unsigned int id) -> decltype(&pending->begin()->second)
{
    if (!pending)
        return nullptr;
    auto held = pending->begin();
    while (held != pending->end() && held->first < id)
        ++held;
    return held == pending->end() || held->first != id ? nullptr : &held->second;
}

// An index as the session sees it, to change: the session's own copy in
// place, else the array's cloned once and handed to the session, which keeps
// it for every later change in the session; empty when the id holds no index.
template <class Index>
class IndexEdit {
public:
    IndexEdit(Comm::EditSession& session, unsigned int id) : m_id(id)
    {
        if (Comm::ObjectRef<Comm::Object>* own = PendingEntry(session.GetObjectMap(FileContent::ArrayId), id)) {
            if (!AsIndex<Index>(own->GetObject()))
                return;
            // An undo alive keeps the copy as it was; the reference's own flag
            // says whether the session's copy is changed in place.
            session.HandingOut(FileContent::ArrayId, id);
            m_index = static_cast<Index*>(own->operator->());
            return;
        }
        Comm::ObjectRef<Comm::Object> const held = session.GetObject(FileContent::ArrayId, id, throw_off);
        if (Index const* committed = AsIndex<Index>(held.GetObject())) {
            m_clone = Comm::ObjectRef<Comm::Object>(committed->Clone());
            m_index = static_cast<Index*>(const_cast<Comm::Object*>(m_clone.GetObject()));
        }
    }

    IndexEdit() = default;

    explicit operator bool() const { return m_index != nullptr; }
    Index* operator->() const { return m_index; }

    // Hands a clone to the session holding no reference of its own, so that
    // the session takes it as it is rather than copying it again. The
    // session's own copy is where the session looks already.
    bool Record(Comm::EditSession& session)
    {
        if (!m_clone)
            return true;
        return session.UpdateObject(FileContent::ArrayId, m_id, std::exchange(m_clone, {}), throw_off);
    }

private:
    unsigned int m_id = 0;
    Index* m_index = nullptr;
    Comm::ObjectRef<Comm::Object> m_clone;
};

// The index to change, made empty under its id when the array lacks it;
// empty, logged, when it cannot be added.
template <class Index>
IndexEdit<Index> IndexToGrow(Comm::EditSession& session, unsigned int id, char const* name)
{
    if (IndexEdit<Index> index(session, id); index)
        return index;
    Comm::object_reference at;
    at.id = id;
    if (!session.AddObject(FileContent::ArrayId, at, Comm::ObjectRef<Comm::Object>(new Index), throw_off)) {
        OS_LOG(FileContentLogContext(), Os::Log::Error,
               "Could not add new " << name << " "
                                    << " object to the database. "
                                    << " Failed");
        return IndexEdit<Index>();
    }
    return IndexEdit<Index>(session, id);
}

// What `read` gives of the index as the session sees it, or `missing`. The
// session's own copy is read in place: the session belongs to this thread
// and holds it through the call. The array's is held counted, since a commit
// on another thread may replace it.
template <class Index, class Result, class Read>
Result ReadIndex(Comm::EditSession& session, unsigned int id, Result missing, Read read)
{
    Comm::ObjectRef<Comm::Object> const* own =
        PendingEntry(std::as_const(session).GetObjectMap(FileContent::ArrayId), id);
    Comm::ObjectRef<Comm::Object> held;
    if (!own)
        held = session.GetObject(FileContent::ArrayId, id, throw_off);
    Index const* index = AsIndex<Index>((own ? *own : held).GetObject());
    if (!index)
        return missing;
    return read(*index);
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
    IndexEdit<FileContentHashIndex> hashes =
        IndexToGrow<FileContentHashIndex>(session, HashIndexId, "FileContentHashIndex");
    if (!hashes)
        return;
    if (hashes->AddToHashIndex(id, m_hash))
        hashes.Record(session);
    else
        OS_LOG(FileContentLogContext(), Os::Log::Error,
               "Add of new index " << id << " with hash mapping"
                                   << " failed");
    if (m_tags.empty())
        return;
    IndexEdit<FileContentTagIndex> tags = IndexToGrow<FileContentTagIndex>(session, TagIndexId, "FileContentTagIndex");
    if (!tags)
        return;
    if (tags->ModifyTagIndex(id, m_tags))
        tags.Record(session);
    else
        OS_LOG(FileContentLogContext(), Os::Log::Error,
               "Add of new index " << id << " with tag mapping"
                                   << " failed");
}

void FileContent::OnUpdate(Comm::EditSession& session, unsigned int id) const
{
    if (IndexEdit<FileContentHashIndex> hashes(session, HashIndexId); hashes) {
        if (hashes->UpdateHashIndex(id, m_hash))
            hashes.Record(session);
        else
            OS_LOG(FileContentLogContext(), Os::Log::Error,
                   "Could not update index " << id << " with hash mapping for FileContentHashIndex."
                                             << " Failed.");
    }
    if (IndexEdit<FileContentTagIndex> tags(session, TagIndexId); tags) {
        if (tags->ModifyTagIndex(id, m_tags))
            tags.Record(session);
        else
            OS_LOG(FileContentLogContext(), Os::Log::Error,
                   "Could not update index " << id << " with tag mapping for FileContentTagIndex."
                                             << " Failed.");
    }
}

void FileContent::OnRemove(Comm::EditSession& session, unsigned int id) const
{
    if (IndexEdit<FileContentHashIndex> hashes(session, HashIndexId); hashes) {
        if (hashes->RemoveFromHashIndex(id))
            hashes.Record(session);
        else
            OS_LOG(FileContentLogContext(), Os::Log::Error,
                   "Could not remove index " << id << " with hash mapping from FileContentHashIndex."
                                             << " Failed.");
    }
    if (IndexEdit<FileContentTagIndex> tags(session, TagIndexId); tags) {
        if (tags->ModifyTagIndex(id, TagVector()))
            tags.Record(session);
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
    return ReadIndex<FileContentHashIndex>(
        session, FileContent::HashIndexId, FileContentId(),
        [&hash](FileContentHashIndex const& hashes) { return hashes.GetContentIdFromHash(hash); });
}

ByteBuffer FileContentArray::GetHashFromId(Comm::EditSession& session, FileContentId id)
{
    return ReadIndex<FileContentHashIndex>(
        session, FileContent::HashIndexId, ByteBuffer(),
        [id](FileContentHashIndex const& hashes) { return hashes.GetHashFromContentId(id); });
}

xtti::member_map const FileContent::member_list = XTTI_MEMBERS(
    FileContent, XTTI_MEMBER(m_type, 27, 0x0B11), XTTI_MEMBER(m_hash, 1350, 0x0B13), XTTI_MEMBER(m_data, 1350, 0x0B12),
    XTTI_MEMBER(m_tags, 1410, 0x0B6B), XTTI_BASE(Comm::Object, Comm::Object::TypeCode, 0x0B10, L"Comm::Object"));

} // namespace Lumadex

Lumadex::TagVector GetTagsFromId(Comm::EditSession& session, Lumadex::FileContentId id)
{
    return Lumadex::ReadIndex<Lumadex::FileContentTagIndex>(
        session, Lumadex::FileContent::TagIndexId, Lumadex::TagVector(),
        [id](Lumadex::FileContentTagIndex const& tags) { return tags.GetTagsFromId(id); });
}

Lumadex::FileContentIdSet GetIdsFromTag(Comm::EditSession& session, qor::gstring const& tag)
{
    return Lumadex::ReadIndex<Lumadex::FileContentTagIndex>(
        session, Lumadex::FileContent::TagIndexId, Lumadex::FileContentIdSet(),
        [&tag](Lumadex::FileContentTagIndex const& tags) { return tags.GetIdsFromTag(tag); });
}

XTTI_CLASS(Lumadex_FileContent, Lumadex::FileContent, 1374, "FileContent", Lumadex::FileContent::member_list, heap);
