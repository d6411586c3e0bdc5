#pragma once

#include "system/comm/schema/comm_schema.h"

namespace Lumadex {

// The numbered directories of the show's collections. Interim: the schema of
// their array; the directories themselves come with their own model.
class Directory {
public:
    // The process's one schema of the directories array, made on the first call.
    static Comm::SchemaRef GetSchema();
};

} // namespace Lumadex
