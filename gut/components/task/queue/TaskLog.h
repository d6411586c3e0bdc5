#pragma once

#include "system/os/oslog.h"

namespace Task {

// The library's root log context "Task", everything but Debug on.
Os::Log::Context const& TaskLogContext();

} // namespace Task
