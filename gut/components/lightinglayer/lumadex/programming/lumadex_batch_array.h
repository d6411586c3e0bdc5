#pragma once

#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// The batches, array 51, with their reference index as object 0. A server
// that initialises it adds the index and the batch directory where they
// are missing; the whole array is kept in one file.
class BatchArray : public Comm::Array {
public:
    BatchArray(Comm::SchemaRef const& schema, Comm::Database& database) : Comm::Array(schema, database) {}

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
};

} // namespace Lumadex
