#pragma once

#include "system/os/oslog.h"

namespace webZub {

// Children of the web engine's context, each made on first use.
Os::Log::Context const& ListManufacturersLogContext();
Os::Log::Context const& ListFixturesLogContext();
Os::Log::Context const& AddFixturesLogContext();

} // namespace webZub
