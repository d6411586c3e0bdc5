#pragma once

#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// The user kinds; ids 0 to 6 are the built-in ones.
class UserKindArray {
public:
    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // Array 43 of the current show, empty when it has none. Throws "show
    // database not set" without a show.
    static Comm::ArrayRef Get();
};

} // namespace Lumadex
