/*
 * Builds the in-memory datastore with a log context of its own, made on the first call and shared
 * by every instance after.
 */
#include "system/comm/store/comm_datastore_null.h"

#include "system/comm/object/comm_log.h"

namespace Comm {

Os::Log::Context const& DatastoreNullLogContext()
{
    static Os::Log::Context const context("Null", DatastoreLogContext(), Os::Log::AllButDebug);
    return context;
}

DatastoreNull::DatastoreNull(SchemaRef const& schema, Database& server, IdMapper& idMapper)
    : DatastoreInMemory(schema, server, idMapper, DatastoreNullLogContext())
{}

DatastoreNull::~DatastoreNull() = default;

} // namespace Comm
