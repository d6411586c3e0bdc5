#pragma once

#include "system/os/osnetworkadapter.h"

namespace Lumadex {

// The adapter the LAN runs on, chosen once and kept for the process.
// Interim: the platform's first adapter for the LAN until the desk settings
// exist, which remember a user's choice.
Os::NetworkAdapter GetZubNetAdapter();

} // namespace Lumadex
