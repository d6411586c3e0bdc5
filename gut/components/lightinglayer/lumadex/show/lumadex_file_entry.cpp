/*
 * Holds the attribute access of a media store entry and the deep copy of an entry tree from one
 * database to another. The copy walks depth first: an entry's content and thumbnail go over, then
 * its children, and the entry itself is added last, when the new ids it refers to are known. One
 * FileEntryCopies object travels through the recursion, remembering finished entries and those
 * still open above the current one. Failures are reported through the progress and passed up as
 * the invalid id, which stops the whole walk. Preview packages reach the same copy through a
 * function pointer set during static initialisation.
 */
#include "lightinglayer/lumadex/show/lumadex_file_entry.h"

#include "lightinglayer/lumadex/library/lumadex_copy_report.h"
#include "lightinglayer/lumadex/library/lumadex_preview_package.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/show/lumadex_file_content.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry_array.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/server/comm_server.h"
#include "system/xtti/containers.h"

#include <QCoreApplication>

namespace Lumadex {

namespace {

// Initialising creates nothing: it only checks that the server has the array and logs a Critical
// line when it does not.
class FileEntrySchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override
    {
        if (server.GetArray(FileEntry::ArrayId))
            return true;
        OS_LOG(FileEntryLogContext(), Os::Log::Critical, "FILE_ENTRY_ID_SPACE array not found");
        return false;
    }
};

// The text is looked up with its %1 marks still in place; callers fill them in afterwards, so the
// translation key stays the same for every id and name.
QString EntryText(char const* text)
{
    return QCoreApplication::translate("QObject", text);
}

void ReportEntryFailure(Task::Progress& progress, QString const& text)
{
    ReportCopyFailure(progress, FileEntryLogContext(), text);
}

// A content or thumbnail of the entry, copied unless there is none.
bool CopyContentOf(FileContentId& content, Comm::Database& source, Comm::Database& target, Task::Progress& progress)
{
    // The default id means two things here: before the copy it stands for "nothing to copy" and
    // counts as success, after the copy it stands for failure.
    if (content == FileContentId())
        return true;
    content = FileContent::Copy(content, source, target, progress);
    return content != FileContentId();
}

// Hands on the caller's `copies`, so entries shared by several trees of one package copy are added
// to the target once.
Comm::ObjectId CopyEntryTree(Comm::ObjectId id, Comm::Database& source, Comm::Database& target,
                             Task::Progress& progress, FileEntryCopies& copies)
{
    return FileEntry::Copy(id, source, target, progress, copies);
}

// The preview packages' copies reach the entries through their layer's hook.
[[maybe_unused]] bool const entryCopyFilled = (PreviewPackage::copyEntry = &CopyEntryTree, true);

} // namespace

Os::Log::Context const& FileEntryLogContext()
{
    static Os::Log::Context const context("FileEntry", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

qor::gstring FileEntry::getAttribute(qor::gstring const& key, bool* found) const
{
    auto const at = m_metaData.find(key);
    if (at == m_metaData.end())
        return qor::gstring();
    // Only a hit writes the flag, so a caller who must tell a missing key from a stored empty text
    // sets it to false beforehand.
    if (found)
        *found = true;
    return at->second;
}

bool FileEntry::getAttribute(qor::gstring const& key, qor::gstring& value) const
{
    auto const at = m_metaData.find(key);
    if (at == m_metaData.end())
        return false;
    value = at->second;
    return true;
}

void FileEntry::setAttribute(qor::gstring key, qor::gstring value)
{
    // An existing value under the key is replaced.
    m_metaData.insert_or_assign(std::move(key), std::move(value));
}

void FileEntry::removeAttribute(qor::gstring key)
{
    m_metaData.erase(key);
}

qor::vector<qor::gstring> FileEntry::getAttributeKeys() const
{
    // The keys are copied out, so a caller may remove attributes while going through the list.
    qor::vector<qor::gstring> keys;
    for (auto const& [key, value] : m_metaData)
        keys.push_back(key);
    return keys;
}

Comm::ObjectId FileEntry::Copy(Comm::ObjectId id, Comm::Database& source, Comm::Database& target,
                               Task::Progress& progress)
{
    // The record lives for this one call: copying the same entry again through this overload adds
    // a second copy.
    FileEntryCopies copies;
    return Copy(id, source, target, progress, copies);
}

Comm::ObjectId FileEntry::Copy(Comm::ObjectId id, Comm::Database& source, Comm::Database& target,
                               Task::Progress& progress, FileEntryCopies& copies)
{
    if (progress.IsCancelled())
        return Comm::invalid_object_id;
    // Looked up before the cycle and depth tests, so an entry finished on one branch is reused on
    // another, however deep that branch is.
    if (auto const done = copies.copied.find(id); done != copies.copied.end())
        return done->second;
    // An id is open while its children are being copied. If A has child B and B has child A, the
    // walk meets A again while A is open, and without this test it would recurse without end.
    if (copies.open.count(id)) {
        ReportEntryFailure(progress, EntryText("FileEntry object for ID %1 lies below itself in source database %2")
                                         .arg(id)
                                         .arg(DatabaseName(source)));
        return Comm::invalid_object_id;
    }
    // The open ids are the current entry's ancestors, so their number is its depth, starting at 0
    // for the root. An entry with MaxDepth ancestors is refused even when it has no children.
    if (copies.open.size() >= FileEntryCopies::MaxDepth) {
        ReportEntryFailure(progress,
                           EntryText("FileEntry object for ID %1 lies more than %2 levels deep in source database %3")
                               .arg(id)
                               .arg(FileEntryCopies::MaxDepth)
                               .arg(DatabaseName(source)));
        return Comm::invalid_object_id;
    }
    Comm::ArrayRef const from = source.GetArray(ArrayId);
    if (!from) {
        ReportEntryFailure(progress,
                           EntryText("FileEntry array not found in source database %1").arg(DatabaseName(source)));
        return Comm::invalid_object_id;
    }
    Comm::ConstObjectRef<FileEntry> const entry(from->get_edit(id, throw_off).GetObject());
    if (!entry) {
        ReportEntryFailure(
            progress,
            EntryText("FileEntry object for ID %1 not found in source database %2").arg(id).arg(DatabaseName(source)));
        return Comm::invalid_object_id;
    }
    ReportCopyStep(progress, EntryText("Copying FileEntry %1").arg(ReportText(entry->m_name)));
    // The duplicate still carries ids that mean something only in the source database; content,
    // thumbnail and children are replaced one after the other below.
    auto* const made = new FileEntry(*entry);
    Comm::ObjectRef<Comm::Object> const copy(made);
    if (!CopyContentOf(made->m_contentId, source, target, progress) ||
        !CopyContentOf(made->m_thumbnailId, source, target, progress))
        return Comm::invalid_object_id;
    if (!entry->m_childIds.empty()) {
        // The source's child ids must go before the new ones are inserted, or the set would mix
        // ids of both databases. The loop reads the original entry, which stays unchanged.
        made->m_childIds.clear();
        copies.open.insert(id);
        for (FileEntryId const child : entry->m_childIds) {
            Comm::ObjectId const copied = Copy(child, source, target, progress, copies);
            if (copied == Comm::invalid_object_id) {
                // The mark is taken off on failure too. Otherwise a later call sharing `copies`
                // would report this entry as lying below itself.
                copies.open.erase(id);
                return Comm::invalid_object_id;
            }
            made->m_childIds.insert(copied);
        }
        copies.open.erase(id);
    }
    Comm::ArrayRef const to = target.GetArray(ArrayId);
    if (!to) {
        ReportEntryFailure(progress,
                           EntryText("FileEntry array not found in target database %1").arg(DatabaseName(target)));
        return Comm::invalid_object_id;
    }
    Comm::object_reference at;
    // Added only now, so the stored entry already refers to the new children. A failure up here
    // leaves the children that were added before it in the target.
    if (!to->multi_add(at, copy, throw_off)) {
        ReportEntryFailure(progress, EntryText("Add of new FileEntry %1 to target database %2 failed")
                                         .arg(ReportText(made->m_name))
                                         .arg(DatabaseName(target)));
        return Comm::invalid_object_id;
    }
    progress.MoveCurrent(1);
    // Noted only after the add succeeded, so the record does not lead to an entry the target
    // refused.
    copies.copied.emplace(id, at.id);
    return at.id;
}

Comm::SchemaRef FileEntryArray::GetSchema()
{
    // Made on the first call and shared from then on, also by the fixture library, which registers
    // it among its own schemas.
    static Comm::SchemaRef const schema = MakeShowSchema<FileEntrySchema>(FileEntry::ArrayId);
    return schema;
}

Comm::ArrayRef FileEntryArray::Get()
{
    return Database::Get()->GetArray(FileEntry::ArrayId);
}

xtti::member_map const FileEntry::member_list =
    XTTI_MEMBERS(FileEntry, XTTI_MEMBER(m_name, 27, 0x0B24), XTTI_MEMBER(m_addressStart, 21, 0x0B25),
                 XTTI_MEMBER(m_addressRange, 21, 0x0B0A), XTTI_MEMBER(m_contentId, 1372, 0x0B0B),
                 XTTI_MEMBER(m_thumbnailId, 1372, 0x0C02), XTTI_MEMBER(m_childIds, 1385, 0x0B0C),
                 XTTI_MEMBER(m_metaData, 1459, 0x0BA9), XTTI_BASE(Comm::Object, 54, 0x0B0D, L"Comm::Object"));

} // namespace Lumadex

// Codes and names are shared by every stored show and fixture library.
XTTI_STD_MAP(std_mapTqor_gstring_qor_gstringT, Lumadex::MetaDataAttributes, 1458,
             "std::map<qor::gstring XCOMMA qor::gstring>", 27);
// The metadata member is listed under alias 1459, which this line ties to the map registered as
// 1458.
xtti::typedef_reg MetaDataAttributes_reg(1459, 1458);
XTTI_CLASS(Lumadex_FileEntry, Lumadex::FileEntry, 1369, "FileEntry", Lumadex::FileEntry::member_list, heap);
