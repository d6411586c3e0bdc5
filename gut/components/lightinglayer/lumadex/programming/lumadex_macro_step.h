#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// A step of a macro, filed in the macro's step directory.
class MacroStep : public DirectoryItem {
public:
    unsigned int GetArrayId() const override { return MACROSTEP_ID_SPACE; }
    DirectoryId GetDirectoryId() const override { return DirectoryId(MACRO_ID_SPACE, macroId); }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    // The macro that holds the step.
    MacroId macroId;
};

} // namespace Lumadex
