#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// The fixture groups.
class Group : public DirectoryItem {
public:
    unsigned int GetArrayId() const override { return GROUP_ID_SPACE; }
    // Filed in the show's group directory.
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, 8); }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;
};

} // namespace Lumadex
