#pragma once

#include "system/os/oslog.h"

namespace ZubLog {

// "ZubLog", a root with every severity on: the service's own trouble is what
// an installation's log view must show.
Os::Log::Context const& ZubLogLogContext();
// "ZubLog.ConfigManager", Debug off: remote configuration requests and answers.
Os::Log::Context const& ConfigManagerLogContext();
// "ZubLog.Listener", every severity on: log lines received from the LAN.
Os::Log::Context const& ListenerLogContext();

} // namespace ZubLog
