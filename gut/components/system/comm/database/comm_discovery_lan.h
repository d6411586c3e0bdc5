#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/net/address.h"
#include "system/os/osclock.h"

#include <cstdint>
#include <functional>

namespace qor {
class ostream;
}
namespace ZubNet {
class TimerManager;
namespace Node {
class EventHandler;
}
} // namespace ZubNet

namespace Comm {

// What server discovery needs of the LAN and of time. The process's one
// (Process) works on the LAN framework; tests put a hub of several nodes in
// one process in its place, with a clock of their own.
class DiscoveryLan {
public:
    // Writes one datagram after its start: the header, command and payload.
    using Writer = std::function<void(qor::ostream&)>;

    virtual ~DiscoveryLan() = default;

    // On the LAN framework of the process.
    static DiscoveryLan& Process();

    // This node's guid.
    virtual Gut::Guid Self() const = 0;
    // The database multicast group at the session port.
    virtual Net::Address Group() const = 0;
    // The node's UDP address as its announcements made it known, for a node
    // of this software version; the empty address otherwise.
    virtual Net::Address NodeAddress(Gut::Guid const& node) const = 0;
    // One datagram to a valid address: whether it was committed.
    virtual bool Send(Net::Address const& address, Writer const& write) = 0;
    // Node events of this software version, under the mask, until Unregister.
    virtual void Register(ZubNet::Node::EventHandler& handler, unsigned int mask) = 0;
    virtual void Unregister(ZubNet::Node::EventHandler& handler) = 0;
    // Lets `ms` pass while the calling thread keeps pumping its handler and
    // the LAN's receivers go on.
    virtual void Pause(unsigned int ms) = 0;
    // The clock whose stamp names new instances.
    virtual Os::MillisecondSource const& Clock() const = 0;
    // Where the probes' timer runs.
    virtual ZubNet::TimerManager& Timers() = 0;
};

} // namespace Comm
