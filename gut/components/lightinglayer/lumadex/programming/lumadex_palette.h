#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// The palettes.
class Palette : public DirectoryItem {
public:
    // Each kind of palette has its directory.
    unsigned int GetArrayId() const override { return PALETTE_ID_SPACE; }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;
};

} // namespace Lumadex
