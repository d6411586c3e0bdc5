#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/os/osclock.h"
#include "system/os/osthread.h"
#include "zubnet/node/zubnet_node_attrs.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Net {
class Stream;
} // namespace Net

namespace ZubNet {
class TcpStream;
namespace Node {
class EventHandler;
}
} // namespace ZubNet

namespace cloud {

// What a cloud needs of the LAN and of the network clock. The LAN framework
// fills it for a running node; tests put a fake in its place, so that the
// packet and acknowledgement logic runs without sockets.
class Transport {
public:
    // What the transport hands each packet of the cloud to.
    class Receiver {
    public:
        virtual ~Receiver() = default;
        // One packet; the stream stands after the sender's guid.
        virtual void Receive(Net::Stream& stream, Gut::Guid const& sender) = 0;
    };

    virtual ~Transport() = default;

    // This node's guid.
    virtual Gut::Guid const& Self() const = 0;
    // The network time: its stamps time packets, deadlines and expiries.
    virtual Os::MillisecondSource const& Time() const = 0;
    // One whole LAN message to the cloud's multicast group, sent from the
    // bytes as they stand. False when it did not leave.
    virtual bool SendToGroup(std::span<std::uint8_t const> datagram) = 0;
    // Hands the receiver every packet of the LAN message type, from now on
    // until Leave; the node's own ones, which the receiver passes over, it
    // may leave out. False, with nothing left behind, when it cannot.
    virtual bool Attach(std::uint16_t messageType, Receiver& receiver) = 0;
    // One framed LAN message to one node; with waitReply, then waits up to
    // timeoutMs for the one-message reply and drops it. False when it did not
    // leave or no reply came in time.
    virtual bool SendTo(Gut::Guid const& node, ZubNet::TcpStream& message, bool waitReply, unsigned int timeoutMs) = 0;
    // How a request that awaits an answer ended.
    enum class Reply {
        Answered,
        NotSent,
        NoAnswer,
        Unreachable
    };
    // One framed LAN message to one node, then up to timeoutMs for the one
    // answer message that comes back on the same connection; its bytes after
    // the length go to `answer`. Unreachable when the node's host could not
    // be reached, whether or not the message left.
    virtual Reply Request(Gut::Guid const& node, ZubNet::TcpStream& message, unsigned int timeoutMs,
                          std::vector<std::uint8_t>& answer) = 0;
    // The node is announced and not offline.
    virtual bool IsNodeAlive(Gut::Guid const& node) const = 0;
    // Node events as the LAN's attributes manager raises them: the handler
    // hears the events of `mask` about nodes of this software version; once
    // Unregister returns it is not called again. A transport without node
    // announcements raises none.
    virtual void Register(ZubNet::Node::EventHandler&, unsigned int) {}
    virtual void Unregister(ZubNet::Node::EventHandler&) {}
    // The announced nodes of one program kind that run this software
    // version, in guid order.
    virtual std::vector<ZubNet::Node::Attributes> Announced(Gut::NodeType) const { return {}; }
    // Lets `ms` pass while announcements come in.
    virtual void Wait(unsigned int ms) { Os::Thread::Sleep(ms); }
    // A connection of its own to one node, for a request whose answer comes
    // as several messages: each ocommit sends one framed message, each
    // ifetch waits up to timeoutMs for the next. Null when the node cannot
    // be reached, and always on a transport without such connections.
    virtual std::unique_ptr<Net::Stream> Open(Gut::Guid const&, unsigned int) { return nullptr; }
    // Publishes this node's state in the cloud (0 not a member, 1 joining,
    // 2 ready) and pushes it to the other nodes within a second.
    virtual void Announce(unsigned int state) = 0;
    // Stops handing packets to the receiver; once it returns none is being
    // handled. Nothing when not attached.
    virtual void Leave() = 0;
};

} // namespace cloud
