#pragma once

#include "cloud/protocol/cloud_transport.h"

#include "system/net/address.h"
#include "system/os/oscriticalsection.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace ZubClock {
class Clock;
}

namespace ZubNet {
class Framework;
}

namespace cloud {

class Cloud;

// A cloud's transport on the LAN framework: its packets go to the cloud's
// multicast group (the session's base + 32 + index) through the framework's
// UDP streams, and come in through the framework's listener and message
// server; the time is the network clock's.
class LanTransport : public Transport {
public:
    // Without a clock, the local clock that the network clock reads while it
    // serves alone.
    LanTransport(ZubNet::Framework& framework, unsigned int index, ZubClock::Clock const* clock = nullptr);
    ~LanTransport() override;
    LanTransport(LanTransport const&) = delete;
    LanTransport& operator=(LanTransport const&) = delete;

    // The framework's guid, with or without an application object.
    Gut::Guid const& Self() const override;
    Os::TimeMs Now() const override;
    bool SendToGroup(Net::UdpStream& datagram) override;
    // Through the framework's connection to the node that its announcements
    // made known.
    bool SendTo(Gut::Guid const& node, ZubNet::TcpStream& message, bool waitReply, unsigned int timeoutMs) override;
    Reply Request(Gut::Guid const& node, ZubNet::TcpStream& message, unsigned int timeoutMs,
                  std::vector<std::uint8_t>& answer) override;
    // Known to the attributes manager, of this version, and not offline.
    bool IsNodeAlive(Gut::Guid const& node) const override;
    // Through the framework's attributes manager.
    void Register(ZubNet::Node::EventHandler& handler, unsigned int mask) override;
    void Unregister(ZubNet::Node::EventHandler& handler) override;
    std::vector<ZubNet::Node::Attributes> Announced(Gut::NodeType type) const override;
    // A TCP stream of this framework addressed to the node.
    std::unique_ptr<Net::Stream> Open(Gut::Guid const& node, unsigned int timeoutMs) override;
    // Through the node's user property of the cloud's index.
    void Announce(unsigned int state) override;
    void Leave() override { Detach(); }

    // Hands the cloud every message of its type and joins its group. False,
    // with nothing left behind, when either fails.
    bool Attach(Cloud& cloud);
    // Leaves the group; once it returns the cloud's handler is not running
    // and is not called again. Nothing when not attached.
    void Detach();

    // Host order.
    Net::HostIp Group() const;

private:
    // A copy of the message on a stream of this transport's framework, so
    // that its connection comes from that framework's cache.
    void CopyMessage(ZubNet::TcpStream& message, ZubNet::TcpStream& into) const;

    ZubNet::Framework& m_framework;
    unsigned int m_index;
    ZubClock::Clock const* m_clock;
    std::atomic<Cloud*> m_attached{nullptr};
    // One stream for the senders of every thread: a datagram is copied in
    // and sent under the lock.
    Os::CriticalSection m_sendLock;
    ZubNet::UdpStream m_stream;
};

} // namespace cloud
