#pragma once

#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// The preview packages of the media store.
class PreviewPackageArray {
public:
    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
};

} // namespace Lumadex
