#pragma once

#include "system/os/oslog.h"

namespace Net {

// The root log context "Net" of the socket and stream code, all severities on.
Os::Log::Context const& NetLogContext();

} // namespace Net
