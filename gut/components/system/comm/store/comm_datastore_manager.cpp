#include "system/comm/store/comm_datastore_manager.h"

#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_crash_point.h"
#include "system/comm/object/comm_exception.h"
#include "system/comm/object/comm_log.h"
#include "system/comm/store/comm_datastore.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_journal_recovery.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/osdeadline.h"
#include "system/os/osfilesystem.h"
#include "system/os/ospath.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "task/progress/NullProgress.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace Comm {

namespace {

// Accepted by the thread layer, which keeps the system's default.
constexpr unsigned int commit_stack_size = 8192;
constexpr char commit_thread_name[] = "Comm Datastore Commit";
// The kernel keeps this many characters of a thread's name.
constexpr std::size_t kernel_name_length = 15;

std::string NarrowName(qor::gstring const& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size())).toStdString();
}

QString ServiceName(Service const& service)
{
    return QString::fromWCharArray(service.GetName().c_str(), static_cast<qsizetype>(service.GetName().size()));
}

// Counts what is written to it and keeps none of it. Past its limit it
// takes no more, so that sizing a large save costs little more than the
// limit's worth of copying; the writer is never told.
class CountingStream final : public qor::ostream {
public:
    explicit CountingStream(std::size_t limit) : qor::ostream(false), m_limit(limit)
    {
        m_window.m_data = m_scratch;
        m_window.m_capacity = sizeof m_scratch;
        lend_put_window(&m_window, &m_state);
    }

    bool ogood() const override { return true; }
    bool oeof() const override { return false; }
    bool ofail() const override { return false; }
    bool obad() const override { return false; }
    std::int32_t osize() const override { return -1; }
    std::int32_t ocapacity() const override { return -1; }
    // Not supported: a call is a programming error.
    void opeek(unsigned, void*, unsigned) override { Trap(true); }
    void write(void const*, unsigned len) override
    {
        if (m_state != 0)
            return;
        m_count += m_window.m_size + std::size_t(len);
        m_window.m_pos = m_window.m_size = 0;
        if (m_count > m_limit)
            m_state = qor::state_fail;
    }
    std::size_t Count() const { return std::min(m_count + m_window.m_size, m_limit + 1); }

private:
    std::size_t const m_limit;
    std::size_t m_count = 0;
    std::uint32_t m_state = 0;
    qor::byte_window m_window;
    unsigned char m_scratch[4096];
};

} // namespace

wchar_t const* const DatastoreManager::JournalFileName = L".journal.z3";
wchar_t const* const DatastoreManager::IdJournalFileName = L".ids.z3";

Os::Log::Context const& DatastoreManagerLogContext()
{
    static Os::Log::Context const context("DatastoreManager", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

DatastoreManager::DatastoreManager(std::uint32_t id, Database& server,
                                   qor::counted_ref<IdMapperSource> const& idMappers)
    : Service(id, L"Datastore Manager", nullptr), m_server(server), m_pIdMapperManager(idMappers),
      m_pDatastoreRouter(new Router(RouterId, L"Datastore Router")), m_groups(DatastoreManagerLogContext()),
      m_ids(server)
{
    DatastoreManagerLogContext();
    Trap(!m_pIdMapperManager || m_pIdMapperManager->GetId() != IdMapperManagerId);
    Trap(!RegisterService(ServiceRef(m_pIdMapperManager.get())));
    Trap(!RegisterService(m_pDatastoreRouter));
}

DatastoreManager::~DatastoreManager()
{
    Finalize(Task::NullProgress);
}

void DatastoreManager::SetRootDirectory(qor::gstring const& directory)
{
    if (!Os::is_directory(directory.c_str())) {
        std::wstring const text = L"Invalid root directory: '" + std::wstring(directory.c_str()) + L"'";
        OS_LOG(DatastoreManagerLogContext(), Os::Log::Error, QString::fromStdWString(text).toUtf8().constData());
        throw Exception(text.c_str());
    }
    qor::checked_lock const hold(m_rootLock);
    m_rootDirectory = directory;
}

qor::gstring DatastoreManager::GetRootDirectory() const
{
    qor::checked_lock const hold(m_rootLock);
    return m_rootDirectory;
}

qor::gstring DatastoreManager::GetPath() const
{
    return Os::make_path(GetRootDirectory().c_str(), m_server.GetName().c_str());
}

qor::gstring DatastoreManager::ServerPath(Database const& server)
{
    ServiceRef const service = server.GetService(ServiceId);
    auto const* manager = dynamic_cast<DatastoreManager const*>(service.get());
    return manager ? manager->GetPath() : qor::gstring();
}

bool DatastoreManager::KeepsJournal(Database const& server)
{
    ServiceRef const service = server.GetService(ServiceId);
    auto const* manager = dynamic_cast<DatastoreManager const*>(service.get());
    return manager && manager->m_journalKept.load() && !manager->GetRootDirectory().empty();
}

bool DatastoreManager::StoreWasOpened(Database const& server)
{
    ServiceRef const service = server.GetService(ServiceId);
    auto const* manager = dynamic_cast<DatastoreManager const*>(service.get());
    return KeepsJournal(server) && Os::file_exists(manager->JournalPath().c_str(), false);
}

void DatastoreManager::ReportFailure(Task::Progress& progress, QString const& text)
{
    progress.AddString(text, Task::Progress::Error);
    OS_LOG(DatastoreManagerLogContext(), Os::Log::Error, text.toUtf8().constData());
}

void DatastoreManager::SetDamageHook(DamageHook hook)
{
    qor::checked_lock const hold(m_damageLock);
    m_damageHook = std::move(hook);
}

void DatastoreManager::ReportDamage(Database const& server, Os::Log::Context const& context, qor::gstring const& path,
                                    QString const& text, Os::Log::Severity severity)
{
    OS_LOG(context, severity, text.toUtf8().constData());
    ServiceRef const service = server.GetService(ServiceId);
    auto const* manager = dynamic_cast<DatastoreManager const*>(service.get());
    if (!manager)
        return;
    DamageHook hook;
    {
        qor::checked_lock const hold(manager->m_damageLock);
        hook = manager->m_damageHook;
        manager->m_damaged.insert(path);
    }
    if (hook)
        hook(QString::fromWCharArray(path.c_str(), static_cast<qsizetype>(path.size())), text);
}

bool DatastoreManager::Initialize(Task::Progress& progress)
{
    // The server's name is a component of every datastore's path.
    qor::gstring const& serverName = m_server.GetName();
    if (!serverName.empty() && !Datastore::IsValidPathName(serverName)) {
        ReportFailure(progress,
                      tr("The server name %1 cannot name a directory")
                          .arg(QString::fromWCharArray(serverName.c_str(), static_cast<qsizetype>(serverName.size()))));
        return false;
    }
    qor::gstring const path = GetPath();
    QString const shown = QString::fromWCharArray(path.c_str(), static_cast<qsizetype>(path.size()));
    {
        qor::checked_lock const hold(m_damageLock);
        m_damaged.clear();
    }
    if (!GetRootDirectory().empty()) {
        // A store held by another server is left as it is: the lock comes
        // before anything else is done to the directory, which must be there
        // to be locked.
        if (!Os::is_directory(path.c_str()) && !ObjectFile::MakeDirectory(path)) {
            ReportFailure(progress, tr("The server's directory %1 cannot be made").arg(shown));
            return false;
        }
        if (!LockDirectory(progress))
            return false;
        // The server's own name in the root must be on the device before any
        // commit below it counts as persisted, whoever made the directory.
        if (!ObjectFile::MakeDirectory(path)) {
            ReportFailure(progress, tr("The server's directory %1 cannot be made").arg(shown));
            UnlockDirectory();
            return false;
        }
        // Writes a crash cut short left hidden temporaries beside their files.
        ObjectFile::RemoveStaleTemporaries(path);
    }
    if (!m_pIdMapperManager->Initialize(progress) || !RestoreIds(progress))
        return false;
    for (SchemaRef const& schema : m_server.GetSchema())
        if (!CreateDatastore(schema, progress))
            return false;
    return InitializeServices(progress) && RecoverJournal(progress) && StoreIds(progress);
}

bool DatastoreManager::Finalize(Task::Progress& progress)
{
    StopCommitThread();
    bool held = true;
    {
        qor::checked_lock const hold(m_passLock);
        m_retry = Pass();
        if (!m_passes.empty()) {
            ReportFailure(progress, tr("%n commit record(s) of the pass journal are not written to the datastores; "
                                       "the next open writes them",
                                       nullptr, static_cast<int>(m_passes.size())));
            held = false;
        }
        m_passes.clear();
    }
    bool const finalized = FinalizeServices(progress);
    {
        qor::checked_lock const hold(m_journalLock);
        m_journal.Close();
        // Their records stay in the journal for the next open.
        m_sideNamed.clear();
    }
    m_ids.Close();
    m_groups.Reset();
    UnlockDirectory();
    return held && finalized;
}

bool DatastoreManager::LockDirectory(Task::Progress& progress)
{
    if (GetRootDirectory().empty() || m_directoryLock >= 0)
        return true;
    std::string const path = NarrowName(GetPath());
    int const fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int const error = errno;
        if (fd >= 0)
            ::close(fd);
        ReportFailure(progress, error == EWOULDBLOCK
                                    ? tr("The store %1 is open in another server").arg(QString::fromStdString(path))
                                    : tr("The store %1 cannot be locked: %2")
                                          .arg(QString::fromStdString(path), QString::fromUtf8(std::strerror(error))));
        return false;
    }
    m_directoryLock = fd;
    return true;
}

void DatastoreManager::UnlockDirectory()
{
    if (m_directoryLock >= 0)
        ::close(m_directoryLock);
    m_directoryLock = -1;
}

bool DatastoreManager::CreateDatastore(SchemaRef const& schema, Task::Progress& progress)
{
    QString const name = QString::fromWCharArray(schema->GetName().c_str());
    progress.AddString(tr("Creating datastore %1").arg(name), Task::Progress::Information);
    if (DatastoreRef const existing = GetDatastore(schema->GetId())) {
        ReportFailure(
            progress,
            tr("A datastore %1 for schema ID %2 already exists").arg(ServiceName(*existing)).arg(schema->GetId()));
        return false;
    }
    IdMapper* const idMapper = m_pIdMapperManager->SchemaMapper(schema->GetId());
    if (!idMapper) {
        ReportFailure(progress, tr("ID mapper not found for schema %1").arg(name));
        return false;
    }
    DatastoreRef const datastore(schema->CreateDatastore(m_server, *idMapper));
    if (!datastore) {
        ReportFailure(progress, tr("The datastore factory for schema %1 failed to create a datastore").arg(name));
        return false;
    }
    // Its array is made and filled after every datastore started.
    datastore->HoldStart();
    return m_pDatastoreRouter->RegisterService(ServiceRef(datastore.get()));
}

void DatastoreManager::FinishStarts()
{
    for (auto const& [id, datastore] : CurrentDatastores())
        datastore->FinishStart();
}

DatastoreRef DatastoreManager::GetDatastore(unsigned int id) const
{
    ServiceRef const service = m_pDatastoreRouter->GetService(id);
    return DatastoreRef(dynamic_cast<Datastore*>(service.get()));
}

DatastoreManager::Datastores DatastoreManager::CurrentDatastores() const
{
    Datastores datastores;
    for (auto const& [id, service] : m_pDatastoreRouter->GetServices())
        if (auto* datastore = dynamic_cast<Datastore*>(service.get()))
            datastores.emplace(id, DatastoreRef(datastore));
    return datastores;
}

bool DatastoreManager::InitObjects(SchemaObjectMap& objects, Task::Progress&)
{
    bool result = true;
    for (auto& [id, map] : objects) {
        if (DatastoreRef const datastore = GetDatastore(id))
            result = datastore->InitObjects(map) && result;
        else
            OS_LOG(DatastoreManagerLogContext(), Os::Log::Warning, "No datastore found for ID " << id);
    }
    objectsInitialized(objects);
    return result;
}

bool DatastoreManager::LoadObjects(SchemaObjectMap& objects)
{
    bool result = true;
    for (auto& [id, map] : objects) {
        if (DatastoreRef const datastore = GetDatastore(id))
            result = datastore->LoadObjects(map) && result;
        else
            OS_LOG(DatastoreManagerLogContext(), Os::Log::Warning, "No datastore found for ID " << id);
    }
    objectsLoaded(objects);
    return result;
}

StoreResult DatastoreManager::SaveObjects(SchemaObjectMap const& objects)
{
    // Refused without touching the disk or the archive ids until the next
    // try is due; that try is this save's.
    if (StoreResult const refused = m_groups.Refusal(); !refused)
        return refused;
    IdMapperSource::Mapping mapping;
    if (!m_pIdMapperManager->Map(objects, mapping))
        return StoreResult::Unmappable();
    Waiting own;
    own.objects = &objects;
    // Sized here, on the saver's own thread, for the group's cap.
    if (!GetRootDirectory().empty() && m_journalKept.load())
        own.bytes = RecordBytes(CurrentDatastores(), objects, GroupBytes);
    // Beyond the cap its record goes into a file of its own first, beside
    // the groups that are written meanwhile.
    if (own.bytes > GroupBytes) {
        if (StoreResult const written = WriteSideRecord(own); !written) {
            m_groups.Note(written);
            m_pIdMapperManager->Unmap(mapping);
            return written;
        }
    }
    m_groups.Enter(own, [this](std::vector<GroupCommit::Entry*> const& group, std::vector<StoreResult>& results) {
        return WriteGroup(group, results);
    });
    if (!own.result) {
        m_pIdMapperManager->Unmap(mapping);
        return own.result;
    }
    // Before the datastores send the commit's objects to them.
    m_pIdMapperManager->Publish(mapping);
    // One unit per save, also while committing is off: the thread that
    // starts later runs a pass for each.
    m_commitSemaphore.Put();
    StartCommitThread();
    objectsSaved(objects);
    return StoreResult::Ok();
}

std::size_t DatastoreManager::RecordBytes(Datastores const& datastores, SchemaObjectMap const& objects,
                                          std::size_t limit)
{
    // The form of the record's body, whose objects the server's context reads.
    CountingStream stream(limit);
    stream.m_version = static_cast<std::int32_t>(ObjectFile::GetCurrentFileVersion());
    try {
        for (auto const& [id, map] : objects) {
            auto const datastore = datastores.find(id);
            if (datastore == datastores.end() || !datastore->second->KeepsObjects())
                continue;
            // Every datastore is the server's: the context is set once.
            if (!stream.ReadContext(0))
                stream.SetContext(0, &std::as_const(*datastore->second).GetDatabase());
            for (auto const& [objectId, ref] : map) {
                // Its archive id, then the reference's binary form.
                stream << std::uint32_t(objectId);
                if (ref)
                    stream << ref;
            }
        }
    } catch (...) {
        // The record's own write meets the same fault and fails the save;
        // until then it goes alone.
        return limit + 1;
    }
    return stream.Count();
}

bool DatastoreManager::IsRefusing() const
{
    return m_groups.IsRefusing();
}

std::size_t DatastoreManager::GetPendingRecords() const
{
    qor::checked_lock const hold(m_passLock);
    return m_passes.size();
}

bool DatastoreManager::AwaitWritten(unsigned int ms)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    qor::checked_lock hold(m_passLock);
    std::uint64_t const due = m_queuedRecords;
    while (m_writtenRecords < due) {
        if (m_passFailed || !m_commitEnabled.load())
            return false;
        if (m_passDone.wait_until(hold.native(), deadline) == std::cv_status::timeout)
            return m_writtenRecords >= due;
    }
    return true;
}

void DatastoreManager::Merge(Pass& into, std::map<std::uint32_t, ObjectMap> const& parts)
{
    for (auto const& [id, map] : parts) {
        ObjectMap& part = into.parts[id];
        for (auto const& [objectId, ref] : map)
            part[objectId] = ref;
    }
    ++into.records;
}

bool DatastoreManager::PassOf(Datastores const& datastores, SchemaObjectMap const& objects, Pass& pass)
{
    if (!Mappable(datastores, objects))
        return false;
    std::map<std::uint32_t, ObjectMap> parts;
    for (auto const& [id, map] : objects) {
        if (datastores.count(id))
            parts.emplace(id, map);
        else
            OS_LOG(DatastoreManagerLogContext(), Os::Log::Warning, "No datastore found for ID " << id);
    }
    Merge(pass, parts);
    return true;
}

StoreResult DatastoreManager::WriteSideRecord(Waiting& own)
{
    Datastores const datastores = CurrentDatastores();
    if (!PassOf(datastores, *own.objects, own.sidePass))
        return StoreResult::Unmappable();
    CommitJournal::Versions versions;
    for (auto const& [id, part] : own.sidePass.parts)
        if (std::uint32_t const version = datastores.at(id)->GetVersion(); version != 0)
            versions[id] = version;
    // Outside the journal's lock: a pair that a group names meanwhile is
    // named twice, to the same archive id, as no other save of the same
    // objects runs beside this one.
    CommitJournal::Changes kept;
    for (auto const& [id, part] : own.sidePass.parts) {
        Datastore& datastore = *datastores.at(id);
        if (part.empty() || !datastore.KeepsObjects())
            continue;
        if (!m_ids.NewPairs(datastore, part, own.sideIds, &kept[id]))
            return StoreResult::Unmappable();
    }
    if (kept.empty())
        return StoreResult::Ok();
    std::string const journal = NarrowName(JournalPath());
    try {
        SideRecords::Reference reference;
        StoreResult const written = SideRecords::Write(
            journal, m_nextSide.fetch_add(1),
            [&](qor::ostream& stream) { CommitJournal::WriteBody(stream, m_server, kept, versions, own.sideIds); },
            reference);
        if (!written)
            return written;
        own.side = reference;
    } catch (qor::exception const& e) {
        OS_LOG(DatastoreManagerLogContext(), Os::Log::Critical,
               "Commit journal record failure: " << QString::fromStdWString(e.gwhat()).toUtf8().constData());
        return StoreResult::IoError(EINVAL, journal);
    }
    // Its group is its own: the record that names it is small, so a save
    // behind it waits for one short sync.
    own.bytes = GroupBytes + 1;
    return StoreResult::Ok();
}

StoreResult DatastoreManager::WriteGroup(std::vector<GroupCommit::Entry*> const& group,
                                         std::vector<StoreResult>& results)
{
    // Every entry is a save's own.
    auto const saveOf = [&group](std::size_t i) -> Waiting& { return static_cast<Waiting&>(*group[i]); };
    // A record of its own is in a group of its own (its size is past the cap).
    if (group.size() == 1 && saveOf(0).side) {
        Waiting& own = saveOf(0);
        std::string const journal = NarrowName(JournalPath());
        qor::checked_lock const hold(m_journalLock);
        StoreResult const written = m_journal.IsOpen() ? m_journal.Append(SideRecords::EncodeReference(*own.side))
                                                       : StoreResult::IoError(EBADF, journal);
        if (!written) {
            SideRecords::Remove(journal, own.side->number);
            return written;
        }
        m_ids.AddUnkept(own.sideIds);
        m_sideNamed.push_back(own.side->number);
        COMM_CRASH_POINT(BeforeAnswer);
        qor::checked_lock const queue(m_passLock);
        own.sidePass.records = 1;
        m_passes.push_back(std::move(own.sidePass));
        ++m_queuedRecords;
        return StoreResult::Ok();
    }
    Datastores const datastores = CurrentDatastores();
    Pass pass;
    for (std::size_t i = 0; i < group.size(); ++i) {
        // A save with an object that has no archive id fails alone.
        if (!PassOf(datastores, *saveOf(i).objects, pass))
            results[i] = StoreResult::Unmappable();
    }
    if (pass.records == 0)
        return StoreResult::Ok();
    pass.records = 1;
    // Read before the journal's lock, which a datastore's own lock comes
    // before: counts that only rise, durable before they are read.
    CommitJournal::Versions versions;
    for (auto const& [id, part] : pass.parts)
        if (std::uint32_t const version = datastores.at(id)->GetVersion(); version != 0)
            versions[id] = version;
    qor::checked_lock const hold(m_journalLock);
    CommitJournal::Changes kept;
    // The pairs that neither journal holds yet.
    SchemaArchiveIdMap ids;
    for (auto const& [id, part] : pass.parts) {
        Datastore& datastore = *datastores.at(id);
        if (part.empty() || !datastore.KeepsObjects())
            continue;
        if (!m_ids.NewPairs(datastore, part, ids, &kept[id]))
            return StoreResult::Unmappable();
    }
    // Without a root directory no datastore keeps anything; a store whose
    // commits stay in memory (a library opened to be read) keeps no journal,
    // or its next open would write them.
    if (!kept.empty() && !GetRootDirectory().empty() && m_journalKept.load()) {
        if (!m_journal.IsOpen())
            return StoreResult::IoError(EBADF, NarrowName(JournalPath()));
        try {
            StoreResult const written = m_journal.Append(
                [&](qor::ostream& stream) { CommitJournal::WriteBody(stream, m_server, kept, versions, ids); });
            if (!written)
                return written;
            m_ids.AddUnkept(ids);
            COMM_CRASH_POINT(BeforeAnswer);
        } catch (qor::exception const& e) {
            OS_LOG(DatastoreManagerLogContext(), Os::Log::Critical,
                   "Commit journal record failure: " << QString::fromStdWString(e.gwhat()).toUtf8().constData());
            return StoreResult::IoError(EINVAL, NarrowName(JournalPath()));
        }
    }
    qor::checked_lock const queue(m_passLock);
    m_passes.push_back(std::move(pass));
    ++m_queuedRecords;
    return StoreResult::Ok();
}

Task::Progress::Result DatastoreManager::Validate(Task::Progress& progress)
{
    return RunCheck(Check::Validate, progress);
}

Task::Progress::Result DatastoreManager::Rebuild(Task::Progress& progress)
{
    OS_LOG(DatastoreManagerLogContext(), Os::Log::Debug, "Rebuilding datastores");
    return RunCheck(Check::Rebuild, progress);
}

Task::Progress::Result DatastoreManager::RunCheck(Check check, Task::Progress& progress)
{
    bool const validate = check == Check::Validate;
    Datastores const datastores = CurrentDatastores();
    long long total = 0;
    for (auto const& [id, datastore] : datastores)
        total += datastore->GetObjectCount();
    progress.SetTotal(total);
    progress.AddString(validate ? tr("Starting validate") : tr("Starting rebuild"), Task::Progress::Information);
    Task::Progress::Result result = Task::Progress::Success;
    for (auto const& [id, datastore] : datastores) {
        QString const name = ServiceName(*datastore);
        if (validate)
            OS_LOG(DatastoreManagerLogContext(), Os::Log::Information,
                   "Validating datastore " << name.toUtf8().constData());
        progress.AddString((validate ? tr("Validating %1") : tr("Rebuilding %1")).arg(name),
                           Task::Progress::Information);
        Task::Progress::Result const one = validate ? datastore->Validate(progress) : datastore->Rebuild(progress);
        if (one == Task::Progress::Cancelled)
            return Task::Progress::Cancelled;
        if (one == Task::Progress::Failure) {
            progress.AddString(validate ? tr("Validate failed") : tr("Rebuild failed"), Task::Progress::Error);
            result = Task::Progress::Failure;
        }
    }
    progress.AddString(validate ? tr("Validate complete") : tr("Rebuild complete"), Task::Progress::Information);
    return result;
}

void DatastoreManager::SetJournalKept(bool kept)
{
    m_journalKept.store(kept);
}

void DatastoreManager::SetCommitEnabled(bool enabled)
{
    // A start reads the flag under the thread lock, after this store or
    // before the stop below takes the lock.
    m_commitEnabled = enabled;
    if (!enabled) {
        StopCommitThread();
        return;
    }
    // Saves made while it was off are written now, not at the next save,
    // which may never come: a unit taken to look is given back at once.
    if (m_commitSemaphore.Get(0)) {
        m_commitSemaphore.Put();
        StartCommitThread();
    }
}

bool DatastoreManager::IsCommitThreadRunning() const
{
    // Without the lock: a listener on the thread may ask while a stop joins it.
    return m_commitThreadRunning.load();
}

bool DatastoreManager::StartCommitThread()
{
    // A save made by a listener on the thread itself: it runs already.
    if (m_commitThreadId.load() == Os::Thread::GetId())
        return true;
    qor::checked_lock const hold(m_threadLock);
    if (!m_commitEnabled || (m_commitThread && m_commitThreadRunning))
        return true;
    // Collects a thread that was stopped from its own listener.
    m_commitThread.reset();
    m_commitThreadRunning = true;
    try {
        m_commitThread =
            std::make_unique<Os::Thread>(&CommitMain, this, "Comm Datastore Commit", Os::Thread::PriorityLowest,
                                         Os::Thread::DefaultSlice, commit_stack_size);
    } catch (qor::exception const& e) {
        m_commitThreadRunning = false;
        OS_LOG(DatastoreManagerLogContext(), Os::Log::Critical,
               "Cannot start the datastore commit thread: " << QString::fromStdWString(e.gwhat()).toUtf8().constData());
        return false;
    }
    return true;
}

void DatastoreManager::StopCommitThread()
{
    // From the thread's own listener: it ends after this pass, and the next
    // start or stop collects it. Taking the lock here could wait for a stop
    // that is joining this very thread.
    if (m_commitThreadId.load() == Os::Thread::GetId()) {
        if (m_commitThreadRunning.exchange(false))
            m_commitSemaphore.Put();
        return;
    }
    qor::checked_lock const hold(m_threadLock);
    if (!m_commitThread)
        return;
    if (m_commitThreadRunning.exchange(false))
        m_commitSemaphore.Put();
    m_commitThread.reset();
}

unsigned int DatastoreManager::CommitMain(void* args)
{
    Trap(!args);
    static_cast<DatastoreManager*>(args)->RunCommitThread();
    return 0;
}

void DatastoreManager::RunCommitThread()
{
    m_commitThreadId = Os::Thread::GetId();
    // The thread layer names it for the log; tools that list threads read the kernel's name.
    std::string const shown = std::string(commit_thread_name).substr(0, kernel_name_length);
    pthread_setname_np(pthread_self(), shown.c_str());
    OS_LOG(DatastoreManagerLogContext(), Os::Log::Debug, "Datastore commit thread started");
    std::map<std::uint32_t, unsigned int> failing;
    unsigned int backOff = 0;
    for (;;) {
        // After a failed pass the thread comes back by itself, each time later.
        m_commitSemaphore.Get(backOff ? backOff : Os::Infinite);
        // A stop puts once after clearing the flag: the pass it wakes is the
        // last, and it covers every save made before the stop.
        bool const last = !m_commitThreadRunning;
        bool const passed = CommitPass(failing);
        {
            qor::checked_lock const hold(m_passLock);
            m_passFailed = !passed;
        }
        m_passDone.notify_all();
        if (passed) {
            backOff = 0;
            EmitPersisted();
        } else {
            backOff = backOff ? std::min(backOff * 2, LastRetryMs) : FirstRetryMs;
        }
        if (last)
            break;
    }
    OS_LOG(DatastoreManagerLogContext(), Os::Log::Debug, "datastore commit thread terminating");
    m_commitThreadId = 0;
}

bool DatastoreManager::CommitPass(std::map<std::uint32_t, unsigned int>& failing)
{
    Datastores const datastores = CurrentDatastores();
    for (;;) {
        // Every record there is, in one commit of each datastore; a pass
        // that failed first, alone.
        if (m_retry.records == 0) {
            qor::checked_lock const hold(m_passLock);
            for (Pass const& record : m_passes)
                Merge(m_retry, record.parts);
        }
        if (m_retry.records == 0)
            break;
        for (auto part = m_retry.parts.begin(); part != m_retry.parts.end();) {
            auto const datastore = datastores.find(part->first);
            if (datastore != datastores.end()) {
                bool const handed = !m_retry.handed.insert(part->first).second;
                if (!CommitPart(*datastore->second, handed ? nullptr : &part->second, failing))
                    return false;
            }
            part = m_retry.parts.erase(part);
        }
        qor::checked_lock const hold(m_passLock);
        m_passes.erase(m_passes.begin(), m_passes.begin() + static_cast<std::ptrdiff_t>(m_retry.records));
        m_writtenRecords += m_retry.records;
        m_retry = Pass();
    }
    // The large records' files, given back once the journal's lock is free:
    // a save waits for that lock.
    std::vector<Os::HeldFile> removed;
    bool const cut = [this, &removed] {
        // Cut back only while no record waits: the leader appends and queues
        // under the journal's lock.
        qor::checked_lock const journal(m_journalLock);
        {
            qor::checked_lock const hold(m_passLock);
            if (!m_passes.empty())
                return true;
        }
        if (!m_journal.IsOpen() || m_journal.IsEmpty())
            return true;
        // The pairs go to the id journal first: the pass journal is their only
        // other copy.
        if (StoreResult const kept = m_ids.Keep(); !kept) {
            OS_LOG(DatastoreManagerLogContext(), Os::Log::Critical,
                   "The id journal cannot be written: " << kept.GetText().toUtf8().constData());
            return false;
        }
        if (StoreResult const cleared = m_journal.Clear(); !cleared) {
            OS_LOG(DatastoreManagerLogContext(), Os::Log::Critical,
                   "The pass journal cannot be cut back: " << cleared.GetText().toUtf8().constData());
            return false;
        }
        for (std::uint32_t const number : m_sideNamed)
            removed.push_back(SideRecords::RemoveHeld(m_journal.GetPath(), number));
        m_sideNamed.clear();
        return true;
    }();
    for (Os::HeldFile& file : removed)
        file.Release();
    return cut;
}

bool DatastoreManager::CommitPart(Datastore& datastore, ObjectMap const* part,
                                  std::map<std::uint32_t, unsigned int>& failing)
{
    std::uint32_t const id = datastore.GetId();
    std::string error;
    bool committed = false;
    try {
        if (part)
            datastore.SaveObjects(*part);
        committed = datastore.Commit();
        if (!committed)
            error = "Commit of the " + NarrowName(datastore.GetName()) + " datastore failed";
    } catch (qor::exception const& e) {
        error = "Commit error: " + QString::fromStdWString(e.gwhat()).toStdString();
    } catch (std::exception const& e) {
        error = std::string("Commit error: ") + e.what();
    }
    if (committed) {
        if (auto const streak = failing.find(id); streak != failing.end()) {
            OS_LOG(DatastoreManagerLogContext(), Os::Log::Information,
                   "The " << NarrowName(datastore.GetName()).c_str() << " datastore committed after " << streak->second
                          << " failed passes");
            failing.erase(streak);
        }
        return true;
    }
    // Critical once for each streak of failures, not on every retry.
    unsigned int& count = failing[id];
    OS_LOG(DatastoreManagerLogContext(), count == 0 ? Os::Log::Critical : Os::Log::Debug, error.c_str());
    ++count;
    return false;
}

qor::gstring DatastoreManager::JournalPath() const
{
    return Os::make_path(GetPath().c_str(), JournalFileName);
}

bool DatastoreManager::RecoverJournal(Task::Progress& progress)
{
    if (GetRootDirectory().empty())
        return true;
    JournalRecovery recovery(m_server, NarrowName(GetPath()), NarrowName(JournalPath()), CurrentDatastores());
    qor::checked_lock const hold(m_journalLock);
    return recovery.Recover(m_journal, m_ids, progress);
}

qor::gstring DatastoreManager::IdJournalPath() const
{
    return Os::make_path(GetPath().c_str(), IdJournalFileName);
}

bool DatastoreManager::RestoreIds(Task::Progress& progress)
{
    if (GetRootDirectory().empty())
        return true;
    std::string const path = NarrowName(IdJournalPath());
    std::size_t taken = 0;
    std::size_t records = 0;
    bool damaged = false;
    if (StoreResult const read = m_ids.Read(path, taken, records, damaged); !read) {
        ReportFailure(progress, tr("The id journal cannot be read: %1").arg(read.GetText()));
        return false;
    }
    // What does not read is kept aside; the records before it still name
    // their objects. An append that a crash stopped is no damage: its pairs
    // stand in the pass journal, cut back only after it, and the open below
    // cuts it off.
    if (damaged || taken != records) {
        qor::gstring const wide = IdJournalPath();
        qor::gstring aside;
        QString const text = ObjectFile::MoveAside(wide, aside, true)
                                 ? tr("Damaged id journal %1 copied to %2; its %n whole record(s) are taken", nullptr,
                                      static_cast<int>(taken))
                                       .arg(QString::fromStdString(path), QString::fromStdString(NarrowName(aside)))
                                 : tr("Damaged id journal %1 cannot be copied aside; its %n whole record(s) are taken",
                                      nullptr, static_cast<int>(taken))
                                       .arg(QString::fromStdString(path));
        ReportDamage(m_server, DatastoreManagerLogContext(), wide, text);
    }
    // A backup takes the active server's mappings, pulled already; its own
    // journals are not replayed.
    if (m_server.IsActiveServer()) {
        std::vector<PassJournal::Record> left;
        // Damage is reported, and a record that does not decode fails the
        // open, when the journal is replayed.
        bool reported = false;
        if (StoreResult const read = PassJournal::Read(NarrowName(JournalPath()), left, reported); !read) {
            ReportFailure(progress, tr("The pass journal cannot be read: %1").arg(read.GetText()));
            return false;
        }
        JournalRecovery::ResolveSideRecords(NarrowName(JournalPath()), left, nullptr);
        SchemaArchiveIdMap all = m_ids.Stored();
        m_ids.TakePassRecords(left, all);
        for (auto const& [schema, pairs] : all) {
            IdMapper* const mapper = m_pIdMapperManager->SchemaMapper(schema);
            if (!mapper) {
                OS_LOG(DatastoreManagerLogContext(), Os::Log::Error,
                       "No ID mapper for schema " << schema << " of the id journal " << path.c_str());
                continue;
            }
            for (auto const& [objectId, archiveId] : pairs)
                mapper->Map(archiveId, objectId);
        }
    }
    if (!m_journalKept.load())
        return true;
    // Appends go after the whole records; a damaged rest is cut off, its
    // copy aside.
    if (StoreResult const opened = m_ids.Open(path); !opened) {
        ReportFailure(progress, tr("The id journal cannot be opened: %1").arg(opened.GetText()));
        return false;
    }
    return true;
}

DatastoreManager::HeldByMapper DatastoreManager::HeldObjects() const
{
    HeldByMapper held;
    for (auto const& [id, datastore] : CurrentDatastores()) {
        Held& own = held[datastore->GetIdMapper().GetId()];
        own.datastores.push_back(datastore);
        ObjectMap objects;
        if (!datastore->InitObjects(objects))
            OS_LOG(DatastoreManagerLogContext(), Os::Log::Error,
                   "The objects of the " << NarrowName(datastore->GetName()).c_str() << " datastore cannot be listed");
        for (auto const& entry : objects)
            own.objects.insert(own.objects.end(), entry.first);
    }
    return held;
}

SchemaArchiveIdMap DatastoreManager::MappedIds(HeldByMapper const& held) const
{
    SchemaArchiveIdMap all;
    for (SchemaRef const& schema : m_server.GetSchema()) {
        IdMapper const* const mapper = m_pIdMapperManager->SchemaMapper(schema->GetId());
        if (!mapper || all.count(mapper->GetId()))
            continue;
        auto const objects = held.find(mapper->GetId());
        if (objects == held.end())
            continue;
        // A removed object's pair stays in its mapper until the end.
        ArchiveIdMap& own = all[mapper->GetId()];
        for (auto const& [objectId, archiveId] : mapper->GetArchiveIdMap())
            if (!mapper->IsStaticPair(archiveId, objectId) && objects->second.objects.count(objectId))
                own.emplace_hint(own.end(), objectId, archiveId);
        if (own.empty())
            all.erase(mapper->GetId());
    }
    return all;
}

void DatastoreManager::ReportMissingObjects(SchemaArchiveIdMap const& named, HeldByMapper const& held) const
{
    for (auto const& [schema, pairs] : named) {
        auto const found = held.find(schema);
        if (found == held.end())
            continue;
        std::vector<DatastoreRef> const& datastores = found->second.datastores;
        // A datastore whose one file holds every object reports that file.
        if (std::any_of(datastores.begin(), datastores.end(), [](DatastoreRef const& datastore) {
                return datastore->ObjectFilePath(IdMapper::DynamicStartId).empty();
            }))
            continue;
        for (auto const& [objectId, archiveId] : pairs) {
            if (found->second.objects.count(objectId))
                continue;
            // Any datastore of a shared mapper may have held it.
            std::vector<qor::gstring> paths;
            QStringList files;
            for (DatastoreRef const& datastore : datastores) {
                paths.push_back(datastore->ObjectFilePath(archiveId));
                files << QStringLiteral("%1 of %2 datastore")
                             .arg(QString::fromStdString(NarrowName(paths.back())), ServiceName(*datastore));
            }
            bool reported = false;
            {
                qor::checked_lock const hold(m_damageLock);
                for (qor::gstring const& path : paths)
                    reported = reported || m_damaged.count(path) > 0;
            }
            if (reported)
                continue;
            ReportDamage(m_server, DatastoreManagerLogContext(), paths.front(),
                         QStringLiteral("Object file %1 is missing; the id journal names it for object %2")
                             .arg(files.join(QStringLiteral(" or ")))
                             .arg(objectId));
        }
    }
}

bool DatastoreManager::StoreIds(Task::Progress& progress)
{
    if (GetRootDirectory().empty() || !m_journalKept.load())
        return true;
    bool const active = m_server.IsActiveServer();
    HeldByMapper const held = HeldObjects();
    if (active && m_ids.KeepsRemovals())
        ReportMissingObjects(m_ids.Stored(), held);
    SchemaArchiveIdMap const all = MappedIds(held);
    if (!m_ids.NeedsRewrite(all, active))
        return true;
    // Only an active server's commits go through the journal; a backup's
    // copies remove files unrecorded.
    StoreResult opened = StoreResult::Ok();
    if (!m_ids.Rewrite(IdJournalPath(), all, active, opened)) {
        ReportFailure(
            progress,
            tr("The id journal %1 cannot be written").arg(QString::fromStdString(NarrowName(IdJournalPath()))));
        return false;
    }
    if (!opened) {
        ReportFailure(progress, tr("The id journal cannot be opened: %1").arg(opened.GetText()));
        return false;
    }
    return true;
}

bool DatastoreManager::Mappable(Datastores const& datastores, SchemaObjectMap const& objects)
{
    for (auto const& [id, map] : objects) {
        auto const datastore = datastores.find(id);
        if (datastore == datastores.end() || !datastore->second->KeepsObjects())
            continue;
        for (auto const& [objectId, ref] : map)
            if (datastore->second->ToArchiveId(objectId) == IdMapper::InvalidId)
                return false;
    }
    return true;
}

bool DatastoreManager::KeepReceivedIds(Datastore& datastore, ObjectMap const& objects)
{
    Database& server = datastore.GetDatabase();
    ServiceRef const service = server.GetService(ServiceId);
    auto* const manager = dynamic_cast<DatastoreManager*>(service.get());
    if (!manager || !datastore.KeepsObjects() || !KeepsJournal(server))
        return true;
    StoreResult kept = StoreResult::Ok();
    if (!manager->m_ids.KeepReceived(datastore, objects, kept))
        return false;
    if (!kept) {
        OS_LOG(DatastoreManagerLogContext(), Os::Log::Critical,
               "The id journal cannot be written: " << kept.GetText().toUtf8().constData());
        return false;
    }
    return true;
}

void DatastoreManager::EmitPersisted()
{
    try {
        objectsPersisted();
    } catch (qor::exception const& e) {
        OS_LOG(DatastoreManagerLogContext(), Os::Log::Critical,
               "Signal error: " << QString::fromStdWString(e.gwhat()).toUtf8().constData());
    } catch (std::exception const& e) {
        OS_LOG(DatastoreManagerLogContext(), Os::Log::Critical, "Signal error: " << e.what());
    }
}

} // namespace Comm
