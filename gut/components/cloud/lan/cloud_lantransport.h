#pragma once

#include "cloud/protocol/cloud_transport.h"

#include "system/net/address.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/server/zubnet_server.h"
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
    Os::MillisecondSource const& Time() const override;
    // The bytes go into the framework's stream once, under the send lock.
    bool SendToGroup(std::span<std::uint8_t const> datagram) override;
    // The framework's message server hands the receiver every message of the
    // type, from nodes whose software version it validated but this one,
    // and the listener joins the group. False, with nothing left behind,
    // when either fails.
    bool Attach(std::uint16_t messageType, Receiver& receiver) override;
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

    // The cloud's packets, in the cloud's message type.
    bool Attach(Cloud& cloud);
    // Leaves the group; once it returns the receiver is not running and is
    // not called again. Nothing when not attached.
    void Detach();

    // Host order.
    Net::HostIp Group() const;

private:
    // The message server's handler of the cloud's type.
    class Handler : public ZubNet::Server::MessageHandler {
    public:
        explicit Handler(LanTransport& transport) : m_transport(transport) {}
        bool IsAuthNeeded() const override { return true; }
        bool IsAuthProvider() const override { return false; }
        bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;

        std::atomic<Receiver*> receiver{nullptr};

    private:
        LanTransport& m_transport;
    };

    // The group socket's filter follows this node's guid, which a new node
    // index or device id changes: one of an old guid would drop the packets
    // of a node that took it. Checked at each packet in and out.
    void FollowSelf();

    // A copy of the message on a stream of this transport's framework, so
    // that its connection comes from that framework's cache.
    void CopyMessage(ZubNet::TcpStream& message, ZubNet::TcpStream& into) const;

    ZubNet::Framework& m_framework;
    unsigned int m_index;
    ZubClock::Clock const* m_clock;
    Handler m_handler;
    // Written by Attach and Detach only, on the thread that runs the cloud.
    std::uint16_t m_messageType = 0;
    // The sender whose messages of the type the group socket drops, while
    // attached; taken before the listener's lock.
    Os::CriticalSection m_filterLock;
    bool m_filtering GUT_GUARDED_BY(m_filterLock) = false;
    Gut::Guid m_ignored GUT_GUARDED_BY(m_filterLock);
    // One stream for the senders of every thread: a datagram is copied in
    // and sent under the lock, the last of the cloud's lock order (8, at
    // cloud.h).
    Os::CriticalSection m_sendLock;
    ZubNet::UdpStream m_stream GUT_GUARDED_BY(m_sendLock);
};

} // namespace cloud
