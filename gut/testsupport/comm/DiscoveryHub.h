#pragma once

// Header-only: include from tests that link libcomm.

#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_discovery_lan.h"
#include "system/comm/database/comm_state_manager.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/MessageStream.h"
#include "zubnet/node/zubnet_node_attrs.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/zubnet_timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

// A LAN of several nodes in one process for server discovery: each node's
// state manager sends through the hub, which queues the datagrams and hands
// them to the addressed nodes' databases when the test delivers them or a
// node pauses in its discovery. Time is the hub's own clock; the probes'
// timer runs on it, so it fires only when the test moves the clock.
class DiscoveryHub {
public:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr Net::HostIp GroupIp = 0xEF19C801;
    static constexpr Net::HostPort GroupPort = 6600;

    struct Datagram {
        Gut::Guid from;
        Net::Address to;
        // From the service header on, without the LAN message header.
        Bytes bytes;
        Os::ClockMs at = 0;
        std::uint16_t Command() const { return static_cast<std::uint16_t>(bytes.at(12) << 8 | bytes.at(13)); }
        // What follows the command id.
        Bytes Payload() const { return Bytes(bytes.begin() + 14, bytes.end()); }
    };

    class Node final : public Comm::DiscoveryLan {
    public:
        Node(DiscoveryHub& hub, Gut::Guid const& guid, Net::Address const& address)
            : m_hub(hub), m_guid(guid), m_address(address)
        {}

        // The node's database takes its LAN from here from now on.
        void Attach(Comm::Database& database)
        {
            m_database = &database;
            database.GetStateManager().SetLan(*this);
        }
        Comm::Database* GetDatabase() const { return m_database; }
        Net::Address const& GetAddress() const { return m_address; }
        // Known to the others' LAN framework: it has an address for them.
        std::atomic<bool> online{true};

        ZubNet::Node::Attributes Attributes() const
        {
            ZubNet::Node::Attributes attrs;
            attrs.m_guid = m_guid;
            attrs.m_ip = m_address.GetHostIp();
            attrs.m_udpPort = m_address.GetHostPort();
            return attrs;
        }
        void Tell(unsigned int events, ZubNet::Node::Attributes const& previous, ZubNet::Node::Attributes const& now)
        {
            if (m_handler && (m_mask & events))
                m_handler->HandleEvent(events, previous, now);
        }

        Gut::Guid Self() const override { return m_guid; }
        Net::Address Group() const override { return Net::Address(GroupIp, GroupPort); }
        Net::Address NodeAddress(Gut::Guid const& node) const override { return m_hub.AddressOf(node); }
        bool Send(Net::Address const& address, Writer const& write) override
        {
            ByteStream stream;
            write(stream);
            return m_hub.Post(m_guid, address, stream.Bytes());
        }
        void Register(ZubNet::Node::EventHandler& handler, unsigned int mask) override
        {
            m_handler = &handler;
            m_mask = mask;
        }
        void Unregister(ZubNet::Node::EventHandler& handler) override
        {
            if (m_handler == &handler)
                m_handler = nullptr;
        }
        bool IsHandlerRegistered() const { return m_handler != nullptr; }
        void Pause(unsigned int ms) override
        {
            m_hub.Deliver();
            m_hub.clock.Advance(ms);
        }
        Os::MillisecondSource const& Clock() const override { return m_hub.clock.Monotonic(); }
        ZubNet::TimerManager& Timers() override { return m_hub.m_timers; }

    private:
        DiscoveryHub& m_hub;
        Gut::Guid const m_guid;
        Net::Address const m_address;
        Comm::Database* m_database = nullptr;
        ZubNet::Node::EventHandler* m_handler = nullptr;
        unsigned int m_mask = 0;
    };

    // Node n has the guid (type, n) and the address 127.0.0.n at port 7000 + n.
    // Nodes are added before any probe runs: the timer thread looks them up.
    Node& Add(Gut::NodeType type, std::uint32_t index)
    {
        Gut::Guid const guid(type, index, Gut::DeviceId());
        m_nodes.push_back(
            std::make_unique<Node>(*this, guid, Net::Address(0x7F000000 + index, Net::HostPort(7000 + index))));
        return *m_nodes.back();
    }
    Node* Find(Gut::Guid const& guid) const
    {
        for (auto const& node : m_nodes)
            if (node->Self() == guid)
                return node.get();
        return nullptr;
    }

    Net::Address AddressOf(Gut::Guid const& guid) const
    {
        Node const* node = Find(guid);
        return node && node->online ? node->GetAddress() : Net::Address();
    }

    bool Post(Gut::Guid const& from, Net::Address const& to, Bytes bytes)
    {
        // The LAN message header, where the database is routed, is not the state manager's.
        if (bytes.size() >= 16 && bytes[0] == 0x97 && bytes[1] == 0x01)
            bytes.erase(bytes.begin(), bytes.begin() + 16);
        Node const* sender = Find(from);
        qor::checked_lock hold(m_lock);
        Datagram datagram{from, to, std::move(bytes), clock.Monotonic().Now()};
        m_sent.push_back(datagram);
        // A node cut off reaches nobody.
        if (!sender || sender->online)
            m_pending.push_back(std::move(datagram));
        return true;
    }

    // Hands every queued datagram, and those its handling sends, to its
    // receivers: on the group every other node whose state manager is up,
    // else the node at the address.
    void Deliver()
    {
        for (int step = 0; step < 1000; ++step) {
            Datagram datagram;
            {
                qor::checked_lock hold(m_lock);
                if (m_pending.empty())
                    return;
                datagram = std::move(m_pending.front());
                m_pending.pop_front();
            }
            for (auto const& node : m_nodes)
                if (Receives(*node, datagram)) {
                    // After the database's own route word and id.
                    MessageStream stream(Bytes(datagram.bytes.begin() + 6, datagram.bytes.end()));
                    node->GetDatabase()->HandleMessage(stream, datagram.from);
                }
        }
    }

    std::vector<Datagram> Sent() const
    {
        qor::checked_lock hold(m_lock);
        return m_sent;
    }
    // Those of one command, in order.
    std::vector<Datagram> Sent(std::uint16_t command) const
    {
        std::vector<Datagram> found;
        for (Datagram const& datagram : Sent())
            if (datagram.bytes.size() >= 14 && datagram.Command() == command)
                found.push_back(datagram);
        return found;
    }
    void ClearSent()
    {
        qor::checked_lock hold(m_lock);
        m_sent.clear();
    }

    // The node leaves the LAN: every other node hears it went down.
    void Down(Node& node)
    {
        node.online = false;
        ZubNet::Node::Attributes const attrs = node.Attributes();
        for (auto const& other : m_nodes)
            if (other.get() != &node)
                other->Tell(ZubNet::Node::NodeDown, attrs, attrs);
    }
    // The node announces itself again.
    void Up(Node& node)
    {
        node.online = true;
        ZubNet::Node::Attributes const attrs = node.Attributes();
        for (auto const& other : m_nodes)
            if (other.get() != &node)
                other->Tell(ZubNet::Node::NodeUp, attrs, attrs);
    }
    // The node is cut off from the others: each side hears the other go down,
    // and nothing the node sends reaches them until it rejoins.
    void Partition(Node& node)
    {
        Down(node);
        for (auto const& other : m_nodes)
            if (other.get() != &node)
                node.Tell(ZubNet::Node::NodeDown, other->Attributes(), other->Attributes());
    }
    // The cut heals: each side hears the other come up.
    void Rejoin(Node& node)
    {
        Up(node);
        for (auto const& other : m_nodes)
            if (other.get() != &node)
                node.Tell(ZubNet::Node::NodeUp, other->Attributes(), other->Attributes());
    }

    ManualClock clock;

private:
    class TimerClock final : public ZubNet::TimerManager::Clock {
    public:
        explicit TimerClock(ManualClock& clock) : m_clock(clock) {}
        Os::MillisecondSource const& Monotonic() const override { return m_clock.Monotonic(); }
        Os::MillisecondSource const& Wall() const override { return m_clock.Wall(); }
        // Short real sleeps: the thread sees the test move the clock soon.
        void Sleep(unsigned int ms) override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 2u)));
        }
        void Wake() override {}

    private:
        ManualClock& m_clock;
    };

    bool Receives(Node const& node, Datagram const& datagram) const
    {
        Comm::Database* database = node.GetDatabase();
        if (!database || node.Self() == datagram.from || !node.online || !database->GetStateManager().IsInitialized())
            return false;
        bool const group = datagram.to == Net::Address(GroupIp, GroupPort);
        return group || datagram.to == node.GetAddress();
    }

    mutable qor::checked_mutex m_lock;
    std::vector<Datagram> m_sent GUT_GUARDED_BY(m_lock);
    std::deque<Datagram> m_pending GUT_GUARDED_BY(m_lock);
    TimerClock m_timerClock GUT_GUARDED_BY(m_lock){clock};
    ZubNet::TimerManager m_timers GUT_GUARDED_BY(m_lock){&m_timerClock};
    // Filled before the timer thread runs, only read afterwards.
    std::vector<std::unique_ptr<Node>> m_nodes;
};

} // namespace testsupport
