#pragma once

#include "zubclock/zubclock_message.h"
#include "zubnet/node/zubnet_node_attrs.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/server/zubnet_server.h"
#include "zubnet/zubnet_timer.h"

#include "system/ids/gutdeviceid.h"
#include "system/net/address.h"
#include "system/os/osclock.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/thread_safety.h"

#include <QObject>

#include <atomic>
#include <cstdint>

namespace ZubNet {
class Framework;
}

namespace ZubClock {

// The network time, the same on every node to within the network's delay:
// the lowest guid that answers a sync request is the clock server, and every
// node keeps the difference between its local millisecond clock and the
// server's time as its offset. Requests go to the group base + 10 of the
// LAN framework's session, replies to the requester alone.
//
// As a clock source it gives the network time, which is 32 bits wide: its
// stamps are the network time stamps that lines and records carry.
//
// Final: its destructor stops the clock, which the receiver, node-event and
// timer threads call into until then; a derived part would already be gone.
class Clock final : public QObject,
                    public ZubNet::Server::MessageHandler,
                    public ZubNet::Timer,
                    public ZubNet::Node::EventHandler,
                    public Os::MillisecondSource {
    Q_OBJECT

public:
    using Pause = void (*)(unsigned int ms);

    static constexpr unsigned int GroupOffset = 10;
    static constexpr unsigned int SyncCount = 10;
    static constexpr unsigned int SyncSpacing = 25;
    static constexpr unsigned int SyncPeriod = 5000;
    // A correction that counts as a jump of the network time.
    static constexpr std::int32_t WarpUp = 25;
    static constexpr std::int32_t WarpDown = -26;
    static constexpr unsigned int NodeDownEvent = ZubNet::Node::NodeDown;

    // What tests and the test node driver replace; the defaults are the real
    // ones. An invalid guid stands for the framework's node guid, read when
    // it is needed, so a clock built before the LAN starts takes the right one.
    struct Seams {
        Gut::Guid self;
        // The local wall clock, whose stamps the offset is kept against.
        Os::MillisecondSource const* localClock = &Os::WallClock();
        Pause pause = &PseudoBlockPause;
        ZubNet::TimerManager* timers = nullptr;
    };

    explicit Clock(ZubNet::Framework& framework, QObject* parent = nullptr);
    Clock(ZubNet::Framework& framework, Seams const& seams, QObject* parent = nullptr);
    ~Clock() override;

    // Takes the clock's messages, group and node-down events, then synchronises for 250 ms on
    // the caller's thread and asks the server every 5000 ms after. True, and
    // a second call does nothing; false, with nothing taken, when the
    // framework has no session yet or another handler holds the message type,
    // or when the clock was stopped during those 250 ms.
    bool Initialize();
    // Stops; the network time falls back to the local clock.
    void Finalize();
    bool IsInitialized() const { return m_initialised.load(); }

    // Lock-free: one clock read and one subtraction, for the many readers on
    // the playback path.
    Os::TimeMs GetTime() const { return m_localClock.Stamp() - m_offset.load(std::memory_order_acquire); }
    Os::ClockMs Now() const override { return GetTime(); }
    bool IsServer() const;
    // Invalid while none is known.
    Gut::Guid GetServer() const;
    // Local milliseconds minus network milliseconds, modulo 2^32.
    std::uint32_t GetOffset() const { return m_offset.load(std::memory_order_acquire); }
    // The group of the running session; 0 while not initialised.
    Net::HostIp GetGroup() const { return m_group.load(); }

    // Only nodes that validated their software version are heard.
    bool IsAuthNeeded() const override { return true; }
    bool IsAuthProvider() const override { return false; }
    // One request or reply, the stream standing after the LAN header. False
    // for a malformed one.
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;
    // A node event: with the node-down bit set for the current server, this
    // node serves on with its offset, so that its time does not jump; the
    // lowest guid among the nodes doing the same wins at their next request.
    void HandleEvent(unsigned int event, ZubNet::Node::Attributes const& before,
                     ZubNet::Node::Attributes const& after) override;

    // The default pause: a pseudo-blocking wait that nothing ends early, so an
    // application's event pump runs on meanwhile.
    static void PseudoBlockPause(unsigned int ms);

    // The timer thread's call: one request to the server. Tests call it too.
    unsigned int Expiry(Os::TimeMs now) override;

signals:
    void timeWarped(Os::TimeMs const& time);

private:
    Gut::Guid const& Self() const;
    void Synchronize();
    void SendSync() const;
    void SendSyncReply(Gut::Guid const& requester, Os::TimeMs const& syncTime) const;
    bool HandleSync(Message::Decoded const& request);
    bool HandleSyncReply(Message::Decoded const& reply);

    ZubNet::Framework& m_framework;
    Gut::Guid const m_self;
    Os::MillisecondSource const& m_localClock;
    Pause const m_pause;
    std::atomic<bool> m_initialised{false};
    std::atomic<Net::HostIp> m_group{0};
    // Initialize and Finalize on different threads do not interleave;
    // recursive, as a stop may come from inside a start's pauses.
    // Taken before m_lock and the LAN framework's locks.
    Os::CriticalSection m_lifecycle GUT_ACQUIRED_BEFORE(m_lock);

    // Guards the server, the last server time and every change of the offset:
    // replies, node events and start and stop come from different threads.
    // A leaf.
    mutable qor::checked_mutex m_lock;
    Gut::Guid m_server GUT_GUARDED_BY(m_lock);
    std::atomic<std::uint32_t> m_offset{0};
    Os::TimeMs m_lastServerTime GUT_GUARDED_BY(m_lock);
};

// The process's clock over the process's LAN framework (ZubNet::Get()),
// built on first use and destroyed at exit.
Clock& Get();

} // namespace ZubClock
