#pragma once

#include "zubclock/zubclock_message.h"
#include "zubclock/zubclock_transport.h"
#include "zubnet/zubnet_timer.h"

#include "messaging/gutdeviceid.h"
#include "os/ostime.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ZubClock {

// The network time, the same on every node to within the network's delay:
// the lowest guid that answers a sync request is the clock server, and every
// node keeps the difference between its local millisecond clock and the
// server's time as its offset.
class Clock : public QObject, public ZubNet::Timer {
    Q_OBJECT

public:
    using LocalClock = Os::TimeMs (*)();
    using Pause = void (*)(unsigned int ms);

    static constexpr unsigned int SyncCount = 10;
    static constexpr unsigned int SyncSpacing = 25;
    static constexpr unsigned int SyncPeriod = 5000;
    // A correction that counts as a jump of the network time.
    static constexpr std::int32_t WarpUp = 25;
    static constexpr std::int32_t WarpDown = -26;
    static constexpr unsigned int NodeDownEvent = 0x01;

    // Tests give their own local clock, pause between the first requests and
    // timer manager; the defaults are the real ones.
    Clock(Transport& transport, Gut::Guid const& self, QObject* parent = nullptr,
          LocalClock localClock = &Os::GetMillisecs, Pause pause = &PseudoBlockPause,
          ZubNet::TimerManager& timers = ZubNet::TimerManager::Get());
    ~Clock() override;

    // Synchronises for 250 ms on the caller's thread, then asks the server
    // every 5000 ms. True; a second call does nothing.
    bool Initialize();
    // Stops; the network time falls back to the local clock.
    void Finalize();
    bool IsInitialized() const { return m_initialised.load(); }

    // Lock-free: one clock read and one subtraction, for the many readers on
    // the playback path.
    Os::TimeMs GetTime() const { return m_localClock() - m_offset.load(std::memory_order_acquire); }
    bool IsServer() const;
    // Invalid while none is known.
    Gut::Guid GetServer() const;
    // Local milliseconds minus network milliseconds, modulo 2^32.
    std::uint32_t GetOffset() const { return m_offset.load(std::memory_order_acquire); }

    // One datagram from the transport. False for a malformed one.
    bool HandleMessage(std::uint8_t const* data, std::size_t size);
    // A node event: with the node-down bit set for the current server, this
    // node serves on with its offset, so that its time does not jump; the
    // lowest guid among the nodes doing the same wins at their next request.
    void HandleEvent(unsigned int event, Gut::Guid const& node);

    // The default pause: a pseudo-blocking wait that nothing ends early, so an
    // application's event pump runs on meanwhile.
    static void PseudoBlockPause(unsigned int ms);

signals:
    void timeWarped(Os::TimeMs const& time);

protected:
    unsigned int Expiry(Os::TimeMs now) override;

private:
    void Synchronize();
    void SendSync() const;
    void SendSyncReply(Gut::Guid const& requester, Os::TimeMs const& syncTime) const;
    bool HandleSync(Message::Decoded const& request);
    bool HandleSyncReply(Message::Decoded const& reply);

    Transport& m_transport;
    Gut::Guid const m_self;
    LocalClock const m_localClock;
    Pause const m_pause;
    std::atomic<bool> m_initialised{false};

    // Guards the server, the last server time and every change of the offset:
    // replies, node events and start and stop come from different threads.
    mutable std::mutex m_lock;
    Gut::Guid m_server;
    std::atomic<std::uint32_t> m_offset{0};
    Os::TimeMs m_lastServerTime;
};

} // namespace ZubClock
