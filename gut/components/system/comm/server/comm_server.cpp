/*
 * Runs a database in the server's role by joining the arrays of its Database base to a datastore
 * manager, which loads and saves their objects, and to a black box, which logs commits and store
 * damage. The constructor registers both as services and connects the callbacks. Open brings up
 * the services, then the schemas, and enables commits and client advertising last; Close finalizes
 * the schemas while the services still run. Loading, saving, validation and id conversion are
 * passed on to the datastore manager. The m_open flag makes a repeated Open or Close return true
 * without doing anything.
 */
#include "system/comm/server/comm_server.h"

#include "system/comm/blackbox/comm_commit_event.h"
#include "system/comm/blackbox/comm_store_damage_event.h"
#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/store/comm_id_mapper_manager.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "task/progress/NullProgress.h"

#include <QString>

namespace Comm {

namespace {

QString SchemaName(SchemaRef const& schema)
{
    return QString::fromStdWString(schema->GetName());
}

// A failure for both the progress and the log.
void ReportSchemaFailure(Task::Progress& progress, QString const& text)
{
    progress.AddString(text, Task::Progress::Error);
    OS_LOG(ServerLogContext(), Os::Log::Critical, text.toUtf8().constData());
}

QString ExceptionText(qor::exception const& e)
{
    return QString::fromStdWString(e.gwhat());
}

} // namespace

Os::Log::Context const& ServerLogContext()
{
    // Made on the first call, which the language keeps to one thread; the constructor calls this
    // early, so the context exists before a server logs through it.
    static Os::Log::Context const context("Server", DatabaseLogContext(), Os::Log::AllButDebug);
    return context;
}

Server::Server(std::uint32_t localId)
    : Database(localId, true),
      m_pDatastoreManager(new DatastoreManager(
          DatastoreManager::ServiceId, *this,
          qor::counted_ref<IdMapperSource>(new IdMapperManager(DatastoreManager::IdMapperManagerId, *this)))),
      // The path is asked when the black box starts: it is set after the server is made.
      m_pBlackBox(new BlackBox(BlackBoxId, [this] { return GetPath(); }))
{
    ServerLogContext();
    Trap(!RegisterService(ServiceRef(m_pBlackBox.get())));
    Trap(!RegisterService(ServiceRef(m_pDatastoreManager.get())));
    // The first report of the code in the process stays.
    BlackBox::Event::Register(CommitEvent::Code, &CommitEvent::Report);
    BlackBox::Event::Register(StoreDamageEvent::Code, &StoreDamageEvent::Report);
    // Before the black box starts, its directory is not known yet.
    m_pDatastoreManager->SetDamageHook([this](QString const& path, QString const& text) {
        if (m_pBlackBox->IsStarted())
            m_pBlackBox->WriteLog(StoreDamageEvent(path, text));
    });
    // A direct connection runs the slot in the emitting thread before the emit returns, so the
    // object map, passed by reference, is still there while the commit is logged.
    Verify(connect(&GetArrayManager(), &ArrayManager::objectsSaved, this, &Server::saveObjects,
                   Qt::DirectConnection));
    // Signal to signal: listeners of the server hear of persisted objects without knowing the
    // datastore manager.
    Verify(connect(m_pDatastoreManager.get(), &DatastoreManager::objectsPersisted, this, &Server::objectsPersisted,
                   Qt::DirectConnection));
}

Server::~Server()
{
    // Returns at once when the server was closed before or never opened.
    Close(Task::NullProgress);
    // Let go while the server is whole: the datastores below call back into it.
    disconnect(&GetArrayManager(), nullptr, this, nullptr);
    // The hook captured this server, so it must be gone before the server is.
    m_pDatastoreManager->SetDamageHook({});
    UnregisterService(ServiceRef(m_pDatastoreManager.get()));
    UnregisterService(ServiceRef(m_pBlackBox.get()));
}

bool Server::Open(Task::Progress& progress)
{
    if (m_open.load())
        return true;
    DatabaseManager* const manager = DatabaseManager::Get();
    // Registered before anything can fail, so each failure path below has to unregister again;
    // otherwise the manager would keep its reference to a server that did not open.
    manager->RegisterDatabase(DatabaseRef(this));
    // Commits stay off while the services and schemas come up. They are enabled near the end, and
    // only if m_persistOnCommit is set; a failed Open leaves them off.
    m_pDatastoreManager->SetCommitEnabled(false);
    if (!Initialize(progress)) {
        // The services that came up go down again, so that a later Open starts afresh.
        Finalize(Task::NullProgress);
        manager->UnregisterDatabase(DatabaseRef(this));
        return false;
    }
    // The arrays, which come up after the datastores, hold their objects now.
    m_pDatastoreManager->FinishStarts();
    if (!InitializeSchema(progress)) {
        Finalize(Task::NullProgress);
        manager->UnregisterDatabase(DatabaseRef(this));
        return false;
    }
    if (m_persistOnCommit.load())
        m_pDatastoreManager->SetCommitEnabled(true);
    // Comes after the schemas' initialization, so that a failure there returns before clients are
    // invited.
    GetStateManager().EnableClientAdvertise();
    m_open.store(true);
    return true;
}

bool Server::Close(Task::Progress& progress)
{
    // Test and clear are one atomic step, so of two threads closing at once only one does the
    // work. The other returns true without waiting for it, and so does a later call, even if this
    // one fails.
    if (!m_open.exchange(false))
        return true;
    // Both results are taken before they are combined: joining the calls with && would skip
    // Finalize when a schema fails and leave the services up.
    bool const schemas = FinalizeSchema(progress);
    bool const finalized = Finalize(progress);
    // A server still registered is referenced by the manager, so never in its destructor.
    if (GetParent())
        DatabaseManager::Get()->UnregisterDatabase(DatabaseRef(this));
    return schemas && finalized;
}

void Server::SetPath(qor::gstring const& path)
{
    if (IsOpen()) {
        OS_LOG(ServerLogContext(), Os::Log::Error, "Cannot set the path of a running server");
        return;
    }
    m_pDatastoreManager->SetRootDirectory(path);
}

qor::gstring Server::GetPath() const
{
    // The server keeps no copy of the path; the black box's callback also gets it from the
    // datastore manager through here.
    return m_pDatastoreManager->GetPath();
}

void Server::SetPersistOnCommit(bool persist)
{
    // Stored as well as applied, because Open turns commits off and reads this flag to decide
    // whether to turn them on again. A choice made before Open therefore holds after it.
    m_persistOnCommit.store(persist);
    m_pDatastoreManager->SetJournalKept(persist);
    m_pDatastoreManager->SetCommitEnabled(persist);
}

bool Server::InitializeSchema(Task::Progress& progress)
{
    SchemaManager::SchemaList const schemas = GetSchema();
    // Having nothing to do counts as success: a server that is not the active one opens without
    // touching the schemas.
    if (!m_initializeSchema.load() || schemas.empty() || !IsActiveServer())
        return true;
    for (SchemaRef const& schema : schemas) {
        QString const name = SchemaName(schema);
        progress.AddString(tr("Initializing schema %1").arg(name), Task::Progress::Information);
        try {
            if (!schema->Initialize(*this)) {
                ReportSchemaFailure(progress, tr("Initialization of schema %1 failed").arg(name));
                return false;
            }
        } catch (qor::exception const& e) {
            ReportSchemaFailure(progress, tr("Exception initializing schema %1: %2").arg(name, ExceptionText(e)));
            return false;
        }
    }
    // A second pass, so that postInit finds every schema initialized, including those later in the
    // list.
    for (SchemaRef const& schema : schemas) {
        if (!schema->postInit(*this)) {
            OS_LOG(ServerLogContext(), Os::Log::Critical, "postInit error");
            return false;
        }
    }
    return true;
}

bool Server::FinalizeSchema(Task::Progress& progress)
{
    SchemaManager::SchemaList const schemas = GetSchema();
    if (!m_initializeSchema.load() || schemas.empty() || !IsActiveServer())
        return true;
    bool result = true;
    // Backwards, so a schema goes before those initialized ahead of it. A failure is noted but
    // does not stop the loop: with A, B and C, if B fails after C, A is still finalized and the
    // result is false.
    for (auto schema = schemas.rbegin(); schema != schemas.rend(); ++schema) {
        QString const name = SchemaName(*schema);
        progress.AddString(tr("Finalizing schema %1").arg(name), Task::Progress::Information);
        try {
            if (!(*schema)->Finalize(*this)) {
                ReportSchemaFailure(progress, tr("Finalization of schema %1 failed").arg(name));
                result = false;
            }
        } catch (qor::exception const& e) {
            ReportSchemaFailure(progress, tr("Exception finalizing schema %1: %2").arg(name, ExceptionText(e)));
            result = false;
        }
    }
    return result;
}

bool Server::InitObjects(SchemaObjectMap& objects, Task::Progress& progress)
{
    return m_pDatastoreManager->InitObjects(objects, progress);
}

bool Server::LoadObjects(SchemaObjectMap& objects)
{
    return m_pDatastoreManager->LoadObjects(objects);
}

Task::Progress::Result Server::Validate(Task::Progress& progress)
{
    return m_pDatastoreManager->Validate(progress);
}

Task::Progress::Result Server::Rebuild(Task::Progress& progress)
{
    return m_pDatastoreManager->Rebuild(progress);
}

ObjectId Server::ToObjectId(unsigned int schemaId, archive_id id)
{
    DatastoreRef const datastore = m_pDatastoreManager->GetDatastore(schemaId);
    // An unknown schema gives an invalid id, not an exception, so callers must check for it.
    // ToArchiveId does the same with its own invalid value, but logs it as an error.
    if (!datastore) {
        OS_LOG(ServerLogContext(), Os::Log::Debug, "No datastore found for schema ID " << schemaId);
        return invalid_object_id;
    }
    return datastore->ToObjectId(id);
}

archive_id Server::ToArchiveId(unsigned int schemaId, ObjectId id)
{
    DatastoreRef const datastore = m_pDatastoreManager->GetDatastore(schemaId);
    if (!datastore) {
        OS_LOG(ServerLogContext(), Os::Log::Error, "No datastore found for schema ID " << schemaId);
        return IdMapper::InvalidId;
    }
    return datastore->ToArchiveId(id);
}

bool Server::RegisterObjectStreamFilter(unsigned int arrayId, ObjectStreamFilter& filter)
{
    return GetArrayManager().RegisterObjectStreamFilter(arrayId, filter);
}

bool Server::UnregisterObjectStreamFilter(unsigned int arrayId)
{
    return GetArrayManager().UnregisterObjectStreamFilter(arrayId);
}

StoreResult Server::PersistCommit(SchemaObjectMap const& changes)
{
    // This is the way to the datastores; saveObjects below, despite its name, stores no objects.
    return m_pDatastoreManager->SaveObjects(changes);
}

bool Server::AwaitWritten(unsigned int ms)
{
    return m_pDatastoreManager->AwaitWritten(ms);
}

void Server::saveObjects(SchemaObjectMap const& objects, Gut::Guid const& sender)
{
    // Called through objectsSaved, this only records in the black box which objects were committed
    // and by which sender.
    m_pBlackBox->WriteLog(CommitEvent(objects, sender));
}

} // namespace Comm
