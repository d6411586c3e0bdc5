#pragma once

#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// The preview packages of the media store, array 47. The database makes a
// plain array for it: the class is the home of its accessors.
class PreviewPackageArray : public Comm::Array {
public:
    using Comm::Array::Array;

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // Array 47 of the current show; empty when the show has none.
    static Comm::ArrayRef Get();
};

// "PreviewPackage".
Os::Log::Context const& PreviewPackageLogContext();

} // namespace Lumadex
