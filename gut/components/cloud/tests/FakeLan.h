#pragma once

// A LAN of clouds in one process for the packet and acknowledgement tests:
// every datagram a node sends is kept, and delivered to every node (the
// sender too, as multicast loops back) when the test says so, each copy
// droppable on its way. Time stands still until the test moves it. Requests
// that await an answer go straight to their node and come back with it, on
// the caller's thread; with tcpDelivery on, other TCP messages go too.

#include "cloud/cloud.h"
#include "cloud/protocol/cloud_transport.h"

#include "system/net/udpstream.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/MessageStream.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace cloudtest {

using Bytes = std::vector<std::uint8_t>;

// The big-endian 32-bit word of the bytes at `at`.
inline std::uint32_t Word(Bytes const& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(qor::load_big_endian(bytes.data() + at, 4));
}

class FakeLan;

// The program kind of the test nodes, the only one their clouds take.
inline constexpr Gut::NodeType NodeTypes[] = {3, Gut::Guid::InvalidNodeType};

using testsupport::MessageStream;

// A datagram to every node, or with `tcp` a framed TCP message to node `to`.
struct Sent {
    Gut::Guid from;
    Bytes bytes;
    bool tcp = false;
    Gut::Guid to;
};

// One direction of a private connection: whole messages, in order.
class Channel {
public:
    void Put(Bytes bytes)
    {
        qor::checked_lock hold(m_lock);
        m_messages.push_back(std::move(bytes));
        m_ready.notify_all();
    }
    // False after the time-out, or once the channel is closed and empty.
    bool Take(Bytes& bytes, unsigned int timeoutMs)
    {
        qor::checked_lock hold(m_lock);
        if (!m_ready.wait_for(hold.native(), std::chrono::milliseconds(timeoutMs),
                              [this]() GUT_REQUIRES(m_lock) { return !m_messages.empty() || m_closed; }) ||
            m_messages.empty())
            return false;
        bytes = std::move(m_messages.front());
        m_messages.pop_front();
        return true;
    }
    void Close()
    {
        qor::checked_lock hold(m_lock);
        m_closed = true;
        m_ready.notify_all();
    }
    bool Closed() const
    {
        qor::checked_lock hold(m_lock);
        return m_closed;
    }

private:
    mutable qor::checked_mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Bytes> m_messages GUT_GUARDED_BY(m_lock);
    bool m_closed GUT_GUARDED_BY(m_lock) = false;
};

// One end of a private connection: every ocommit sends the output as one
// message, every ifetch waits for the next message from the other end.
class ChannelStream : public Net::Stream {
public:
    ChannelStream(std::shared_ptr<Channel> in, std::shared_ptr<Channel> out)
        : m_inChannel(std::move(in)), m_outChannel(std::move(out))
    {}
    ~ChannelStream() override
    {
        m_outChannel->Close();
        m_inChannel->Close();
        if (m_peer.joinable())
            m_peer.join();
    }

    void write(void const* src, unsigned int len) override
    {
        auto const* bytes = static_cast<std::uint8_t const*>(src);
        m_out.insert(m_out.end(), bytes, bytes + len);
    }
    std::int32_t osize() const override { return static_cast<std::int32_t>(m_out.size()); }
    std::int32_t ocapacity() const override { return -1; }
    void opeek(unsigned int pos, void* dst, unsigned int len) override { std::memcpy(dst, m_out.data() + pos, len); }
    bool replace(unsigned int pos, void const* src, unsigned int len) override
    {
        if (pos + len > m_out.size())
            return false;
        std::memcpy(m_out.data() + pos, src, len);
        return true;
    }
    void oflush() override
    {
        m_out.clear();
        setogood();
    }
    bool Send() override
    {
        if (m_outChannel->Closed() || !ogood())
            return false;
        m_outChannel->Put(m_out);
        return true;
    }
    bool Receive(unsigned int) override
    {
        setigood();
        m_read = 0;
        if (!m_inChannel->Take(m_in, static_cast<unsigned int>(m_timeout))) {
            m_in.clear();
            setitimeout();
            setibad();
            return false;
        }
        return true;
    }
    void read(void* dst, unsigned int len) override
    {
        if (len > m_in.size() - m_read) {
            std::memset(dst, 0, len);
            m_read = m_in.size();
            setieof();
            setifail(nullptr);
            return;
        }
        std::memcpy(dst, m_in.data() + m_read, len);
        m_read += len;
    }
    std::int32_t isize() const override { return static_cast<std::int32_t>(m_in.size() - m_read); }
    void ipeek(unsigned int pos, void* dst, unsigned int len) override
    {
        if (m_read + pos + len <= m_in.size())
            std::memcpy(dst, m_in.data() + m_read + pos, len);
    }
    bool iforward(unsigned int n) override
    {
        if (n > m_in.size() - m_read)
            return false;
        m_read += n;
        return true;
    }
    void iflush() override
    {
        m_in.clear();
        m_read = 0;
    }
    std::uint8_t const& At(unsigned int i) const override { return m_out.at(i); }
    std::uint8_t& At(unsigned int i) override { return m_out.at(i); }

    // The other end's thread, joined when this end goes.
    std::thread m_peer;

private:
    std::shared_ptr<Channel> m_inChannel;
    std::shared_ptr<Channel> m_outChannel;
    Bytes m_in;
    std::size_t m_read = 0;
    Bytes m_out;
};

class FakeNode : public cloud::Transport {
public:
    FakeNode(FakeLan& lan, Gut::Guid const& self) : m_lan(lan), m_self(self) {}
    // The cloud stops while what it unregisters from is still there.
    ~FakeNode() override { cloud.Finalize(); }

    Gut::Guid const& Self() const override { return m_self; }
    Os::MillisecondSource const& Time() const override;
    bool SendToGroup(std::span<std::uint8_t const> datagram) override;
    // Kept for the node's life: a cloud started anew hears on, as its
    // packets layer drops what comes while it is stopped.
    bool Attach(std::uint16_t, Receiver& to) override
    {
        receiver = &to;
        return true;
    }
    // One packet to the receiver attached, as the LAN hands it on.
    void Deliver(Net::Stream& stream, Gut::Guid const& sender)
    {
        if (receiver)
            receiver->Receive(stream, sender);
    }
    bool SendTo(Gut::Guid const& node, ZubNet::TcpStream& message, bool waitReply, unsigned int timeoutMs) override;
    Reply Request(Gut::Guid const& node, ZubNet::TcpStream& message, unsigned int timeoutMs,
                  std::vector<std::uint8_t>& answer) override;
    bool IsNodeAlive(Gut::Guid const& node) const override;
    void Register(ZubNet::Node::EventHandler& handler, unsigned int mask) override
    {
        Os::Key hold(m_eventLock);
        m_handler = &handler;
        m_mask = mask;
    }
    // Waits for an event being delivered, as the attributes manager does.
    void Unregister(ZubNet::Node::EventHandler& handler) override
    {
        Os::Key hold(m_eventLock);
        if (m_handler == &handler)
            m_handler = nullptr;
    }
    std::vector<ZubNet::Node::Attributes> Announced(Gut::NodeType type) const override
    {
        qor::checked_lock hold(m_heardLock);
        std::vector<ZubNet::Node::Attributes> list;
        for (auto const& [guid, attrs] : m_heard)
            if (guid.GetNodeType() == type && attrs.m_version == software_id())
                list.push_back(attrs);
        return list;
    }
    // Time stands still: what the test does meanwhile happens at once.
    void Wait(unsigned int) override
    {
        if (duringWait)
            duringWait();
    }
    std::unique_ptr<Net::Stream> Open(Gut::Guid const& node, unsigned int timeoutMs) override;

    // What this node's attributes manager heard of the others: each change
    // raises the event that the manager would, to the handler registered
    // for it, unless the node runs another software version.
    // The node announces `state` in the cloud: up when it was unknown, else
    // a change of the cloud's user property when the state differs.
    void Hear(Gut::Guid const& node, unsigned int state, software_id const& version = software_id())
    {
        ZubNet::Node::Attributes previous;
        ZubNet::Node::Attributes current;
        unsigned int events = 0;
        {
            qor::checked_lock hold(m_heardLock);
            auto const known = m_heard.find(node);
            current.m_guid = node;
            current.m_version = version;
            current.m_runState = Gut::Running;
            current.m_userProperties[index] = state;
            if (known == m_heard.end()) {
                previous = current;
                events = ZubNet::Node::NodeUp;
            } else {
                previous = known->second;
                if (previous.m_userProperties[index] != state)
                    events = ZubNet::Node::UserPropertyChanged(index);
            }
            m_heard[node] = current;
        }
        Raise(events, previous, current);
    }
    // Silent past its expiry: down, with its last record.
    void HearDown(Gut::Guid const& node)
    {
        ZubNet::Node::Attributes last;
        {
            qor::checked_lock hold(m_heardLock);
            auto const known = m_heard.find(node);
            if (known == m_heard.end())
                return;
            last = known->second;
            m_heard.erase(known);
        }
        Raise(ZubNet::Node::NodeDown, last, last);
    }
    // The same node, heard under a new guid.
    void HearGuidChange(Gut::Guid const& from, Gut::Guid const& to)
    {
        ZubNet::Node::Attributes previous;
        ZubNet::Node::Attributes current;
        {
            qor::checked_lock hold(m_heardLock);
            auto const known = m_heard.find(from);
            if (known == m_heard.end())
                return;
            previous = known->second;
            current = previous;
            current.m_guid = to;
            m_heard.erase(known);
            m_heard[to] = current;
        }
        Raise(ZubNet::Node::GuidChanged, previous, current);
    }
    // Every node listed is heard as a member, in the state `states` gives it
    // or else ready; every other node heard goes down.
    void SetMembers(std::vector<Gut::Guid> const& members, std::map<Gut::Guid, unsigned int> const& states = {})
    {
        std::vector<Gut::Guid> gone;
        {
            qor::checked_lock hold(m_heardLock);
            for (auto const& [guid, attrs] : m_heard)
                if (std::find(members.begin(), members.end(), guid) == members.end())
                    gone.push_back(guid);
        }
        for (Gut::Guid const& guid : gone)
            HearDown(guid);
        for (Gut::Guid const& guid : members) {
            auto const state = states.find(guid);
            Hear(guid, state == states.end() ? 2 : state->second);
        }
    }
    void Announce(unsigned int state) override { states.push_back(state); }
    void Leave() override { ++leaves; }

    // What this node announced of its state in the cloud, and how often it left.
    std::vector<unsigned int> states;
    int leaves = 0;

    cloud::Cloud cloud;
    Receiver* receiver = nullptr;
    // What this node sent, in order, whatever became of it.
    std::vector<Bytes> datagrams;
    struct TcpSend {
        Gut::Guid to;
        Bytes bytes;
        bool waitReply;
        unsigned int timeoutMs;
    };
    std::vector<TcpSend> tcp;
    // The cloud's index, whose user property carries the states heard.
    unsigned int index = 0;
    // Run by Wait.
    std::function<void()> duringWait;
    // Private connections this node opened, and that others opened to it.
    int opened = 0;
    int asked = 0;
    // Off: sends keep nothing, for counts of allocations.
    bool keep = true;
    // Off: datagrams still travel, but `datagrams` records none of them, as
    // a long run that reads no record needs.
    bool record = true;
    // Replies that TCP destinations give, by default all.
    std::function<bool(Gut::Guid const&)> replies = [](Gut::Guid const&) { return true; };
    // Set: answers the private connections that others open to this node in
    // place of its cloud, from the request message, which it may read.
    std::function<void(Net::Stream& connection)> serve;

private:
    void Raise(unsigned int events, ZubNet::Node::Attributes const& previous, ZubNet::Node::Attributes const& current)
    {
        Os::Key hold(m_eventLock);
        if (m_handler && (m_mask & events) && (!m_handler->IsVersioned() || current.m_version == software_id()))
            m_handler->HandleEvent(events, previous, current);
    }

    FakeLan& m_lan;
    Gut::Guid m_self;
    mutable qor::checked_mutex m_heardLock;
    std::map<Gut::Guid, ZubNet::Node::Attributes> m_heard GUT_GUARDED_BY(m_heardLock);
    // Held while an event is delivered; never with m_heardLock, so that the
    // cloud may list the nodes heard while it handles an event.
    Os::CriticalSection m_eventLock;
    ZubNet::Node::EventHandler* m_handler GUT_GUARDED_BY(m_eventLock) = nullptr;
    unsigned int m_mask GUT_GUARDED_BY(m_eventLock) = 0;
};

class FakeLan {
public:
    // One lock or unlock request as it left: who asked whom, with which
    // record code.
    struct Request {
        Gut::Guid from;
        Gut::Guid to;
        std::uint8_t code;
    };

    // A node that vanished stops answering at once, and is taken for gone
    // (not alive, down at every other node) by Probe once it has been silent
    // this long, as the LAN's expiry would.
    static constexpr std::chrono::milliseconds ExpiryMs{3000};

    // Whether the copy of a datagram from one node reaches another.
    using Filter = std::function<bool(Gut::Guid const& from, Gut::Guid const& to, Bytes const& bytes)>;

    FakeNode& Add(Gut::Guid const& self, unsigned int index = 0)
    {
        m_nodes.push_back(std::make_unique<FakeNode>(*this, self));
        FakeNode& node = *m_nodes.back();
        node.index = index;
        node.cloud.Initialize(node, index, {}, {}, cloud::Cloud::NoThreadStyle, NodeTypes);
        node.Attach(node.cloud.MessageType(), node.cloud.Packets());
        return node;
    }

    Os::MillisecondSource const& Time() const { return m_time; }
    Os::TimeMs Now() const { return m_time.Stamp(); }
    void Set(std::uint32_t now) { m_time.Set(now); }
    void Advance(std::uint32_t ms) { m_time.Advance(ms); }

    // Every node hears every other as a ready member.
    void JoinAll()
    {
        for (auto const& node : m_nodes) {
            std::vector<Gut::Guid> others;
            for (auto const& other : m_nodes)
                if (other.get() != node.get())
                    others.push_back(other->Self());
            node->SetMembers(others);
        }
    }

    FakeNode* Find(Gut::Guid const& guid) const
    {
        for (auto const& node : m_nodes)
            if (node->Self() == guid)
                return node.get();
        return nullptr;
    }

    void Vanish(Gut::Guid const& guid)
    {
        qor::checked_lock hold(m_lock);
        m_vanished.push_back({guid, std::chrono::steady_clock::now(), false});
    }
    bool Answers(Gut::Guid const& guid) const
    {
        qor::checked_lock hold(m_lock);
        return std::none_of(m_vanished.begin(), m_vanished.end(),
                            [&](Vanished const& gone) { return gone.guid == guid; });
    }
    bool IsAlive(Gut::Guid const& guid) const
    {
        if (!Find(guid))
            return false;
        qor::checked_lock hold(m_lock);
        return std::none_of(m_vanished.begin(), m_vanished.end(),
                            [&](Vanished const& gone) { return gone.guid == guid && gone.expired; });
    }
    // The expiry step: a node silent for ExpiryMs goes down at every other
    // node. True when one went now.
    bool Probe()
    {
        std::vector<Gut::Guid> down;
        {
            qor::checked_lock hold(m_lock);
            auto const now = std::chrono::steady_clock::now();
            for (Vanished& gone : m_vanished)
                if (!gone.expired && now - gone.since >= ExpiryMs) {
                    gone.expired = true;
                    down.push_back(gone.guid);
                }
        }
        for (Gut::Guid const& guid : down)
            for (auto const& node : m_nodes)
                if (node->Self() != guid)
                    node->HearDown(guid);
        return !down.empty();
    }

    void Log(Request const& request)
    {
        qor::checked_lock hold(m_lock);
        m_requests.push_back(request);
    }
    std::vector<Request> Requests() const
    {
        qor::checked_lock hold(m_lock);
        return m_requests;
    }
    void ClearRequests()
    {
        qor::checked_lock hold(m_lock);
        m_requests.clear();
    }

    // On: TCP messages reach their node at once instead of being kept.
    bool tcpDelivery = false;
    // With tcpDelivery on: those that await no reply travel with the
    // datagrams, in the order sent, and arrive at the next Deliver as over a
    // wire, so that a sender's timed call holds none of the receiver's work.
    bool tcpOnDeliver = false;

    // From any thread: a cloud's processing thread sends while the test delivers.
    void Queue(Gut::Guid const& from, Bytes bytes)
    {
        qor::checked_lock hold(m_queueLock);
        m_queue.push_back({from, std::move(bytes), false, Gut::Guid()});
    }
    std::size_t Queued() const
    {
        qor::checked_lock hold(m_queueLock);
        return m_queue.size();
    }
    void Drop()
    {
        qor::checked_lock hold(m_queueLock);
        m_queue.clear();
    }
    void QueueTcp(Gut::Guid const& from, Gut::Guid const& to, Bytes framed)
    {
        qor::checked_lock hold(m_queueLock);
        m_queue.push_back({from, std::move(framed), true, to});
    }
    void SetFilter(Filter filter) { m_filter = std::move(filter); }

    // Delivers what is queued now, and what that makes the nodes send, up to
    // `rounds` times.
    void Deliver(unsigned int rounds = 8);

    // One LAN message to one node, as the message server hands it on: the
    // stream stands after the sender's guid.
    static void DeliverTo(FakeNode& node, Bytes const& bytes)
    {
        Net::UdpStream stream;
        stream.write(bytes.data(), static_cast<unsigned int>(bytes.size()));
        std::uint8_t type[2];
        stream.read(type, 2);
        Gut::Guid sender;
        stream >> sender;
        node.Deliver(stream, sender);
    }

    std::vector<std::unique_ptr<FakeNode>> const& Nodes() const { return m_nodes; }

private:
    struct Vanished {
        Gut::Guid guid;
        std::chrono::steady_clock::time_point since;
        bool expired;
    };

    testsupport::ManualSource m_time;
    mutable qor::checked_mutex m_lock;
    std::vector<Vanished> m_vanished GUT_GUARDED_BY(m_lock);
    std::vector<Request> m_requests GUT_GUARDED_BY(m_lock);
    mutable qor::checked_mutex m_queueLock;
    // A vector whose room comes back after each delivery: a long run sends
    // as fast as a short one.
    std::vector<Sent> m_queue GUT_GUARDED_BY(m_queueLock);
    Filter m_filter;
    std::vector<std::unique_ptr<FakeNode>> m_nodes;
};

inline Os::MillisecondSource const& FakeNode::Time() const
{
    return m_lan.Time();
}

inline Bytes Output(Net::Stream const& stream)
{
    Bytes bytes(static_cast<std::size_t>(stream.osize()));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = stream.At(static_cast<unsigned int>(i));
    return bytes;
}

// A TCP stream's bytes in one peek over its frames, not a virtual call a byte.
inline Bytes TcpOutput(ZubNet::TcpStream& stream)
{
    Bytes bytes(static_cast<std::size_t>(stream.osize()));
    if (!bytes.empty())
        stream.opeek(0, bytes.data(), static_cast<unsigned int>(bytes.size()));
    return bytes;
}

inline bool FakeNode::SendToGroup(std::span<std::uint8_t const> datagram)
{
    if (!keep)
        return true;
    Bytes bytes(datagram.begin(), datagram.end());
    if (record)
        datagrams.push_back(bytes);
    m_lan.Queue(m_self, std::move(bytes));
    return true;
}

namespace details {

// A framed TCP message to one node's cloud, as its receiving thread hands it
// on; what the cloud answers is left in `answer`. False when the node does
// not answer.
inline bool Carry(FakeLan& lan, Gut::Guid const& from, Gut::Guid const& to, Bytes const& framed,
                  std::vector<Bytes>* answers)
{
    FakeNode* const target = lan.Find(to);
    if (!target || !lan.Answers(to) || framed.size() < 4 + cloud::packet::FixedPartSize)
        return false;
    if (framed.size() > 4 + cloud::packet::FixedPartSize)
        lan.Log({from, to, framed[4 + cloud::packet::FixedPartSize]});
    MessageStream stream(Bytes(framed.begin() + 4 + cloud::packet::LanHeaderSize, framed.end()));
    target->Deliver(stream, from);
    if (answers)
        *answers = stream.committed;
    return true;
}

} // namespace details

inline void FakeLan::Deliver(unsigned int rounds)
{
    std::vector<Sent> batch;
    for (unsigned int round = 0; round < rounds && Queued() > 0; ++round) {
        {
            qor::checked_lock hold(m_queueLock);
            batch.swap(m_queue);
        }
        for (Sent const& sent : batch) {
            if (sent.tcp) {
                details::Carry(*this, sent.from, sent.to, sent.bytes, nullptr);
                continue;
            }
            for (auto const& node : m_nodes)
                if (!m_filter || m_filter(sent.from, node->Self(), sent.bytes))
                    DeliverTo(*node, sent.bytes);
        }
        batch.clear();
        qor::checked_lock hold(m_queueLock);
        if (m_queue.empty())
            m_queue.swap(batch);
    }
}

inline bool FakeNode::SendTo(Gut::Guid const& node, ZubNet::TcpStream& message, bool waitReply, unsigned int timeoutMs)
{
    Bytes framed = TcpOutput(message);
    if (m_lan.tcpDelivery && m_lan.tcpOnDeliver && !waitReply) {
        // As a socket takes it: refused only where nobody answers.
        if (!m_lan.Find(node) || !m_lan.Answers(node))
            return false;
        m_lan.QueueTcp(m_self, node, std::move(framed));
        return true;
    }
    if (m_lan.tcpDelivery)
        return details::Carry(m_lan, m_self, node, framed, nullptr);
    tcp.push_back({node, std::move(framed), waitReply, timeoutMs});
    return !waitReply || replies(node);
}

inline cloud::Transport::Reply FakeNode::Request(Gut::Guid const& node, ZubNet::TcpStream& message, unsigned int,
                                                 std::vector<std::uint8_t>& answer)
{
    answer.clear();
    std::vector<Bytes> answers;
    if (!details::Carry(m_lan, m_self, node, TcpOutput(message), &answers))
        return Reply::NotSent;
    // The answer's own length, then its payload.
    if (answers.empty() || answers[0].size() < 4)
        return Reply::NoAnswer;
    answer.assign(answers[0].begin() + 4, answers[0].end());
    return Reply::Answered;
}

inline bool FakeNode::IsNodeAlive(Gut::Guid const& node) const
{
    return m_lan.IsAlive(node);
}

// The destination's cloud answers on a thread of its own, as a LAN receiver
// thread would, from the request that the first ocommit sends.
inline std::unique_ptr<Net::Stream> FakeNode::Open(Gut::Guid const& node, unsigned int timeoutMs)
{
    FakeNode* const peer = m_lan.Find(node);
    if (!peer)
        return nullptr;
    ++opened;
    ++peer->asked;
    auto requests = std::make_shared<Channel>();
    auto replies = std::make_shared<Channel>();
    auto stream = std::make_unique<ChannelStream>(replies, requests);
    stream->SetTimeout(timeoutMs);
    stream->m_peer = std::thread([peer, requests, replies] {
        ChannelStream serving(requests, replies);
        serving.SetTimeout(5000);
        if (!serving.Receive(0))
            return;
        if (peer->serve) {
            peer->serve(serving);
            return;
        }
        std::uint8_t type[2];
        serving.read(type, 2);
        Gut::Guid sender;
        serving >> sender;
        peer->Deliver(serving, sender);
    });
    return stream;
}

// A request packet to one node's cloud, as its receiving thread hands it on;
// the answer messages it wrote.
inline std::vector<Bytes> Answers(cloud::Cloud& to, Gut::Guid const& from, Bytes const& records, std::uint8_t flags = 0)
{
    Bytes bytes(cloud::packet::FixedPartSize - cloud::packet::LanHeaderSize, 0);
    qor::store_big_endian(bytes.data(), static_cast<std::uint32_t>(to.Now()), 4);
    if (flags) {
        bytes[4] = 0x77; // a packet id of the sender's
        bytes[13] = 0x01;
    } else {
        for (unsigned int i = 10; i < 14; ++i)
            bytes[i] = 0xFF; // the packet id's serial: invalid
    }
    bytes[14] = flags;
    bytes.insert(bytes.end(), records.begin(), records.end());
    MessageStream stream(bytes);
    to.HandleMessage(stream, from);
    return stream.committed;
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
