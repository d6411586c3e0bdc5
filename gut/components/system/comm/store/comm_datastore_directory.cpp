#include "system/comm/store/comm_datastore_directory.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_crash_point.h"
#include "system/comm/object/comm_log.h"
#include "system/comm/store/comm_commit_journal.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_datastore_message.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_object_file.h"
#include "system/comm/store/comm_sync_writer.h"
#include "system/net/stream.h"
#include "system/os/osfeedback.h"
#include "system/os/osfilesystem.h"
#include "system/os/oslock.h"
#include "system/os/ospath.h"
#include "system/os/ospseudoblock.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "task/progress/NullProgress.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace Comm {

namespace {

std::string DirectoryText(std::wstring const& text)
{
    return QString::fromStdWString(text).toStdString();
}

std::string DirectoryText(qor::gstring const& text)
{
    return DirectoryText(std::wstring(text.c_str(), text.size()));
}

Os::Log::Context const& DirectoryLog()
{
    return DatastoreDirectoryLogContext();
}

// The object file's name: the archive id with its size's prefix.
std::wstring FileName(archive_id id)
{
    // 100 and 1000 keep the prefix of the range below them.
    wchar_t const* const prefix = id <= 9 ? L"000" : id <= 100 ? L"00" : id <= 1000 ? L"0" : L"";
    return prefix + std::to_wstring(id) + L".z3";
}

} // namespace

wchar_t const* const DatastoreDirectory::VersionFileName = L"version.z3";
wchar_t const* const DatastoreDirectory::JournalFileName = L".journal.z3";

Os::Log::Context const& DatastoreDirectoryLogContext()
{
    static Os::Log::Context const context("Directory", DatastoreLogContext(), Os::Log::AllButDebug);
    return context;
}

DatastoreDirectory::DatastoreDirectory(SchemaRef const& schema, Database& server, IdMapper& idMapper)
    : Datastore(schema, server, idMapper), m_path(Os::make_path(GetBasePath().c_str(), schema->GetName().c_str())),
      m_syncFunc(this, &DatastoreDirectory::ProcessSync), m_updateFunc(this, &DatastoreDirectory::ProcessUpdate)
{
    DatastoreDirectoryLogContext();
    // Only the instance's servers copy the store or change it.
    Trap(!RegisterCommand(SyncCommand, m_syncFunc, Access::InstanceServer));
    Trap(!RegisterCommand(UpdateCommand, m_updateFunc, Access::InstanceServer));
}

DatastoreDirectory::~DatastoreDirectory() = default;

std::uint32_t DatastoreDirectory::GetVersion() const
{
    return m_version.load();
}

bool DatastoreDirectory::Initialize(Task::Progress& progress)
{
    std::string const name = NarrowName();
    OS_LOG(DirectoryLog(), Os::Log::Debug, "Initializing " << name.c_str() << " datastore");
    // The name becomes a directory below the server's path.
    if (GetBasePath().empty() || !IsValidPathName(GetName())) {
        OS_LOG(DirectoryLog(), Os::Log::Critical, "No valid directory for " << name.c_str() << " datastore");
        return false;
    }
    // Its name must be on the device before any commit counts as persisted.
    if (!ObjectFile::MakeDirectory(m_path)) {
        QString const text =
            QCoreApplication::translate("Comm::Service", "Failed to create directory %1 for datastore %2")
                .arg(QString::fromStdString(DirectoryText(m_path)), QString::fromStdString(name));
        progress.AddString(text, Task::Progress::Error);
        OS_LOG(DirectoryLog(), Os::Log::Critical, text.toUtf8().constData());
        return false;
    }
    {
        Os::Key const hold(m_lock);
        m_objects.clear();
        DiscardPending();
        if (!RecoverJournal())
            return false;
        m_version = ReadVersion();
        if (!SendSync() || (m_objects.empty() && !ReadDirectory(m_objects))) {
            AbandonCopy();
            return false;
        }
    }
    EndStart();
    return true;
}

ObjectRef<Object> DatastoreDirectory::HeldObject(ObjectId id)
{
    ObjectRef<Object> held;
    {
        Os::Key const hold(m_lock);
        if (auto const entry = m_objects.find(id); entry != m_objects.end())
            held = entry->second;
    }
    if (held.IsNotLoaded() && !ReadFile(id, held))
        held = ObjectRef<Object>();
    return held;
}

bool DatastoreDirectory::Finalize(Task::Progress&)
{
    return Commit();
}

unsigned int DatastoreDirectory::GetObjectCount() const
{
    Os::Key const hold(m_lock);
    return static_cast<unsigned int>(m_objects.size());
}

bool DatastoreDirectory::InitObjects(ObjectMap& objects)
{
    OS_LOG(DirectoryLog(), Os::Log::Debug, "Initializing objects from " << NarrowName().c_str() << " datastore");
    Os::Key const hold(m_lock);
    for (auto const& [id, ref] : m_objects)
        objects.emplace(id, ref);
    return true;
}

bool DatastoreDirectory::LoadObjects(ObjectMap& objects)
{
    OS_LOG(DirectoryLog(), Os::Log::Debug, "Loading objects from " << NarrowName().c_str() << " datastore");
    bool const cached = GetSchema()->GetCacheOnSync();
    Os::Key const hold(m_lock);
    for (auto& [id, ref] : objects) {
        auto const held = m_objects.find(id);
        if (ref || held == m_objects.end())
            continue;
        if (held->second) {
            ref = held->second;
            continue;
        }
        ObjectRef<Object> read;
        if (!ReadFile(id, read)) {
            // Reported and moved aside: the next start does not list it either.
            m_objects.erase(held);
            continue;
        }
        // The array that asked keeps it: held here too, it would stay for
        // as long as the store lives, whatever the array let go of.
        if (cached)
            held->second = read;
        ref = read;
    }
    return true;
}

void DatastoreDirectory::SaveObjects(ObjectMap const& objects)
{
    OS_LOG(DirectoryLog(), Os::Log::Debug, "Saving objects to " << NarrowName().c_str() << " datastore");
    AddPending(objects);
}

void DatastoreDirectory::Rollback()
{
    OS_LOG(DirectoryLog(), Os::Log::Debug, "Rolling back " << NarrowName().c_str() << " datastore");
    DiscardPending();
}

bool DatastoreDirectory::Commit()
{
    ObjectMap written;
    // Large files the commit replaced or removed: nothing names them once
    // it is whole on the device, so their stepped freeing waits until its
    // locks are dropped, holding up no reader of the store's files and no
    // commit. A commit that failed may not have made a removal durable: its
    // files are closed untouched.
    std::vector<Os::HeldFile> replaced;
    bool committed = false;
    {
        qor::checked_lock const serial(m_commitLock);
        committed = CommitPending([this, &written, &replaced](ObjectMap const& changes) {
            if (!WriteChanges(changes, GetVersion() + 1, replaced))
                return false;
            written = changes;
            return true;
        });
    }
    // Past the commit's lock, which comes after the arrays' locks.
    if (committed && !GetSchema()->GetCacheOnSync())
        LetGo(written);
    if (committed)
        for (Os::HeldFile& file : replaced)
            file.Release();
    return committed;
}

bool DatastoreDirectory::WriteChanges(ObjectMap const& changes, std::uint32_t version,
                                      std::vector<Os::HeldFile>& replaced)
{
    {
        Os::Key const writing(m_writeLock);
        {
            Os::Key const hold(m_lock);
            m_objects.Merge(changes, true);
        }
        OS_LOG(DirectoryLog(), Os::Log::Debug, "Commiting " << NarrowName().c_str() << " datastore");
        // The journal stands before any object file changes, and goes only
        // once the version file counts the commit.
        if (!WriteJournal(changes, version) || !WriteDirectory(changes, replaced))
            return false;
        COMM_CRASH_POINT(BeforeVersion);
        if (!WriteVersion(version))
            return false;
        {
            Os::Key const hold(m_lock);
            m_version = version;
        }
        if (!RemoveJournal())
            return false;
    }
    return SendUpdate(changes, DirectoryLog());
}

void DatastoreDirectory::LetGo(ObjectMap const& written)
{
    {
        Os::Key const hold(m_lock);
        for (auto const& [id, ref] : written) {
            auto const entry = m_objects.find(id);
            if (entry != m_objects.end() && ref.bool_isvalid() && entry->second.GetObject() == ref.GetObject())
                entry->second.SetNotLoaded();
        }
    }
    if (ArrayRef const array = GetDatabase().GetArray(GetId()))
        array->Unload(written);
}

Task::Progress::Result DatastoreDirectory::Rebuild(Task::Progress& progress)
{
    std::string const name = NarrowName();
    OS_LOG(DirectoryLog(), Os::Log::Debug, "Rebuilding " << name.c_str() << " datastore");
    Task::Progress::Result result = Task::Progress::Success;
    // Looked up again after each step: a commit meanwhile may have removed
    // the entry just handled.
    for (ObjectId next = 0;;) {
        if (progress.IsCancelled()) {
            OS_LOG(DirectoryLog(), Os::Log::Warning, "Rebuild of " << name.c_str() << " datastore cancelled by user");
            return Task::Progress::Cancelled;
        }
        if (ShuttingDown()) {
            OS_LOG(DirectoryLog(), Os::Log::Warning,
                   "Rebuild of " << name.c_str() << " datastore cancelled by shutdown");
            return Task::Progress::Cancelled;
        }
        ObjectId id = 0;
        bool handled = false;
        Os::HeldFile replaced;
        {
            Os::Key const hold(m_lock);
            auto const entry = m_objects.lower_bound(next);
            if (entry == m_objects.end())
                break;
            id = entry->first;
            ObjectRef<Object> copy = entry->second;
            if (copy || ReadFile(id, copy)) {
                handled = true;
                if (!WriteFile(id, copy, ObjectFile::Flush::EachWrite, &replaced))
                    result = Task::Progress::Failure;
            } else {
                // Reported and moved aside.
                m_objects.erase(entry);
                result = Task::Progress::Failure;
            }
        }
        replaced.Release();
        if (handled)
            progress.MoveCurrent(1);
        if (id == IdMapper::InvalidId - 1)
            break;
        next = id + 1;
    }
    return result;
}

Task::Progress::Result DatastoreDirectory::Validate(Task::Progress&)
{
    bool listed = false;
    auto const files = ListDirectory(listed);
    if (!listed) {
        OS_LOG(DirectoryLog(), Os::Log::Error, "could not open expected directory " << DirectoryText(m_path).c_str());
        return Task::Progress::Failure;
    }
    Task::Progress::Result result = Task::Progress::Success;
    unsigned int count = 0;
    for (auto const& [archiveId, names] : files) {
        ObjectId const id = ToObjectId(archiveId);
        ObjectRef<Object> scratch;
        ++count;
        if (id == IdMapper::InvalidId || !ReadFile(id, scratch))
            result = Task::Progress::Failure;
    }
    OS_LOG(DirectoryLog(), Os::Log::Information,
           "Validated " << count << " objects from " << DirectoryText(m_path).c_str());
    return result;
}

qor::gstring DatastoreDirectory::GetFilePath(archive_id id) const
{
    if (id == IdMapper::InvalidId)
        return {};
    return Os::make_path(m_path.c_str(), FileName(id).c_str());
}

archive_id DatastoreDirectory::ParseArchiveId(qor::gstring const& name)
{
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < name.size() && name[i] >= L'0' && name[i] <= L'9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(name[i] - L'0');
        if (value >= IdMapper::InvalidId)
            return IdMapper::InvalidId;
    }
    if (i == 0 || i >= name.size() || name[i] != L'.')
        return IdMapper::InvalidId;
    return static_cast<archive_id>(value);
}

ObjectId DatastoreDirectory::GetObjectId(qor::gstring const& name)
{
    archive_id const id = ParseArchiveId(name);
    return id == IdMapper::InvalidId ? IdMapper::InvalidId : ToObjectId(id);
}

std::map<archive_id, std::vector<qor::gstring>> DatastoreDirectory::ListDirectory(bool& listed) const
{
    std::map<archive_id, std::vector<qor::gstring>> files;
    Os::directory_entry entry;
    long const handle = Os::directory_first(m_path.c_str(), entry);
    listed = handle != -1;
    if (!listed)
        return files;
    do {
        if (entry.type != Os::entry_file)
            continue;
        archive_id const id = ParseArchiveId(entry.name);
        if (id == IdMapper::InvalidId)
            continue;
        std::vector<qor::gstring>& names = files[id];
        names.push_back(entry.name);
    } while (Os::directory_next(handle, entry));
    Os::directory_close(handle);
    // Whatever order the file system lists them in.
    for (auto& [id, names] : files) {
        std::wstring const canonical = FileName(id);
        std::sort(names.begin(), names.end(), [&canonical](qor::gstring const& a, qor::gstring const& b) {
            std::wstring const left(a.c_str(), a.size());
            std::wstring const right(b.c_str(), b.size());
            return (left == canonical) != (right == canonical) ? left == canonical : left < right;
        });
    }
    return files;
}

bool DatastoreDirectory::ReadDirectory(ObjectMap& objects)
{
    objects.clear();
    bool listed = false;
    auto const files = ListDirectory(listed);
    if (!listed)
        return false;
    bool const cached = GetSchema()->GetCacheOnSync();
    // Ascending archive ids: a new object id is the same on every start.
    for (auto const& [archiveId, names] : files) {
        ObjectId const id = ToObjectId(archiveId);
        if (id == IdMapper::InvalidId || objects.count(id))
            continue;
        ObjectRef<Object> ref;
        if (!cached)
            ref.SetNotLoaded();
        else if (!ReadFile(id, ref))
            continue;
        objects.emplace_hint(objects.end(), id, ref);
    }
    return true;
}

std::uint32_t DatastoreDirectory::ReadVersion()
{
    std::string const name = NarrowName();
    bool const active = GetDatabase().IsActiveServer();
    qor::gstring const path = Os::make_path(m_path.c_str(), VersionFileName);
    std::string const file = DirectoryText(path);
    std::uint32_t stored = 0;
    int const error = ReadVersionFile(stored);
    // 0 marks a count not trusted on a backup, which writes it itself before
    // it starts again out of step; beside the objects of an active server
    // that starts, no commit leaves it.
    bool const zero = error == 0 && stored == 0 && active && !HasStarted() && HoldsObjectFiles();
    if (error == 0 && !zero) {
        OS_LOG(DirectoryLog(), Os::Log::Debug, "Version " << stored << " read for " << name.c_str() << " datastore");
        return stored;
    }
    std::uint32_t const fallback = active ? 1 : 0;
    if (error == ENOENT && !HoldsObjectFiles()) {
        OS_LOG(DirectoryLog(), Os::Log::Debug,
               "No version file present for " << name.c_str() << " datastore, defaulting to " << fallback);
        WriteVersion(fallback);
        return fallback;
    }
    QString const fileText = QString::fromStdString(file);
    QString const nameText = QString::fromStdString(name);
    QString text;
    qor::gstring aside;
    if (error == ENOENT)
        text = QStringLiteral("Version file %1 of %2 datastore is missing").arg(fileText, nameText);
    else if (error > 0)
        text = QStringLiteral("Version file %1 of %2 datastore cannot be read: %3")
                   .arg(fileText, nameText, QString::fromUtf8(std::strerror(error)));
    else if (ObjectFile::MoveAside(path, aside))
        text = QStringLiteral("Damaged version file %1 of %2 datastore moved to %3")
                   .arg(fileText, nameText, QString::fromStdString(DirectoryText(aside)));
    else
        text = QStringLiteral("Damaged version file %1 of %2 datastore cannot be moved aside").arg(fileText, nameText);
    // A made-up count could equal a backup's and pass its copy as whole: a
    // backup copies the active server's objects again, and an active server
    // counts on from a version that no backup holds, the clock's seconds.
    std::uint32_t const version = active ? FreshVersion() : 0;
    ReportDamage(path, active ? text + QStringLiteral("; its count starts again at %1").arg(version)
                              : text + QStringLiteral("; the active server's objects are copied again"));
    WriteVersion(version);
    return version;
}

void DatastoreDirectory::CheckVersion(std::uint32_t least)
{
    Os::Key const hold(m_lock);
    if (m_version >= least || !GetDatabase().IsActiveServer())
        return;
    qor::gstring const path = Os::make_path(m_path.c_str(), VersionFileName);
    QString const file = QString::fromStdString(DirectoryText(path));
    QString const name = QString::fromStdString(NarrowName());
    qor::gstring aside;
    QString const text =
        ObjectFile::MoveAside(path, aside, true)
            ? QStringLiteral("Damaged version file %1 of %2 datastore moved to %3")
                  .arg(file, name, QString::fromStdString(DirectoryText(aside)))
            : QStringLiteral("Damaged version file %1 of %2 datastore cannot be moved aside").arg(file, name);
    // Past the count the journal holds, as a fresh count is past any backup's.
    std::uint32_t const version = std::max(FreshVersion(), least == IdMapper::InvalidId ? least : least + 1);
    ReportDamage(path, text + QStringLiteral(": its count %1 is below the %2 that the pass journal holds; its count "
                                             "starts again at %3")
                                  .arg(m_version.load())
                                  .arg(least)
                                  .arg(version));
    if (WriteVersion(version))
        m_version = version;
}

int DatastoreDirectory::ReadVersionFile(std::uint32_t& version) const
{
    std::string const file = DirectoryText(Os::make_path(m_path.c_str(), VersionFileName));
    // One byte more than the form holds tells a longer file; a regular file
    // gives what it holds in one read.
    unsigned char bytes[5] = {};
    int const fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ssize_t const read = ::read(fd, bytes, sizeof bytes);
    int const error = read < 0 ? errno : 0;
    ::close(fd);
    if (error != 0)
        return error;
    if (read != 4)
        return -1;
    version = qor::get_be32(bytes, 0);
    return 0;
}

std::uint32_t DatastoreDirectory::FreshVersion()
{
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch()));
}

bool DatastoreDirectory::HoldsObjectFiles() const
{
    Os::directory_entry entry;
    long const handle = Os::directory_first(m_path.c_str(), entry);
    if (handle == -1)
        return false;
    bool found = false;
    do
        found = entry.type == Os::entry_file && ParseArchiveId(entry.name) != IdMapper::InvalidId;
    while (!found && Os::directory_next(handle, entry));
    Os::directory_close(handle);
    return found;
}

bool DatastoreDirectory::WriteVersion(std::uint32_t version)
{
    unsigned char bytes[4];
    qor::put_be32(bytes, 0, version);
    if (!ObjectFile::WriteBytes(Os::make_path(m_path.c_str(), VersionFileName), bytes, sizeof bytes)) {
        OS_LOG(DirectoryLog(), Os::Log::Critical,
               "Cannot write version file for " << NarrowName().c_str() << " datastore");
        return false;
    }
    OS_LOG(DirectoryLog(), Os::Log::Debug,
           "Version " << version << " written for " << NarrowName().c_str() << " datastore");
    return true;
}

bool DatastoreDirectory::WriteFile(ObjectId id, ObjectRef<Object> const& object, ObjectFile::Flush flush,
                                   Os::HeldFile* replaced)
{
    Os::WriteKey const hold(m_fileLock);
    try {
        // Throws on a failure: the answer is true whenever it returns.
        return ObjectFile::WriteObject(object, GetFilePath(ToArchiveId(id)), &GetDatabase(), false,
                                       ObjectFile::GetCurrentFileVersion(), throw_on, true, ObjectFile::DataFileMode,
                                       flush, replaced);
    } catch (qor::exception const& e) {
        OS_LOG(DirectoryLog(), Os::Log::Critical,
               "Object file write failure for " << NarrowName().c_str()
                                                << " datastore: " << DirectoryText(e.gwhat()).c_str());
        return false;
    }
}

bool DatastoreDirectory::ReadFile(ObjectId id, ObjectRef<Object>& object)
{
    archive_id const archiveId = ToArchiveId(id);
    qor::gstring const path = GetFilePath(archiveId);
    if (path.empty())
        return false;
    // A flag of its own: readers run side by side.
    bool badSkip = false;
    ObjectRef<Object> read;
    {
        Os::ReadKey const hold(m_fileLock);
        read = ObjectFile::ReadObject(path, &GetDatabase(), false, archiveId, throw_off, badSkip);
    }
    if (read && !badSkip) {
        object = read;
        return true;
    }
    // Looked at again with no commit writing meanwhile, which may have
    // replaced the file since.
    Os::WriteKey const hold(m_fileLock);
    read = ObjectFile::ReadObject(path, &GetDatabase(), false, archiveId, throw_off, badSkip);
    if (read && !badSkip) {
        object = read;
        return true;
    }
    QString const file = QString::fromStdString(DirectoryText(path));
    QString const name = QString::fromStdString(NarrowName());
    int const fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int const code = errno;
        QString const error = QString::fromUtf8(std::strerror(code));
        ReportDamage(
            path, code == ENOENT
                      ? QStringLiteral("Object file %1 of %2 datastore is missing").arg(file, name)
                      : QStringLiteral("Object file %1 of %2 datastore cannot be opened: %3").arg(file, name, error));
        return false;
    }
    ::close(fd);
    // A damaged block was passed over: the object is kept as read, and the
    // file as it was beside the one the next commit writes.
    qor::gstring aside;
    bool const moved = ObjectFile::MoveAside(path, aside, read.get() != nullptr);
    QString const where = QString::fromStdString(DirectoryText(aside));
    if (read) {
        ReportDamage(path,
                     moved ? QStringLiteral("Object file %1 of %2 datastore holds a damaged block; kept as %3")
                                 .arg(file, name, where)
                           : QStringLiteral("Object file %1 of %2 datastore holds a damaged block").arg(file, name));
        object = read;
        return true;
    }
    ReportDamage(
        path, moved
                  ? QStringLiteral("Unreadable object file %1 of %2 datastore moved to %3").arg(file, name, where)
                  : QStringLiteral("Unreadable object file %1 of %2 datastore cannot be moved aside").arg(file, name));
    return false;
}

void DatastoreDirectory::Forget(ObjectId id)
{
    Os::Key const hold(m_lock);
    if (auto const entry = m_objects.find(id); entry != m_objects.end() && !entry->second)
        m_objects.erase(entry);
}

bool DatastoreDirectory::DeleteFile(ObjectId id, Os::HeldFile& removed)
{
    Os::WriteKey const hold(m_fileLock);
    qor::gstring const path = GetFilePath(ToArchiveId(id));
    // A removal whose file is gone already has nothing left to do.
    if (!path.empty() && !Os::file_exists(path.c_str(), true))
        return true;
    // Held before its name goes, as a replaced file is.
    Os::HeldFile held(path.empty() ? nullptr : path.c_str());
    if (!path.empty() && Os::file_delete(path.c_str())) {
        removed = std::move(held);
        return true;
    }
    OS_LOG(DirectoryLog(), Os::Log::Critical,
           "Object file delete failure for " << NarrowName().c_str() << " datastore");
    return false;
}

bool DatastoreDirectory::WriteDirectory(ObjectMap const& objects, std::vector<Os::HeldFile>& replaced)
{
    bool all = true;
    for (auto const& [id, ref] : objects)
        all = (ref ? WriteFile(id, ref, ObjectFile::Flush::EachWrite, &replaced.emplace_back())
                   : DeleteFile(id, replaced.emplace_back())) &&
              all;
    return all;
}

bool DatastoreDirectory::DeleteOthers(std::map<archive_id, bool> const& kept)
{
    bool listed = false;
    auto const files = ListDirectory(listed);
    bool all = listed;
    Os::WriteKey const hold(m_fileLock);
    for (auto const& [archiveId, names] : files) {
        if (kept.count(archiveId))
            continue;
        for (qor::gstring const& name : names) {
            if (!Os::file_delete(Os::make_path(m_path.c_str(), name.c_str()).c_str())) {
                OS_LOG(DirectoryLog(), Os::Log::Critical,
                       "Object file delete failure for " << NarrowName().c_str() << " datastore");
                all = false;
            }
        }
    }
    return all;
}

bool DatastoreDirectory::WriteJournal(ObjectMap const& changes, std::uint32_t version)
{
    CommitJournal::Changes journal;
    auto& own = journal[GetId()];
    for (auto const& [id, ref] : changes) {
        archive_id const archiveId = ToArchiveId(id);
        if (archiveId == IdMapper::InvalidId)
            return false;
        own[archiveId] = ref;
    }
    try {
        CommitJournal::Write(Os::make_path(m_path.c_str(), JournalFileName), GetDatabase(), journal,
                             {{GetId(), version}});
        return true;
    } catch (qor::exception const& e) {
        OS_LOG(DirectoryLog(), Os::Log::Critical,
               "Journal write failure for " << NarrowName().c_str()
                                            << " datastore: " << DirectoryText(e.gwhat()).c_str());
        return false;
    }
}

bool DatastoreDirectory::ReadJournal(ObjectMap& changes, std::uint32_t& version)
{
    CommitJournal::Changes journal;
    CommitJournal::Versions versions;
    if (!CommitJournal::Read(Os::make_path(m_path.c_str(), JournalFileName), GetDatabase(), journal, &versions))
        return false;
    if (journal.size() != 1 || versions.size() != 1 || !journal.count(GetId()) || !versions.count(GetId()))
        return false;
    version = versions.at(GetId());
    for (auto const& [archiveId, ref] : journal.at(GetId())) {
        ObjectId const id = ToObjectId(archiveId);
        if (id == IdMapper::InvalidId)
            return false;
        changes[id] = ref;
    }
    return true;
}

bool DatastoreDirectory::RecoverJournal()
{
    std::string const name = NarrowName();
    qor::gstring const path = Os::make_path(m_path.c_str(), JournalFileName);
    if (!Os::file_exists(path.c_str(), false))
        return true;
    OS_LOG(DirectoryLog(), Os::Log::Warning, "Finishing the last commit of " << name.c_str() << " datastore");
    ObjectMap changes;
    std::uint32_t version = 0;
    if (!ReadJournal(changes, version)) {
        // Its commit is lost here and the files may hold part of it: moved
        // aside for the operator, and a backup copies the whole directory
        // again rather than trust its version.
        qor::gstring aside;
        if (!ObjectFile::MoveAside(path, aside))
            return false;
        ReportDamage(path, QStringLiteral("Unreadable journal %1 of %2 datastore moved to %3")
                               .arg(QString::fromStdString(DirectoryText(path)), QString::fromStdString(name),
                                    QString::fromStdString(DirectoryText(aside))));
        return GetDatabase().IsActiveServer() || WriteVersion(0);
    }
    // A journal that came back after later commits (a removal that a power
    // cut undid) would write older objects over theirs and lower the count.
    if (std::uint32_t stored = 0; ReadVersionFile(stored) == 0 && stored > version) {
        OS_LOG(DirectoryLog(), Os::Log::Warning,
               "Passing over the journal of " << name.c_str() << " datastore: its version " << version
                                              << " is older than the version file's " << stored);
        return RemoveJournal();
    }
    // The commit was counted when it was made: its version is set, not added.
    std::vector<Os::HeldFile> replaced;
    bool const recovered = WriteDirectory(changes, replaced) && WriteVersion(version) && RemoveJournal();
    if (recovered)
        for (Os::HeldFile& file : replaced)
            file.Release();
    return recovered;
}

bool DatastoreDirectory::RemoveJournal()
{
    if (ObjectFile::RemoveFile(Os::make_path(m_path.c_str(), JournalFileName)))
        return true;
    OS_LOG(DirectoryLog(), Os::Log::Critical, "Cannot remove the journal of " << NarrowName().c_str() << " datastore");
    return false;
}

bool DatastoreDirectory::SendSync()
{
    if (GetDatabase().IsActiveServer()) {
        OS_LOG(DirectoryLog(), Os::Log::Debug, "Database is active server");
        return true;
    }
    Gut::Guid const server = CopySource(DirectoryLog());
    if (!server.IsValid())
        return false;
    OS_LOG(DirectoryLog(), Os::Log::Information,
           "Syncing " << NarrowName().c_str() << " datastore from " << server.GetTextName(true).c_str());
    ZubNet::TcpStream stream(*ZubNet::Get());
    Header(stream);
    DatastoreMessage::WriteSyncRequest(stream, m_version);
    stream.EndMessage();
    BeginCopy();
    if (Transact(server, stream, Task::NullProgress) != Success)
        return false;
    return ReadSync(stream, [this, &stream] { return Receive(stream, Task::NullProgress); });
}

bool DatastoreDirectory::ReadSync(Net::Stream& stream, Receiver const& receive)
{
    Os::Key const hold(m_lock);
    std::string const name = NarrowName();
    std::uint32_t version = 0;
    if (!DatastoreMessage::ReadVersion(stream, version)) {
        OS_LOG(DirectoryLog(), Os::Log::Error, "Malformed sync of " << name.c_str() << " datastore");
        return false;
    }
    if (version == m_version) {
        OS_LOG(DirectoryLog(), Os::Log::Information, name.c_str() << " datastore is in sync");
        return true;
    }
    OS_LOG(DirectoryLog(), Os::Log::Information, name.c_str() << " datastore is out of sync, resyncing");
    // Until the copy is whole, a start of this server copies it again.
    m_version = 0;
    bool whole = WriteVersion(0);
    bool const cached = GetSchema()->GetCacheOnSync();
    std::map<archive_id, bool> received;
    // Every object it was given is written once it finishes, whatever ends
    // the copy; on the device at the end, before the version that counts it.
    SyncWriter writer(
        [this](ObjectId id, ObjectRef<Object> const& ref) {
            bool const written = WriteFile(id, ref, ObjectFile::Flush::Later);
            COMM_CRASH_POINT(InsideSync);
            return written;
        },
        DirectoryLog());
    for (unsigned int replies = 1;; ++replies) {
        if (receive() != Success)
            return false;
        ObjectId id = 0;
        ObjectRef<Object> ref;
        if (!DatastoreMessage::ReadObject(stream, id, ref)) {
            OS_LOG(DirectoryLog(), Os::Log::Error, "Malformed sync of " << name.c_str() << " datastore");
            return false;
        }
        if (id == DatastoreMessage::EndMarker)
            break;
        received.emplace(ToArchiveId(id), true);
        // The active server could not read this one: the copy is not whole.
        if (!ref) {
            whole = false;
        } else {
            writer.Add(id, ref);
            if (!cached)
                ref.SetNotLoaded();
            m_objects[id] = ref;
        }
        if (DatastoreMessage::PausesAfter(replies)) {
            Pause();
            if (ShuttingDown()) {
                OS_LOG(DirectoryLog(), Os::Log::Warning,
                       "Sync of " << name.c_str() << " datastore cancelled by shutdown");
                return false;
            }
        }
    }
    whole = writer.Finish() && whole;
    // The pairs are durable before the version counts the copy, or a backup
    // that takes over and then starts alone gives these objects other ids.
    if (!DatastoreManager::KeepReceivedIds(*this, m_objects)) {
        OS_LOG(DirectoryLog(), Os::Log::Error,
               "Copy of " << name.c_str() << " datastore is not counted: the id journal cannot keep its ids");
        return false;
    }
    // What the active server no longer has goes, or deleted data would
    // come back at the next start that finds the versions equal.
    whole = whole && DeleteOthers(received) && ObjectFile::FlushFileSystem(m_path);
    if (!whole) {
        OS_LOG(DirectoryLog(), Os::Log::Error,
               "Copy of " << name.c_str() << " datastore is incomplete; the next start copies it again");
        return true;
    }
    m_version = version;
    if (!WriteVersion(version))
        return false;
    OS_LOG(DirectoryLog(), Os::Log::Information, "Object sync complete for " << name.c_str() << " datastore");
    return true;
}

void DatastoreDirectory::Pause() const
{
    Os::PseudoBlockEvent never;
    never.Wait(1);
}

bool DatastoreDirectory::ProcessSync(Net::Stream& stream, Gut::Guid const& sender)
{
    stream.SetTimeout(GetTimeout());
    std::uint32_t theirs = 0;
    if (!DatastoreMessage::ReadVersion(stream, theirs))
        return Reply(stream, DatastoreMessage::Unreadable);
    // No commit writes until the copy is sent: see m_writeLock.
    Os::Key const writing(m_writeLock);
    std::uint32_t ours = 0;
    {
        Os::Key const hold(m_lock);
        ours = m_version;
        stream.BeginMessage();
        DatastoreMessage::WriteVersionReply(stream, ours);
        stream.EndMessage();
    }
    if (!stream.ocommit())
        return false;
    if (theirs == ours)
        return true;
    // The copy holds every commit written so far.
    ForgetUnsent(sender);
    // The lock is let go while each reply goes out; the walk goes on from
    // the next id above the last one sent, whatever changed meanwhile.
    for (ObjectId next = 0;;) {
        ObjectId id = 0;
        ObjectRef<Object> copy;
        {
            Os::Key const hold(m_lock);
            auto const entry = m_objects.lower_bound(next);
            if (entry == m_objects.end())
                break;
            id = entry->first;
            copy = entry->second;
        }
        if (!copy && !ReadFile(id, copy)) {
            copy = ObjectRef<Object>();
            Forget(id);
        }
        stream.oflush();
        stream.BeginMessage();
        DatastoreMessage::WriteObjectReply(stream, id, copy);
        stream.EndMessage();
        if (!stream.ocommit())
            return false;
        if (id >= DatastoreMessage::EndMarker - 1)
            break;
        next = id + 1;
    }
    stream.oflush();
    stream.BeginMessage();
    DatastoreMessage::WriteEndReply(stream);
    stream.EndMessage();
    return stream.ocommit();
}

bool DatastoreDirectory::ProcessUpdate(Net::Stream& stream, Gut::Guid const&)
{
    ObjectMap changes;
    if (!DatastoreMessage::ReadMap(stream, changes))
        return Reply(stream, DatastoreMessage::UpdateUnreadable);
    // Out of step with the active server: a version 0 copies everything.
    auto const copyAgain = [this] {
        {
            Os::Key const hold(m_lock);
            m_version = 0;
            WriteVersion(0);
        }
        return Initialize(Task::NullProgress);
    };
    // Answered once applied, so that the active server learns of a failure.
    // A failed write stays pending and leaves the version behind the active
    // server's, so that the next start copies the directory again.
    return Reply(stream, TakeUpdate(changes, copyAgain));
}

} // namespace Comm
