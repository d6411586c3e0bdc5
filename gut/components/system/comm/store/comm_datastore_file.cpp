/*
 * Keeps one datastore's objects in a single archive file and reads them back at the start. A
 * commit or rebuild copies the array from memory, and WriteFile writes that copy to a temporary
 * file that then takes the old one's place. ReadRecords loads the file into a map and grades the
 * outcome; ReadFile turns the grade into a plain answer, while ReadStore also reports damage and
 * sets the file aside. Where both locks are needed, the array's own comes before m_fileLock.
 */
#include "system/comm/store/comm_datastore_file.h"

#include "system/comm/object/comm_log.h"
#include "system/comm/object/comm_object.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/osfeedback.h"
#include "system/os/osfilesystem.h"
#include "system/os/ospath.h"
#include "system/qorlib/exception.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_file.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>

namespace Comm {

namespace {

std::string FileText(qor::gstring const& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size())).toStdString();
}

std::string FileText(std::wstring const& text)
{
    return QString::fromStdWString(text).toStdString();
}

Os::Log::Context const& FileLog()
{
    return DatastoreFileLogContext();
}

// The file, when the schema's name may become one.
qor::gstring ArrayFilePath(Datastore const& datastore)
{
    // An empty path stands for no file: ReplaceWhole and ReadRecords both test for it and fail.
    // With the base path /srv/lib and the name Song the result is /srv/lib/Song.z3.
    if (datastore.GetBasePath().empty() || !Datastore::IsValidPathName(datastore.GetName()))
        return {};
    qor::gstring path = Os::make_path(datastore.GetBasePath().c_str(), datastore.GetName().c_str());
    path += L".z3";
    return path;
}

// Raised inside a write that must stop, after the id mapper's line.
struct UnmappedObject {};

} // namespace

Os::Log::Context const& DatastoreFileLogContext()
{
    static Os::Log::Context const context("File", DatastoreLogContext(), Os::Log::AllButDebug);
    return context;
}

// ArrayFilePath reads the name and the base path through the Datastore base, which is complete by
// the time m_path is initialized.
DatastoreFile::DatastoreFile(SchemaRef const& schema, Database& server, IdMapper& idMapper)
    : DatastoreInMemory(schema, server, idMapper, DatastoreFileLogContext()), m_path(ArrayFilePath(*this))
{}

DatastoreFile::~DatastoreFile() = default;

unsigned int DatastoreFile::GetObjectCount() const
{
    return static_cast<unsigned int>(Count());
}

bool DatastoreFile::Persist()
{
    return WriteFile(Objects());
}

Task::Progress::Result DatastoreFile::Rebuild(Task::Progress& progress)
{
    std::string const name = NarrowName();
    OS_LOG(FileLog(), Os::Log::Debug, "Rebuilding " << name.c_str() << " datastore");
    // Cancelling is looked at only before the write; once begun, the file is written to its end or
    // fails.
    if (progress.IsCancelled()) {
        OS_LOG(FileLog(), Os::Log::Warning, "Rebuild of " << name.c_str() << " datastore cancelled by user");
        return Task::Progress::Cancelled;
    }
    if (ShuttingDown()) {
        OS_LOG(FileLog(), Os::Log::Warning, "Rebuild of " << name.c_str() << " datastore cancelled by shutdown");
        return Task::Progress::Cancelled;
    }
    ObjectMap const objects = Objects();
    bool const written = WriteFile(objects);
    // Moves by the full count on failure too, since RunCheck's total was summed from
    // GetObjectCount.
    progress.MoveCurrent(static_cast<long long>(objects.size()));
    return written ? Task::Progress::Success : Task::Progress::Failure;
}

bool DatastoreFile::WriteFile(ObjectMap const& objects)
{
    // A large file it replaced gives its blocks back past the file's lock,
    // so that no read of the new file waits for the freeing.
    Os::HeldFile replaced;
    bool const written = ReplaceWhole(objects, replaced);
    replaced.Release();
    return written;
}

bool DatastoreFile::ReplaceWhole(ObjectMap const& objects, Os::HeldFile& replaced)
{
    std::string const name = NarrowName();
    if (m_path.empty()) {
        OS_LOG(FileLog(), Os::Log::Critical, "No valid file for " << name.c_str() << " datastore");
        return false;
    }
    // A caller such as ReadSync may hold the array's lock here, so nothing under this lock may
    // wait for that one; the objects come in as a finished copy.
    Os::WriteKey const hold(m_fileLock);
    Os::InterceptFeedback const quiet(&Os::Alerts_To_Trace, 0);
    if (!Os::directory_make(GetBasePath().c_str(), false, false)) {
        OS_LOG(FileLog(), Os::Log::Critical,
               "File \"" << FileText(m_path).c_str() << "\" cannot be opened for writing for " << name.c_str()
                         << " datastore");
        return false;
    }
    try {
        // The old file stays whole until the new one is.
        ObjectFile::ReplaceFile(
            m_path,
            [&](qor::gstring const& temporary) {
                xtti::xtti_file_ostream stream;
                stream.open(temporary.c_str(), false);
                if (!stream.is_open())
                    throw qor::runtime(L"File \"" + std::wstring(m_path.c_str()) + L"\" cannot be opened for writing");
                // Synced once whole, below.
                stream.set_write_behind(true);
                stream.m_version = static_cast<std::int32_t>(ObjectFile::GetCurrentFileVersion());
                stream.SetContext(0, &GetDatabase());
                stream.WriteHeader();
                for (auto const& [id, ref] : objects) {
                    archive_id const archiveId = ToArchiveId(id);
                    // Throwing leaves ReplaceFile before the new file is complete, so one object
                    // without an archive id fails the whole write and the old file stays.
                    if (archiveId == IdMapper::InvalidId)
                        throw UnmappedObject();
                    // ReadRecords takes the fields in the same order and width. One object with
                    // archive id 300 and sequence 4 gives the header, 300, 4, the object, then
                    // EndMarker.
                    stream << std::uint32_t(archiveId) << std::uint32_t(ref->GetSequence());
                    xtti::save_object(stream, ref.get(), ref->GetTypeCode_private(), Object::TypeCode);
                }
                stream << EndMarker;
                stream.oflush();
                // The loop above does not look at the stream, so a write that failed without an
                // exception is caught here; a failed close counts too.
                if (!stream.ogood() || !stream.close())
                    throw qor::runtime(L"the stream failed");
            },
            &replaced);
        return true;
    } catch (UnmappedObject const&) {
        return false;
    } catch (qor::exception const& e) {
        OS_LOG(FileLog(), Os::Log::Critical,
               "File write failure for " << name.c_str() << " datastore: " << FileText(e.gwhat()).c_str());
        return false;
    }
}

// Unlike ReadStore, this neither writes a missing file nor sets a damaged one aside. A missing
// file succeeds and adds nothing, so true does not mean that objects were read.
bool DatastoreFile::ReadFile(ObjectMap& objects)
{
    Read const read = ReadRecords(objects);
    return read == Read::Whole || read == Read::Missing || read == Read::PassedOver;
}

bool DatastoreFile::ReadStore(ObjectMap& objects)
{
    // The read lock ends with this call, which lets WriteFile below take the write lock on the
    // same file.
    Read const read = ReadRecords(objects);
    if (read == Read::Whole)
        return true;
    // A file that cannot be opened, or whose ids do not resolve, may still be whole, so the start
    // fails and the file is left untouched.
    if (read == Read::Failed)
        return false;
    std::string const file = FileText(m_path);
    std::string const name = NarrowName();
    if (read == Read::Missing) {
        // A backup takes what the active server holds; a store opened to be
        // read is left as it was.
        if (!GetDatabase().IsActiveServer() || !DatastoreManager::KeepsJournal(GetDatabase()))
            return true;
        // StoreWasOpened looks for the pass journal; without one, a missing file is taken as
        // normal and gets no report.
        if (DatastoreManager::StoreWasOpened(GetDatabase()))
            ReportDamage(m_path, QStringLiteral("File %1 of %2 datastore is missing; the array opens empty")
                                     .arg(QString::fromStdString(file), QString::fromStdString(name)));
        WriteFile(objects);
        return true;
    }
    // What did read is served; the file stays as it was beside the one the
    // next commit writes.
    QString const what = read == Read::PassedOver ? QStringLiteral("holds records that do not load")
                                                  : QStringLiteral("does not read to its end");
    qor::gstring aside;
    // MoveAside is the condition, so it has set the new name before the text that shows it is
    // built.
    ReportDamage(m_path, ObjectFile::MoveAside(m_path, aside, true)
                             ? QStringLiteral("File %1 of %2 datastore %3; %4 objects read, the file kept as %5")
                                   .arg(QString::fromStdString(file), QString::fromStdString(name), what)
                                   .arg(objects.size())
                                   .arg(QString::fromStdString(FileText(aside)))
                             : QStringLiteral("File %1 of %2 datastore %3; %4 objects read, the file cannot be kept")
                                   .arg(QString::fromStdString(file), QString::fromStdString(name), what)
                                   .arg(objects.size()));
    return true;
}

// Adds records to the map as they load, so a fault leaves the earlier ones there. With records 11,
// 12 and a cut-off 13 the map gains the first two and the result is Damaged; if instead only 12
// did not load, it gains 11 and 13 and the result is PassedOver.
DatastoreFile::Read DatastoreFile::ReadRecords(ObjectMap& objects)
{
    std::string const name = NarrowName();
    if (m_path.empty()) {
        OS_LOG(FileLog(), Os::Log::Critical, "No valid file for " << name.c_str() << " datastore");
        return Read::Failed;
    }
    Os::ReadKey const hold(m_fileLock);
    Os::InterceptFeedback const quiet(&Os::Alerts_To_Trace, 0);
    bool passedOver = false;
    try {
        xtti::xtti_file_istream stream;
        stream.open(m_path.c_str());
        bool const opened = stream.is_open();
        // A file that is there but cannot be opened must not count as Missing, or ReadStore could
        // write an empty array over it.
        if (!opened && !Os::file_exists(m_path.c_str(), false))
            return Read::Missing;
        if (!opened) {
            OS_LOG(FileLog(), Os::Log::Critical,
                   "File \"" << FileText(m_path).c_str() << "\" cannot be opened for reading for " << name.c_str()
                             << " datastore");
            return Read::Failed;
        }
        // A file in the text form is no file of this kind either.
        if (stream.text) {
            OS_LOG(FileLog(), Os::Log::Critical,
                   "File \"" << FileText(m_path).c_str() << "\" is no binary archive for " << name.c_str()
                             << " datastore");
            return Read::Damaged;
        }
        stream.SetContext(0, &GetDatabase());
        stream.ReadHeader();
        for (;;) {
            std::uint32_t archiveId = 0;
            stream >> archiveId;
            // Checked before the value is used: after a failed read archiveId may still be 0 and
            // would be taken for an id.
            if (!stream.igood())
                throw qor::runtime(L"the file ends before its end marker");
            if (archiveId == EndMarker)
                return passedOver ? Read::PassedOver : Read::Whole;
            ObjectId const id = ToObjectId(archiveId);
            if (id == IdMapper::InvalidId)
                return Read::Failed;
            std::uint32_t sequence = 0;
            stream >> sequence;
            // Slot 1 lends the record's archive id to LoadObject for this one object, as a number
            // in a pointer's place and not an address.
            stream.SetContext(1, reinterpret_cast<void const*>(static_cast<std::uintptr_t>(archiveId)));
            ObjectRef<Object> ref(Object::LoadObject(stream));
            stream.ClearContext(1);
            // Tested before the null check, so a record cut short ends the read as Damaged and is
            // not mistaken for one that merely does not load.
            if (!stream.igood())
                throw qor::runtime(L"the file ends inside a record");
            if (!ref) {
                OS_LOG(FileLog(), Os::Log::Warning,
                       "Object read failure for archive ID " << archiveId << " for " << name.c_str() << " datastore");
                passedOver = true;
                continue;
            }
            ref.CopyOnWrite();
            // A stored number below FirstSequence is raised to it; CopyOnWrite comes first because
            // this line changes the object.
            ref->SetSequence(std::max(sequence, Object::FirstSequence));
            objects[id] = ref;
        }
    } catch (qor::exception const& e) {
        OS_LOG(FileLog(), Os::Log::Critical,
               "File read failure for " << name.c_str() << " datastore: " << FileText(e.gwhat()).c_str());
        return Read::Damaged;
    }
}

} // namespace Comm
