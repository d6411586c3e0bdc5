#pragma once

// The shared-memory names of one run of a development tool.

#include "system/qorlib/string.h"

#include <unistd.h>

#include <chrono>
#include <string>

namespace Tools {

// The tool's name, its pid and the microsecond it asked: no other run's
// names meet it, not even those that a killed run of the same pid left,
// perhaps as another user.
inline qor::string<char> OwnSharedNamePrefix(char const* tool)
{
    auto const now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    return (std::string(tool) + "." + std::to_string(::getpid()) + "." + std::to_string(now.count()) + ".").c_str();
}

} // namespace Tools
