#pragma once

#include "system/os/oslog.h"

namespace ZubClock {

// "ZubClock", a root context with the default mask, and its children for the
// requests a server answers and the replies a client takes.
Os::Log::Context const& ClockLogContext();
Os::Log::Context const& SyncLogContext();
Os::Log::Context const& SyncReplyLogContext();

} // namespace ZubClock
