#pragma once

#include "pellin/peg/PegMessageQueue.h"
#include "system/os/osclock.h"
#include "system/os/oscriticalsection.h"
#include "system/os/ossemaphore.h"
#include "system/os/ostime.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace Os::Log {
class Context;
}

// The panel's one message queue and the keeper of its timers. Any thread
// may push and arm; the run thread pops. An idle queue sleeps on its
// semaphore in waits of at most one tick, and all timers advance from the
// 50 ms tick taken inside Pop.
class GutPegMessageQueue : public PegMessageQueue {
public:
    static constexpr unsigned int TickMs = 50;

    explicit GutPegMessageQueue(Os::MillisecondSource const& clock = Os::MonotonicClock());
    ~GutPegMessageQueue() override;

    using PegMessageQueue::Pop;
    void Push(PegMessage const& msg) override;
    bool Pop(PegMessage* out, LONG timeoutMs) override;
    void PushOrUpdate(PegMessage const& msg) override;
    void RemoveMessagesFor(PegThing* target) override;
    // Count and reset are in ticks. A count of 0 queues the timer message at
    // once; with a reset of 0 as well no timer is kept.
    void ArmTimer(PegThing* owner, std::uint16_t id, long count, long reset) override;
    void CancelTimer(PegThing* owner, std::uint16_t id) override;
    void TimerTick() override;

    // For tests: what is queued and running now.
    std::size_t QueuedCount() const;
    std::size_t TimerCount() const;

    // Milliseconds as ticks, as the panel's callers count them.
    static long MsToTicks(long ms) { return ms * 20 / 1000; }

private:
    struct Timer {
        PegThing* owner;
        std::int32_t count;
        std::int32_t reset;
        std::uint16_t id;
    };

    static PegMessage TimerMessage(PegThing* owner, std::uint16_t id);

    Os::MillisecondSource const& m_clock;
    std::deque<PegMessage> m_messages;
    std::vector<Timer> m_timers;
    Os::CriticalSection m_lock;
    Os::Semaphore m_available;
    Os::TimeMs m_nextTick;
};

Os::Log::Context const& GutPegMessageQueueLogContext();
