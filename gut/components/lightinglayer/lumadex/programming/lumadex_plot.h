#pragma once

#include "system/comm/database/comm_array.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// The plots: the show's fixtures laid out in two dimensions.
class Plot {
public:
    // The class's way into the plot array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;
};

} // namespace Lumadex
