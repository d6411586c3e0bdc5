#pragma once

#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"

namespace Comm {
class Server;
}

namespace Lumadex {

// How one array of the show is described to its database: the numbers every
// stored show and every node share.
struct ShowSchemaRow {
    unsigned int array;
    wchar_t const* name;
    unsigned int archiveSize;
    Comm::Schema::IdMapperType idMapper;
    // The first dynamic archive id of a simple mapper, the master array of
    // a delegated one.
    unsigned int mapperParam;
    bool cacheOnSync;
};

// The row of an array; null for an array the show does not describe here.
ShowSchemaRow const* FindShowSchemaRow(unsigned int array);
// The row of an array the show describes; a programming error for another.
ShowSchemaRow const& GetShowSchemaRow(unsigned int array);
// Sets the schema's id mapper, archive size and caching as the row says.
void SetUpShowSchema(Comm::Schema& schema, ShowSchemaRow const& row);

// A schema whose servers keep the whole array in one file rather than one
// file per object.
class OneFileSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    Comm::Datastore* CreateDatastore(Comm::Database& server, Comm::IdMapper& idMapper) const override;
};

// A schema whose array is of the show's class A.
template <class A, class Base = Comm::Schema>
class ClassArraySchema : public Base {
public:
    using Base::Base;

    Comm::Array* CreateArray(Comm::Database& database) const override
    {
        return new A(Comm::SchemaRef(const_cast<ClassArraySchema*>(this)), database);
    }
};

// Maps archive id `id` of the array to object id `id` in the server's id
// mapper, so that the array never gives that id to an object of its own.
// False, logged at `severity` in `log`, without the mapper or when the
// archive id names another object: `refused` is that second message.
bool ReserveObjectId(Comm::Server& server, unsigned int array, unsigned int id, Os::Log::Context const& log,
                     Os::Log::Severity severity, char const* refused);

// A new schema of the array as its row gives it, of the schema class that
// adds the array's own arrays, datastores or initialisation. The classes'
// GetSchema() keep theirs, so that each array has one schema in the process.
template <class S = Comm::Schema>
Comm::SchemaRef MakeShowSchema(unsigned int array)
{
    ShowSchemaRow const& row = GetShowSchemaRow(array);
    Comm::SchemaRef const schema(new S(row.array, row.name));
    SetUpShowSchema(*schema, row);
    return schema;
}

} // namespace Lumadex
