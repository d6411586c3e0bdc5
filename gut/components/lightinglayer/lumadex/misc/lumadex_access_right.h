#pragma once

#include "system/xtti/glue.h"

namespace Lumadex {

// The four rights a user holds on zones.
enum AccessRight : unsigned int {
    ACCESS_READ = 0,
    ACCESS_EXECUTE = 1,
    ACCESS_UPDATE = 2,
    ACCESS_WRITE = 3,
};

inline constexpr unsigned int AccessRight_MAX = 4;

} // namespace Lumadex

XTTI_DECLARE(Lumadex::AccessRight);
