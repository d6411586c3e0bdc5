#pragma once

#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// The stored report queries. The schema gives the show its report
// directory and binds and refreshes it whenever the show is served.
class ReportQueryArray : public Comm::Array {
public:
    ReportQueryArray(Comm::SchemaRef const& schema, Comm::Database& database) : Comm::Array(schema, database) {}

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // Array 48 of the current show; empty when the show has none.
    static Comm::ArrayRef Get();
};

} // namespace Lumadex
