#pragma once

#include "system/os/oslog.h"

namespace Hardware {

// The library's root context "Hardware", all severities on: every service of
// the library logs below it.
Os::Log::Context const& HardwareLogContext();

} // namespace Hardware
