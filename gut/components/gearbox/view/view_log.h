#pragma once

#include "system/os/oslog.h"

namespace GearBox {

// "GearBox.Monitor" and, below it, "Paths" (the queues), "MetaData" (the
// monitored list and the timers), "Validate" (the completeness test) and
// "Libraries" (the walk of a library node). All let everything but Debug
// through.
Os::Log::Context const& MonitorLogContext();
Os::Log::Context const& MonitorPathsLogContext();
Os::Log::Context const& MonitorMetaDataLogContext();
Os::Log::Context const& MonitorValidateLogContext();
Os::Log::Context const& MonitorLibrariesLogContext();
// "GearBox.Content": the content manager's Debug lines.
Os::Log::Context const& ContentLogContext();

} // namespace GearBox
