#include "system/comm/store/comm_datastore.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_log.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/os/oslock.h"

#include <QString>

#include <string>

namespace Comm {

Os::Log::Context const& DatastoreLogContext()
{
    static Os::Log::Context const context("Datastore", CommLogContext(), Os::Log::AllButDebug);
    return context;
}

// The base factory: the kinds of datastore are the show model's choice.
Datastore* Schema::CreateDatastore(Database&, IdMapper&) const
{
    return nullptr;
}

Datastore::Datastore(SchemaRef const& schema, Database& server, IdMapper& idMapper)
    : Service(schema->GetId(), schema->GetName(), nullptr), m_schema(schema), m_server(server), m_idMapper(idMapper),
      m_basePath(DatastoreManager::ServerPath(server))
{
    DatastoreLogContext();
}

Datastore::~Datastore() = default;

Task::Progress::Result Datastore::Validate(Task::Progress&)
{
    return Task::Progress::Success;
}

bool Datastore::UpdateArray(ObjectMap const& objects)
{
    std::string const name = QString::fromStdWString(GetName()).toStdString();
    ArrayRef const array = m_server.GetArray(GetId());
    if (!array) {
        OS_LOG(DatastoreLogContext(), Os::Log::Error, "No array associated with " << name.c_str() << " datastore");
        return false;
    }
    {
        Os::Key const hold = array->GetKey();
        if (!array->ValidateObjects(objects)) {
            OS_LOG(DatastoreLogContext(), Os::Log::Error,
                   "Array cache validation failed for " << name.c_str() << " datastore");
            return false;
        }
        array->MergeObjects(objects);
    }
    array->txObjectChange(objects);
    return true;
}

bool Datastore::HasPending() const
{
    Os::Key const hold(m_pendingLock);
    return !m_pending.empty();
}

void Datastore::AddPending(ObjectMap const& objects)
{
    Os::Key const hold(m_pendingLock);
    for (auto const& [id, ref] : objects)
        m_pending[id] = ref;
}

bool Datastore::CommitPending(std::function<bool(ObjectMap const&)> const& write)
{
    ObjectMap taken;
    {
        Os::Key const hold(m_pendingLock);
        taken.swap(m_pending);
    }
    if (taken.empty())
        return true;
    bool written = false;
    try {
        written = write(taken);
    } catch (...) {
        RestorePending(taken);
        throw;
    }
    if (!written)
        RestorePending(taken);
    return written;
}

void Datastore::DiscardPending()
{
    Os::Key const hold(m_pendingLock);
    m_pending.clear();
}

void Datastore::RestorePending(ObjectMap const& objects)
{
    Os::Key const hold(m_pendingLock);
    // An id saved while the commit ran holds the newer state already.
    for (auto const& [id, ref] : objects)
        m_pending.emplace(id, ref);
}

} // namespace Comm
