#pragma once

#include "system/os/osnetworkadapter.h"

namespace Lumadex {

// The adapters this machine uses for the LAN (ZubNet) and for the fixture
// network (Rigwire). The first reading chooses one, the user's choice in the
// desk settings where the platform takes it and it is still listed, else
// the platform's first adapter; the choice then stays for the process. An
// empty name means that no adapter was found, and the next reading chooses
// again. Callers do not call these from two threads at once.
Os::NetworkAdapter GetZubNetAdapter();
Os::NetworkAdapter GetRigwireAdapter();

// Record the user's choice in the desk settings and apply it: the LAN
// framework's preferred adapter, or the adapter Art-Net uses. True and
// nothing changed on the DMX-processor node; false, with nothing applied,
// for a name no interface can carry or when the desk settings were not
// written.
bool SetZubNetAdapter(Os::NetworkAdapter const& adapter);
bool SetRigwireAdapter(Os::NetworkAdapter const& adapter);

} // namespace Lumadex
