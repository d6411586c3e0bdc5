/*
 * Opens and closes a database that relies on a server elsewhere. Open registers it with the
 * process's database manager, then brings up its services; Close undoes both and also serves as
 * the cleanup for a failed Open and for the destructor. Fetches go straight to the array manager,
 * whose validationFailed signal leads back here so that refused arrays are filled again.
 */
#include "system/comm/database/comm_client.h"

#include "system/comm/database/comm_array_manager.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/comm/object/comm_exception.h"
#include "system/qorlib/globals.h"
#include "task/progress/NullProgress.h"

namespace Comm {

namespace {

constexpr char const InvalidClientId[] = "Database local ID is not a valid client database ID";

// Before the database is built, so that a refused id builds nothing.
std::uint32_t ClientId(std::uint32_t localId)
{
    if (localId == 0) {
        OS_LOG(ClientLogContext(), Os::Log::Error, InvalidClientId);
        throw Exception(L"Database local ID is not a valid client database ID");
    }
    return localId;
}

} // namespace

Os::Log::Context const& ClientLogContext()
{
    static Os::Log::Context const context("Client", DatabaseLogContext(), Os::Log::AllButDebug);
    return context;
}

Client::Client(std::uint32_t localId) : Database(ClientId(localId), false)
{
    // The direct connection runs reinitArrays on the emitting thread, so the arrays are fetched
    // before the emit returns.
    Verify(connect(&GetArrayManager(), &ArrayManager::validationFailed, this, &Client::reinitArrays,
                   Qt::DirectConnection));
}

Client::~Client()
{
    Close(Task::NullProgress);
}

bool Client::Open(Task::Progress& progress)
{
    if (m_open.load())
        return true;
    DatabaseManager::Get()->RegisterDatabase(DatabaseRef(this));
    if (!Initialize(progress)) {
        // Initialize may have brought up some services before it failed; Close takes those down
        // and drops the registration.
        Close(Task::NullProgress);
        return false;
    }
    m_open.store(true);
    return true;
}

bool Client::Close(Task::Progress& progress)
{
    // Cleared first, so IsOpen already answers false while the services come down.
    m_open.store(false);
    bool const finalized = Finalize(progress);
    // A client still registered is referenced by the manager, so never in its destructor.
    if (GetParent())
        DatabaseManager::Get()->UnregisterDatabase(DatabaseRef(this));
    return finalized;
}

bool Client::InitObjects(SchemaObjectMap& objects, Task::Progress& progress)
{
    return GetArrayManager().InitObjects(objects, progress);
}

bool Client::LoadObjects(SchemaObjectMap& objects)
{
    return GetArrayManager().LoadObjects(objects);
}

void Client::reinitArrays(ArrayIdList const& ids)
{
    for (unsigned int id : ids)
        if (ArrayRef const array = GetArray(id))
            array->Initialize(Task::NullProgress);
}

} // namespace Comm
