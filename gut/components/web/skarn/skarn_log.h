#pragma once

#include "system/os/oslog.h"

namespace webserv {

// "Skarn", the root of the web engines' contexts, Debug off.
Os::Log::Context const& SkarnLogContext();
// "Skarn.Base": the engines' adapter changes.
Os::Log::Context const& BaseLogContext();

} // namespace webserv
