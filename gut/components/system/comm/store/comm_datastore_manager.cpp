#include "system/comm/store/comm_datastore_manager.h"

#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_exception.h"
#include "system/comm/object/comm_log.h"
#include "system/comm/store/comm_datastore.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/osdeadline.h"
#include "system/os/osfilesystem.h"
#include "system/os/ospath.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "task/progress/NullProgress.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <pthread.h>
#include <string>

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

// A failure for both the progress and the log.
void ReportFailure(Task::Progress& progress, QString const& text)
{
    progress.AddString(text, Task::Progress::Error);
    OS_LOG(DatastoreManagerLogContext(), Os::Log::Error, text.toUtf8().constData());
}

} // namespace

wchar_t const* const DatastoreManager::JournalFileName = L".journal.z3";

Os::Log::Context const& DatastoreManagerLogContext()
{
    static Os::Log::Context const context("DatastoreManager", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

DatastoreManager::DatastoreManager(std::uint32_t id, Database& server,
                                   qor::counted_ref<IdMapperSource> const& idMappers)
    : Service(id, L"Datastore Manager", nullptr), m_server(server), m_pIdMapperManager(idMappers),
      m_pDatastoreRouter(new Router(RouterId, L"Datastore Router"))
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
    std::lock_guard<std::mutex> const hold(m_rootLock);
    m_rootDirectory = directory;
}

qor::gstring DatastoreManager::GetRootDirectory() const
{
    std::lock_guard<std::mutex> const hold(m_rootLock);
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
    // Writes a crash cut short left hidden temporaries beside their files.
    if (!GetRootDirectory().empty() && Os::is_directory(path.c_str()))
        ObjectFile::RemoveStaleTemporaries(path);
    // The server's own name in the root must be on the device before any
    // commit below it counts as persisted, whoever made the directory.
    if (!GetRootDirectory().empty() && !ObjectFile::MakeDirectory(path)) {
        ReportFailure(progress, tr("The server's directory %1 cannot be made")
                                    .arg(QString::fromWCharArray(path.c_str(), static_cast<qsizetype>(path.size()))));
        return false;
    }
    if (!m_pIdMapperManager->Initialize(progress))
        return false;
    for (SchemaRef const& schema : m_server.GetSchema())
        if (!CreateDatastore(schema, progress))
            return false;
    return InitializeServices(progress) && RecoverJournal();
}

bool DatastoreManager::Finalize(Task::Progress& progress)
{
    StopCommitThread();
    return FinalizeServices(progress);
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
    return m_pDatastoreRouter->RegisterService(ServiceRef(datastore.get()));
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

bool DatastoreManager::SaveObjects(SchemaObjectMap const& objects)
{
    if (!m_pIdMapperManager->Map(objects))
        return false;
    {
        std::lock_guard<std::mutex> const hold(m_saveLock);
        for (auto const& [id, map] : objects) {
            if (DatastoreRef const datastore = GetDatastore(id))
                datastore->SaveObjects(map);
            else
                OS_LOG(DatastoreManagerLogContext(), Os::Log::Warning, "No datastore found for ID " << id);
        }
    }
    // One unit per save, also while committing is off: the thread that
    // starts later runs a pass for each.
    m_commitSemaphore.Put();
    StartCommitThread();
    objectsSaved(objects);
    return true;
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
    std::lock_guard<std::mutex> const hold(m_threadLock);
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
    std::lock_guard<std::mutex> const hold(m_threadLock);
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
        if (CommitPass(failing)) {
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
    // Taken again for every pass: a datastore made since is committed too.
    Datastores const datastores = CurrentDatastores();
    CommitJournal::Changes const changes = StagePass(datastores);
    if ((changes.size() > 1 || m_journalOnDisk) && !WriteJournal(changes))
        return false;
    bool all = true;
    for (auto const& [id, datastore] : datastores) {
        std::string error;
        bool committed = false;
        try {
            committed = datastore->Commit();
            if (!committed)
                error = "Commit of the " + NarrowName(datastore->GetName()) + " datastore failed";
        } catch (qor::exception const& e) {
            error = "Commit error: " + QString::fromStdWString(e.gwhat()).toStdString();
        } catch (std::exception const& e) {
            error = std::string("Commit error: ") + e.what();
        }
        if (committed) {
            if (auto const streak = failing.find(id); streak != failing.end()) {
                OS_LOG(DatastoreManagerLogContext(), Os::Log::Information,
                       "The " << NarrowName(datastore->GetName()).c_str() << " datastore committed after "
                              << streak->second << " failed passes");
                failing.erase(streak);
            }
            continue;
        }
        all = false;
        // Critical once for each streak of failures, not on every retry.
        unsigned int& count = failing[id];
        OS_LOG(DatastoreManagerLogContext(), count == 0 ? Os::Log::Critical : Os::Log::Debug, error.c_str());
        ++count;
    }
    return all && (!m_journalOnDisk || RemoveJournal());
}

CommitJournal::Changes DatastoreManager::StagePass(Datastores const& datastores)
{
    CommitJournal::Changes changes;
    std::lock_guard<std::mutex> const hold(m_saveLock);
    for (auto const& [id, datastore] : datastores) {
        ObjectMap const staged = datastore->StagePending();
        if (staged.empty() || !datastore->KeepsObjects())
            continue;
        auto& journal = changes[id];
        // One the mapper cannot name fails its datastore's commit, which is
        // retried with it.
        for (auto const& [objectId, ref] : staged)
            if (archive_id const archiveId = datastore->ToArchiveId(objectId); archiveId != IdMapper::InvalidId)
                journal[archiveId] = ref;
    }
    return changes;
}

qor::gstring DatastoreManager::JournalPath() const
{
    return Os::make_path(GetPath().c_str(), JournalFileName);
}

bool DatastoreManager::WriteJournal(CommitJournal::Changes const& changes)
{
    try {
        if (!Os::directory_make(GetPath().c_str(), false, false))
            throw qor::runtime(L"the server's directory cannot be made");
        CommitJournal::Write(JournalPath(), m_server, changes);
        m_journalOnDisk = true;
        return true;
    } catch (qor::exception const& e) {
        OS_LOG(DatastoreManagerLogContext(), Os::Log::Critical,
               "Commit journal write failure: " << QString::fromStdWString(e.gwhat()).toUtf8().constData());
        return false;
    }
}

bool DatastoreManager::RemoveJournal()
{
    if (!ObjectFile::RemoveFile(JournalPath())) {
        OS_LOG(DatastoreManagerLogContext(), Os::Log::Error, "Cannot remove the commit journal");
        return false;
    }
    m_journalOnDisk = false;
    return true;
}

bool DatastoreManager::RecoverJournal()
{
    qor::gstring const path = JournalPath();
    if (GetRootDirectory().empty() || !Os::file_exists(path.c_str(), false))
        return true;
    m_journalOnDisk = true;
    if (!m_server.IsActiveServer()) {
        OS_LOG(DatastoreManagerLogContext(), Os::Log::Warning,
               "The commit journal of a pass cut short is dropped: the active server's datastores hold");
        return RemoveJournal();
    }
    OS_LOG(DatastoreManagerLogContext(), Os::Log::Warning, "Finishing the commit pass that a crash cut short");
    CommitJournal::Changes changes;
    // Written whole or not at all: one that does not read is no journal of ours.
    if (!CommitJournal::Read(path, m_server, changes))
        OS_LOG(DatastoreManagerLogContext(), Os::Log::Critical, "Unreadable commit journal passed over");
    bool all = true;
    for (auto const& [array, objects] : changes) {
        DatastoreRef const datastore = GetDatastore(array);
        if (!datastore) {
            OS_LOG(DatastoreManagerLogContext(), Os::Log::Warning, "No datastore found for ID " << array);
            continue;
        }
        ObjectMap map;
        for (auto const& [archiveId, ref] : objects)
            if (ObjectId const id = datastore->ToObjectId(archiveId); id != IdMapper::InvalidId)
                map[id] = ref;
        datastore->SaveObjects(map);
        all = datastore->Commit() && all;
    }
    return all && RemoveJournal();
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
