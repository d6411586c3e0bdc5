#pragma once

#include "system/os/oslog.h"

namespace Hardware {

// The library's root context "Dravik" (everything but Debug), the parent of
// every other context of the library.
Os::Log::Context const& DravikLogContext();
// "Dravik.Manager": the widget manager, its readers and the nodes' close.
Os::Log::Context const& ManagerLogContext();

} // namespace Hardware
