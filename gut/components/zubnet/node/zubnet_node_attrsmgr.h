#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/net/address.h"
#include "system/os/osclock.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslog.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/node/zubnet_node_attrs.h"
#include "zubnet/server/zubnet_server.h"
#include "zubnet/zubnet_calls.h"
#include "zubnet/zubnet_timer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace Net {
class Stream;
}

namespace ZubNet {

class Framework;

// "ZubNet.Node".
Os::Log::Context const& NodeLogContext();

namespace Node {

// "ZubNet.Node.Attributes" and "ZubNet.Node.Expiry".
Os::Log::Context const& AttributesLogContext();
Os::Log::Context const& ExpiryLogContext();

// Node events; a handler's mask is made of the same bits. Down, up and a
// guid change always come alone; the changes of one record come together.
inline constexpr unsigned int NodeDown = 0x1;
inline constexpr unsigned int NodeUp = 0x2;
inline constexpr unsigned int GuidChanged = 0x4;
inline constexpr unsigned int RunStateChanged = 0x8;
inline constexpr unsigned int HardwareAddressChanged = 0x10;
inline constexpr unsigned int UdpAddressChanged = 0x20;
inline constexpr unsigned int TcpAddressChanged = 0x40;
constexpr unsigned int UserPropertyChanged(unsigned int index)
{
    return 0x100u << index;
}

class AttributesManager;

// Told of node events under the mask it was registered with. Destroying a
// handler unregisters it, which waits for an event being delivered to it on
// another thread: no event reaches a handler gone or unregistered. By then
// the derived part is gone, though, so a handler that other threads may
// still tell unregisters in its own destructor.
class EventHandler {
public:
    EventHandler() = default;
    virtual ~EventHandler();
    EventHandler(EventHandler const&) = delete;
    EventHandler& operator=(EventHandler const&) = delete;

    // The event bits, the record before and the record now.
    virtual void HandleEvent(unsigned int events, Attributes const& previous, Attributes const& current) = 0;
    // Versioned handlers hear only of nodes that run this node's software version.
    virtual bool IsVersioned() const { return true; }

    bool IsRegistered() const { return m_manager.load() != nullptr; }

private:
    friend class AttributesManager;
    std::atomic<AttributesManager*> m_manager{nullptr};
};

// Announces this node on the session's base group, learns the other nodes
// from their announcements, expires the silent ones and tells the
// registered handlers. One recursive lock guards the running flag, the node
// table and the handlers; handlers are called outside it, so that they may
// query, register and unregister. The receive and watchdog threads change the
// table apart, so the events go out in the order the table took them, one
// thread delivering at a time: a node expired and heard again at once is
// never left down by a late delivery of its expiry.
class AttributesManager {
public:
    // A node table entry: the last record taken and when it expires.
    struct AttrsState {
        Attributes attrs;
        Os::TimeMs deadline;
    };

    static constexpr unsigned int DefaultSendPeriod = 250;
    static constexpr unsigned int WirelessSendPeriod = 500;
    static constexpr unsigned int DefaultWatchdogPeriod = 500;
    static constexpr unsigned int DefaultExpiry = 3000;
    static constexpr unsigned int WirelessExpiry = 7000;
    // What a new entry gets before the configured expiry applies.
    static constexpr unsigned int FirstExpiry = 3000;
    // What the nodes kept over a restart get.
    static constexpr unsigned int RestartExpiry = 15000;

    explicit AttributesManager(Framework& framework);
    // Shuts down and detaches every handler without telling it.
    virtual ~AttributesManager();
    AttributesManager(AttributesManager const&) = delete;
    AttributesManager& operator=(AttributesManager const&) = delete;

    // Starts announcing and tracking; true at once while running.
    bool Initialize();
    // Keeps the node table when restarting, else empties it without events.
    void Shutdown(bool restarting);

    // Records the mask, replacing an earlier one of the same handler.
    void Register(EventHandler& handler, unsigned int mask);
    // Once it returns the handler is not called again; a delivery under way
    // on another thread has ended. A handler not registered is ignored.
    void Unregister(EventHandler& handler);

    // A copy of the node's record; a default one (invalid guid) for a node
    // not known or, versioned, one of another software version.
    Attributes GetAttributes(Gut::Guid const& guid, bool versioned) const;
    // Copies in guid order, of one node type or of all.
    std::vector<Attributes> GetAttributesList(unsigned int nodeType, bool versioned) const;
    std::vector<Attributes> GetAttributesList(bool versioned) const;

    // Publishes one of this node's eight values with the next announcement.
    void SetUserProperty(unsigned int index, unsigned int value);
    // Pushes this node's record over TCP to every other node that has a TCP
    // address, in guid order, then waits for each answer, all within the
    // budget in milliseconds. False when a push or an answer failed (but by
    // a reset connection) or the budget ran out. A connection whose answer
    // was not read is closed, so that no one takes that answer for its own.
    bool SyncAttributes(unsigned int budget);

    // This node's record to the base group, to an address or to a node by
    // UDP, or on a given stream; the flag asks the receiver to answer.
    bool SendAttributes(bool replyRequest) const;
    bool SendAttributes(Net::Address const& address, bool replyRequest) const;
    bool SendAttributes(Gut::Guid const& guid, bool replyRequest) const;
    bool SendAttributes(Net::Stream& stream, bool replyRequest) const;

    // One announcement from the sender of its header; true when it runs
    // this node's version, which validates the sender for the server.
    bool HandleAttrsMsg(Net::Stream& stream, Gut::Guid const& sender);
    // Expires the nodes whose deadline `now` has reached.
    void HandleWatchdog(Os::TimeMs now);

    unsigned int GetSendPeriod() const { return m_sendPeriod.load(); }
    unsigned int GetWatchdogPeriod() const { return m_watchdogPeriod.load(); }
    unsigned int GetExpiry() const { return m_expiry.load(); }
    // Receipt times and deadlines are stamps of a clock that never goes back:
    // the monotonic clock until a test gives its own.
    void SetClock(Os::MillisecondSource const& clock) { m_clock.store(&clock); }
    Os::TimeMs Now() const { return m_clock.load()->Stamp(); }

private:
    class AttrsHandler : public Server::MessageHandler {
    public:
        explicit AttrsHandler(AttributesManager& manager) : m_manager(manager) {}
        bool IsAuthNeeded() const override { return false; }
        bool IsAuthProvider() const override { return true; }
        bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override
        {
            return m_manager.HandleAttrsMsg(stream, sender);
        }

    private:
        AttributesManager& m_manager;
    };

    class SendTimer : public Timer {
    public:
        explicit SendTimer(AttributesManager& manager) : m_manager(manager) {}
        ~SendTimer() override { Stop(); }

    protected:
        unsigned int Expiry(Os::TimeMs now) override;

    private:
        AttributesManager& m_manager;
    };

    class WatchdogTimer : public Timer {
    public:
        explicit WatchdogTimer(AttributesManager& manager) : m_manager(manager) {}
        ~WatchdogTimer() override { Stop(); }

    protected:
        unsigned int Expiry(Os::TimeMs now) override;

    private:
        AttributesManager& m_manager;
    };

    // One handler's place in the registry; a delivery holds it.
    struct Registration {
        EventHandler* handler = nullptr;
        unsigned int mask = 0;
        std::atomic<bool> removed{false};
        CallCount calls;
    };
    using Registrations = std::vector<std::shared_ptr<Registration>>;

    // A change of the table not yet told.
    struct PendingEvent {
        std::uint64_t number = 0;
        unsigned int events = 0;
        bool versionMatch = false;
        Attributes previous;
        Attributes current;
    };

    // How long a thread whose event another thread delivers waits for it
    // before it goes on: a TCP announcement is answered once its handlers
    // have heard it, but a slow handler holds up no receiver for long.
    static constexpr unsigned int DeliveryWaitMs = 1000;

    // This node's record as announced now.
    Attributes GetOwnAttributes() const;
    // Under the lock: the event's number in the order of delivery.
    std::uint64_t Queue(unsigned int events, bool versionMatch, Attributes const& previous, Attributes const& current);
    // Outside the lock: delivers the queued events unless another thread
    // does, then waits for the one numbered `last` to have been told.
    void DeliverQueued(std::uint64_t last);
    // The registrations that hear the events, counted in; under the lock.
    Registrations Collect(unsigned int events, bool versionMatch) const;
    static void Deliver(Registrations const& registrations, unsigned int events, Attributes const& previous,
                        Attributes const& current);
    // Calls the handler unless it was unregistered since it was collected.
    static void Tell(Registration const& registration, unsigned int events, Attributes const& previous,
                     Attributes const& current);

    Framework& m_framework;
    bool m_running = false;
    std::atomic<unsigned int> m_sendPeriod{DefaultSendPeriod};
    std::atomic<unsigned int> m_watchdogPeriod{DefaultWatchdogPeriod};
    std::atomic<unsigned int> m_expiry{DefaultExpiry};
    std::atomic<Os::MillisecondSource const*> m_clock{&Os::MonotonicClock()};
    mutable Os::CriticalSection m_lock;
    // Each written and read whole, without the lock.
    std::atomic<std::uint32_t> m_userProperties[Attributes::UserProperties::Count] = {};
    AttrsHandler m_attrsHandler{*this};
    SendTimer m_sendTimer{*this};
    WatchdogTimer m_watchdogTimer{*this};
    std::map<Gut::Guid, AttrsState> m_nodes;
    std::map<EventHandler*, std::shared_ptr<Registration>> m_handlers;
    // Under m_lock: the events not yet told, the number of the last queued,
    // and the thread delivering them (none when idle).
    std::deque<PendingEvent> m_pending;
    std::uint64_t m_queued = 0;
    std::thread::id m_deliverer;
    // The number of the last event told. A leaf.
    qor::checked_mutex m_toldLock;
    std::condition_variable m_toldChanged;
    std::uint64_t m_told GUT_GUARDED_BY(m_toldLock) = 0;
};

} // namespace Node
} // namespace ZubNet
