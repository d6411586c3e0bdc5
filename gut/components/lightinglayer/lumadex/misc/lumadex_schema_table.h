#pragma once

#include "system/comm/schema/comm_schema.h"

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
