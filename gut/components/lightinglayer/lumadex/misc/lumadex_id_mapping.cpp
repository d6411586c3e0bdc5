#include "lightinglayer/lumadex/misc/lumadex_id_mapping.h"

#include "system/comm/store/comm_datastore_manager.h"

namespace Lumadex {

bool IsServerDatabase(Comm::Database const* database)
{
    return database && database->IsServer();
}

Comm::IdMapper* ServerIdMapper(Comm::Database const* database, Comm::array_id array)
{
    if (!IsServerDatabase(database))
        return nullptr;
    Comm::ServiceRef const store = database->GetService(Comm::DatastoreManager::ServiceId);
    if (!store)
        return nullptr;
    Comm::ServiceRef const mappers = store->GetService(Comm::DatastoreManager::IdMapperManagerId);
    auto const* source = dynamic_cast<Comm::IdMapperSource const*>(mappers.get());
    return source ? source->SchemaMapper(array) : nullptr;
}

} // namespace Lumadex
