#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/os/oslog.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

namespace GearBox {

// Marks the media servers of a node that left the LAN offline: nobody else
// is left to report them gone. A host installs it once the LAN framework
// runs; the node program does not.
class NodeOfflineHandler : public ZubNet::Node::EventHandler {
public:
    // The process's one handler, made on the first call and registered for
    // node expiry with the LAN framework; a second call registers it again.
    static void InstallHandler();

    // Registered with nothing; InstallHandler's is the one a host needs.
    NodeOfflineHandler() = default;
    ~NodeOfflineHandler() override;
    // Expiry (event 1) only, of the first record's node.
    void HandleEvent(unsigned int event, ZubNet::Node::Attributes const& first,
                     ZubNet::Node::Attributes const& second) override;
};

// Every media-server object whose '//Product/RX5KId' names the node, plain,
// CITP and HTTP alike, goes "Offline" where it is not already.
void MarkOffline(Gut::Guid const& node);

// "Node" below "GearBox".
Os::Log::Context const& NodeOfflineLogContext();

} // namespace GearBox
