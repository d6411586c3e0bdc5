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
// A new schema of the array as its row gives it. The classes' GetSchema()
// keep theirs, so that each array has one schema in the process.
Comm::SchemaRef MakeShowSchema(unsigned int array);

} // namespace Lumadex
