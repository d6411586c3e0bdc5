#pragma once

#include "system/os/oslog.h"

namespace ZubNet {

// The root "ZubNet" of every log context of the LAN framework; Debug off.
Os::Log::Context const& ZubNetLogContext();

} // namespace ZubNet
