#pragma once

#include "system/os/oslog.h"

namespace webZub {

// Children of the web engine's context, each made on first use.
Os::Log::Context const& ViewByRxLogContext();
Os::Log::Context const& AutoKindLogContext();
Os::Log::Context const& AutoPalettesLogContext();
Os::Log::Context const& UnpatchLogContext();
Os::Log::Context const& DeleteFixturesLogContext();
Os::Log::Context const& ReplicateLogContext();

} // namespace webZub
