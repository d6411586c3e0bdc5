#pragma once

#include "system/os/oslog.h"
#include "system/os/osnetworkadapter.h"
#include "system/qorlib/string.h"

namespace ArtNet {

// The root log context "ArtNet"; every Art-Net context hangs below it.
Os::Log::Context const& ArtNetLogContext();

// The fixture-network adapter, which carries Art-Net and sACN: one name for
// the process, chosen once at start-up and read by every sender and receiver.
class Adapter {
public:
    static void Set(qor::string<wchar_t> const& name);
    // The adapter's present settings, read anew at every call; an adapter
    // without name and address when none was chosen or it cannot be read.
    static Os::NetworkAdapter Get();
    // Brings the adapter up without waiting; true on a machine without a
    // fixture network.
    static bool Initialize();
    static void Shutdown() {}
};

} // namespace ArtNet
