/*
 * Joins a state manager, which knows the servers, and an array manager, which holds the objects,
 * into one database service. Schemas are kept here under m_lock, while array access and commits
 * pass to the array manager. Questions about servers go to the state manager: some start it on
 * demand through InitStateManager, others only read what it holds now. Persistence is left to
 * derived classes, since the versions here store nothing and report success.
 */
#include "system/comm/database/comm_database.h"

#include "system/application/gutapplication.h"
#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/comm/object/comm_log.h"
#include "system/os/oslock.h"
#include "system/qorlib/globals.h"
#include "task/progress/NullProgress.h"
#include "task/progress/Progress.h"

#include <QString>

#include <algorithm>
#include <utility>

namespace Comm {

Os::Log::Context const& DatabaseLogContext()
{
    static Os::Log::Context const context("Database", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

Database::Database(std::uint32_t localId, bool server)
    : Service(localId, nullptr), m_server(server), m_stateManager(new StateManager(StateManager::ServiceId, *this)),
      m_arrayManager(new ArrayManager(ArrayManager::ServiceId, *this))
{
    // Builds the function's static context before this constructor ends, so a database that is
    // itself static is destroyed before the context it logs to.
    DatabaseLogContext();
    Trap(!RegisterService(m_stateManager));
    Trap(!RegisterService(m_arrayManager));
    // The state manager's signals are passed on as the database's own, on the thread that raised
    // them and before its emit returns.
    Verify(connect(m_stateManager.get(), &StateManager::serverChanged, this, &Database::serverChanged,
                   Qt::DirectConnection));
    Verify(connect(m_stateManager.get(), &StateManager::instanceChanged, this, &Database::instanceChanged,
                   Qt::DirectConnection));
}

// Here, where the state manager is a complete type. The tree comes down
// while the members live: a client's subscriptions unsubscribe through its
// schemas and its server, which the service's own destructor would find gone.
Database::~Database()
{
    FinalizeServices(Task::NullProgress);
}

bool Database::RegisterSchema(SchemaRef const& schema)
{
    Os::Key hold(m_lock);
    return m_schemas.AddSchema(schema);
}

bool Database::UnregisterSchema(unsigned int id)
{
    Os::Key hold(m_lock);
    return m_schemas.RemoveSchema(id);
}

SchemaManager::SchemaList Database::GetSchema() const
{
    // The list is returned by value, so the caller walks it without holding m_lock.
    Os::Key hold(m_lock);
    return m_schemas.GetSchema();
}

SchemaRef Database::GetSchema(unsigned int id) const
{
    Os::Key hold(m_lock);
    return m_schemas.GetSchema(id);
}

bool Database::Initialize(Task::Progress& progress)
{
    progress.AddString(tr("Initializing database %1").arg(QString::fromStdWString(GetName())),
                       Task::Progress::Information);
    return InitializeServices(progress);
}

bool Database::Finalize(Task::Progress& progress)
{
    progress.AddString(tr("Finalizing database %1").arg(QString::fromStdWString(GetName())),
                       Task::Progress::Information);
    return FinalizeServices(progress);
}

ArrayRef Database::GetArray(unsigned int id) const
{
    return m_arrayManager->GetArray(id);
}

std::uint64_t Database::GetArraysStamp() const
{
    return m_arrayManager->GetArraysStamp();
}

// Gives a new object its id and sequence number. An invalid id is replaced by one from the array;
// a preset id is kept, provided that the array has no object under it. The reference is written
// only once the id is settled, so a failed call leaves it as it came and uses up no sequence
// number.
bool Database::AllocateObjectId(unsigned int arrayId, object_reference& ref)
{
    ArrayRef const array = GetArray(arrayId);
    if (!array) {
        OS_LOG(DatabaseLogContext(), Os::Log::Error, "No array found for array ID " << arrayId);
        return false;
    }
    if (ref.id == invalid_object_id) {
        ObjectId const id = array->AllocateObjectId();
        if (id == invalid_object_id)
            return false;
        ref.id = id;
    } else if (array->GetObject(ref.id, throw_off)) {
        OS_LOG(DatabaseLogContext(), Os::Log::Warning,
               "Object ID " << ref.id << " already exists for " << array->GetName().c_str() << " array");
        return false;
    }
    // One step for each caller, so that no two objects share a number; past
    // the wrap the markers' numbers are passed over.
    sequence_num sequence = m_nextSequence.fetch_add(1);
    while (sequence < Object::FirstSequence)
        sequence = m_nextSequence.fetch_add(1);
    ref.sequence = sequence;
    return true;
}

bool Database::Commit(SchemaObjectMap changes, Task::Progress& progress)
{
    progress.AddString(tr("Committing to database %1").arg(QString::fromStdWString(GetName())),
                       Task::Progress::Information);
    return m_arrayManager->SaveObjects(std::move(changes), progress);
}

// The default for a database without a store: every commit counts as kept, so a save that waits on
// this answer can go on to be merged.
StoreResult Database::PersistCommit(SchemaObjectMap const&)
{
    return StoreResult::Ok();
}

bool Database::AwaitWritten(unsigned int)
{
    return true;
}

// Starts the state manager on first need, so that servers can be asked for before Initialize has
// run. As long as the manager does not report itself initialized, each call tries again. The cast
// is needed because const getters come through here, while registration takes a mutable reference.
bool Database::InitStateManager() const
{
    if (m_stateManager->IsInitialized())
        return true;
    // A local database takes no part in LAN traffic: the manager would take nothing.
    if (!IsLocal())
        DatabaseManager::Get()->RegisterDatabase(DatabaseRef(const_cast<Database*>(this)));
    return m_stateManager->Initialize(Task::NullProgress);
}

Gut::Guid Database::GetServerId() const
{
    // A state manager that cannot start gives the null guid, the same answer as having no server.
    return InitStateManager() ? m_stateManager->GetServerId() : Gut::Guid();
}

Gut::GuidList Database::GetServerIds() const
{
    return InitStateManager() ? m_stateManager->GetServerIds() : Gut::GuidList();
}

Gut::Guid Database::GetServerId(Gut::Guid const& node) const
{
    return InitStateManager() ? m_stateManager->GetServerId(node) : Gut::Guid();
}

Net::HostIp Database::GetLastKnownServerIp() const
{
    // Kept over a failed start too: it is what a node without a server tries.
    InitStateManager();
    return m_stateManager->GetLastKnownServerIp();
}

bool Database::IsActiveServer() const
{
    // Is() is tested first, so Get() is not reached without an application. GetServerId may start
    // the state manager, which the overload taking a sender does not do.
    return GutApplication::Is() && GutApplication::Get()->GetGuid() == GetServerId();
}

bool Database::IsActiveServer(Gut::Guid const& sender) const
{
    // The null guid names no server; an application's own guid may have index 0.
    Gut::Guid const server = m_stateManager->GetServerId();
    // Without the null test, a null sender would pass for the active server whenever no server is
    // known.
    return server != Gut::Guid() && sender == server;
}

Gut::Guid Database::GetOwnGuid() const
{
    return m_stateManager->GetOwnGuid();
}

bool Database::IsActiveServerHere() const
{
    return IsActiveServer(GetOwnGuid());
}

// Lists the servers that the active server must keep up to date. With servers A, B and C, and A
// active, A gets B and C, while B and C each get an empty list. An empty result therefore means
// either not being active or having no backup; only the debug line tells them apart.
Gut::GuidList Database::GetUpdateTargets(Os::Log::Context const& context) const
{
    if (!IsActiveServer()) {
        OS_LOG(context, Os::Log::Debug, "Database is not active server");
        return {};
    }
    Gut::GuidList backups = GetServerIds();
    backups.remove(GetOwnGuid());
    if (backups.empty())
        OS_LOG(context, Os::Log::Debug, "No backup servers online");
    return backups;
}

bool Database::IsInstanceServer(Gut::Guid const& sender) const
{
    // Reads the list as it stands without starting the state manager, and accepts any listed
    // server, active or backup.
    Gut::GuidList const servers = m_stateManager->GetServerIds();
    return std::find(servers.begin(), servers.end(), sender) != servers.end();
}

} // namespace Comm
