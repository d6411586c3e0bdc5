#pragma once

// Header-only: include from tests that link libcomm.

#include "system/comm/schema/comm_schema.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_id_mapper_manager.h"
#include "testsupport/comm/MemoryDatabase.h"

#include <atomic>
#include <initializer_list>

namespace testsupport {

// The id mapper manager of a test server, counting the look-ups of a
// schema's mapper.
class CountingIdMappers : public Comm::IdMapperManager {
public:
    using IdMapperManager::IdMapperManager;
    Comm::IdMapper* SchemaMapper(unsigned int schemaId) const override
    {
        ++lookUps;
        return IdMapperManager::SchemaMapper(schemaId);
    }

    mutable std::atomic<int> lookUps{0};
};

// A server's database whose object store maps the ids of the given arrays,
// each a simple mapper with the given first dynamic id: the datastore
// manager is its service and the id mapper manager that manager's child, as
// in a real server's tree.
class MappingServer {
public:
    explicit MappingServer(std::initializer_list<unsigned> arrays, unsigned firstDynamicId = 0)
    {
        for (unsigned array : arrays) {
            Comm::SchemaRef const schema(new Comm::Schema(array, L"array"));
            schema->SetArchiveSize(0x4000000);
            schema->SetSimpleIdMapper(firstDynamicId);
            server->RegisterSchema(schema);
            mappers->CreateIdMapper(schema);
        }
        store = new Comm::DatastoreManager(Comm::DatastoreManager::ServiceId, *server,
                                           qor::counted_ref<Comm::IdMapperSource>(mappers.get()));
        server->RegisterService(Comm::ServiceRef(store.get()));
    }

    Comm::IdMapper& Mapper(unsigned array) { return *mappers->GetIdMapper(array); }

    qor::counted_ref<MemoryDatabase> server{new MemoryDatabase(0, true)};
    qor::counted_ref<CountingIdMappers> mappers{new CountingIdMappers(0, *server)};
    qor::counted_ref<Comm::DatastoreManager> store;
};

} // namespace testsupport
