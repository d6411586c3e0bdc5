#pragma once

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/object/comm_object_ref.h"

#include <cstdint>

namespace Lumadex {

// The fixture-library function of an id, looked up in the current show,
// then in the fixture library; a snapshot that follows no later edit.
class FunctionInfo {
public:
    enum Source : std::int32_t {
        NotFound = 0,
        Show = 1,
        Library = 2,
    };

    // Nothing is looked up for the blank function and the invalid id.
    explicit FunctionInfo(FuncId id);

    FuncId funcId;
    std::int32_t source = NotFound;
    // Empty while `source` is NotFound.
    Comm::ConstObjectRef<Function> function;
};

} // namespace Lumadex
