#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// A macro: the directory of its steps.
class Macro : public DirectoryItem {
public:
    Macro() : steps(MACROSTEP_ID_SPACE, DirectoryId(), L"Step") {}

    unsigned int GetArrayId() const override { return MACRO_ID_SPACE; }
    // Filed in the show's macro directory.
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, 1); }
    Directory* GetItemDirectory() override { return &steps; }
    Directory const* GetItemDirectory() const override { return &steps; }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    Directory steps;
};

} // namespace Lumadex
