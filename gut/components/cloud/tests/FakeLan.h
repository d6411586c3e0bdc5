#pragma once

// A LAN of clouds in one process for the packet and acknowledgement tests:
// every datagram a node sends is kept, and delivered to every node (the
// sender too, as multicast loops back) when the test says so, each copy
// droppable on its way. Time stands still until the test moves it.

#include "cloud/Cloud.h"
#include "cloud/protocol/cloud_transport.h"

#include "net/udpstream.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace cloudtest {

using Bytes = std::vector<std::uint8_t>;

class FakeLan;

struct Sent {
    Gut::Guid from;
    Bytes bytes;
};

class FakeNode : public cloud::Transport {
public:
    FakeNode(FakeLan& lan, Gut::Guid const& self) : m_lan(lan), m_self(self) {}

    Gut::Guid const& Self() const override { return m_self; }
    Os::TimeMs Now() const override;
    bool SendToGroup(Net::UdpStream& datagram) override;
    bool SendTo(Gut::Guid const& node, ZubNet::TcpStream& message, bool waitReply, unsigned int timeoutMs) override;
    std::vector<Gut::Guid> Members() const override { return m_members; }
    void Announce(unsigned int state) override { states.push_back(state); }
    void Leave() override { ++leaves; }

    // What this node announced of its state in the cloud, and how often it left.
    std::vector<unsigned int> states;
    int leaves = 0;

    cloud::Cloud cloud;
    // What this node sent, in order, whatever became of it.
    std::vector<Bytes> datagrams;
    struct TcpSend {
        Gut::Guid to;
        Bytes bytes;
        bool waitReply;
        unsigned int timeoutMs;
    };
    std::vector<TcpSend> tcp;
    std::vector<Gut::Guid> m_members;
    // Off: sends keep nothing, for counts of allocations.
    bool keep = true;
    // Replies that TCP destinations give, by default all.
    std::function<bool(Gut::Guid const&)> replies = [](Gut::Guid const&) { return true; };

private:
    FakeLan& m_lan;
    Gut::Guid m_self;
};

class FakeLan {
public:
    // Whether the copy of a datagram from one node reaches another.
    using Filter = std::function<bool(Gut::Guid const& from, Gut::Guid const& to, Bytes const& bytes)>;

    FakeNode& Add(Gut::Guid const& self, unsigned int index = 0)
    {
        m_nodes.push_back(std::make_unique<FakeNode>(*this, self));
        FakeNode& node = *m_nodes.back();
        node.cloud.Initialize(node, index, {}, {});
        return node;
    }

    Os::TimeMs Now() const { return m_now; }
    void Set(std::uint32_t now) { m_now = now; }
    void Advance(std::uint32_t ms) { m_now = Os::TimeMs(ms + m_now); }

    void Queue(Gut::Guid const& from, Bytes bytes) { m_queue.push_back({from, std::move(bytes)}); }
    std::size_t Queued() const { return m_queue.size(); }
    void Drop() { m_queue.clear(); }
    void SetFilter(Filter filter) { m_filter = std::move(filter); }

    // Delivers what is queued now, and what that makes the nodes send, up to
    // `rounds` times.
    void Deliver(unsigned int rounds = 8)
    {
        for (unsigned int round = 0; round < rounds && !m_queue.empty(); ++round) {
            std::deque<Sent> batch;
            batch.swap(m_queue);
            for (Sent const& sent : batch)
                for (auto const& node : m_nodes)
                    if (!m_filter || m_filter(sent.from, node->Self(), sent.bytes))
                        DeliverTo(node->cloud, sent.bytes);
        }
    }

    // One LAN message to one cloud, as the message server hands it on: the
    // stream stands after the sender's guid.
    static void DeliverTo(cloud::Cloud& cloud, Bytes const& bytes)
    {
        Net::UdpStream stream;
        stream.write(bytes.data(), static_cast<unsigned int>(bytes.size()));
        std::uint8_t type[2];
        stream.read(type, 2);
        Gut::Guid sender;
        stream >> sender;
        cloud.HandleMessage(stream, sender);
    }

    std::vector<std::unique_ptr<FakeNode>> const& Nodes() const { return m_nodes; }

private:
    Os::TimeMs m_now;
    std::deque<Sent> m_queue;
    Filter m_filter;
    std::vector<std::unique_ptr<FakeNode>> m_nodes;
};

inline Os::TimeMs FakeNode::Now() const
{
    return m_lan.Now();
}

inline Bytes Output(Net::Stream const& stream)
{
    Bytes bytes(static_cast<std::size_t>(stream.osize()));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = stream.At(static_cast<unsigned int>(i));
    return bytes;
}

inline bool FakeNode::SendToGroup(Net::UdpStream& datagram)
{
    if (!keep)
        return true;
    Bytes bytes = Output(datagram);
    datagrams.push_back(bytes);
    m_lan.Queue(m_self, std::move(bytes));
    return true;
}

inline bool FakeNode::SendTo(Gut::Guid const& node, ZubNet::TcpStream& message, bool waitReply,
                             unsigned int timeoutMs)
{
    tcp.push_back({node, Output(message), waitReply, timeoutMs});
    return !waitReply || replies(node);
}

// Device ids and guids of the test nodes.
inline Gut::DeviceId Device(std::uint8_t last)
{
    Gut::DeviceId id;
    id[0] = 0x00;
    id[1] = 0x1a;
    id[2] = 0x2b;
    id[3] = 0x3c;
    id[4] = 0x4d;
    id[5] = last;
    return id;
}

inline Gut::Guid Node(unsigned int index, std::uint8_t last)
{
    return Gut::Guid(3, index, Device(last));
}

} // namespace cloudtest
