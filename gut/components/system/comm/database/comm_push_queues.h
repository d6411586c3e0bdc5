#pragma once

#include "system/comm/database/comm_subscription.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/osthread.h"
#include "system/qorlib/string.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/zubnet_timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Comm {

// The pushes of saved objects to subscribed clients: one queue per client,
// sent in order, each push after the answer to the one before, so that a
// client that is stopped or slow holds up only its own pushes. One small
// pool serves every queue: a few senders take the next client that has a
// push and no answer awaited, connect and start the send, and one waiter
// carries on every send and answer without blocking, so that a client that
// never answers holds no thread while its answer's time-out runs. The
// threads end once nothing came for IdleMs, and later pushes start them
// again. Saves enter the queues in the order in which they were merged:
// each takes a ticket while it holds its arrays' locks, and one whose turn
// has not come is queued by the save before it, so that no saving thread
// waits for another.
//
// Each queue is bounded, so that a client that takes its pushes and never
// answers cannot make the server hold every commit for it. A client that
// misses a push (its queue passed the bound, a push was not sent whole or
// not answered, or the client was off the LAN when a commit came) keeps its
// subscription; what its queue held goes, and its next push is a resync:
// one that its check of every push refuses, so that it fetches its arrays
// again through InitObjects, as after any push it cannot take. Later
// pushes queue as before. It owes its fetches until it fetched every array
// the resync named: a resync that failed, or that it refused without
// fetching (a client that does not know this server for the active one yet
// refuses every push), goes again while the LAN knows the client, after
// RetryMs and then twice as long each time up to RetryCapMs, so that a
// client that never answers or keeps refusing costs little; no thread of
// the pool waits for it, the LAN framework's timer brings it back. It goes
// at once when the client takes a push again or is back on the LAN.
class PushQueues {
public:
    // A push's bytes, from the LAN message header on: written once and
    // shared by every client that receives the same arrays of a save. A
    // null one is a commit that the client, off the LAN, misses.
    using Message = std::shared_ptr<std::vector<std::uint8_t> const>;
    // One message and the client it goes to.
    using Push = std::pair<Gut::Guid, Message>;
    using Pushes = std::vector<Push>;
    // What one client's queue may hold besides the push it is sending; a
    // push larger than the bytes alone still enters an empty queue.
    struct Bound {
        std::size_t commits = 64;
        std::size_t bytes = 2 * 1024 * 1024;
    };
    // Asked, under the queues' lock (it takes only leaf locks), for the
    // resync of a client that missed pushes and the arrays it names; null
    // for a client that subscribes to nothing.
    using Resync = std::function<Message(Gut::Guid const& client, Subscription& arrays)>;
    // How long a thread of the pool waits for work before it ends.
    static constexpr unsigned int IdleMs = 2000;
    // The pool's threads that connect and start sends, and the waiter beside them.
    static constexpr unsigned int Senders = 4;
    static constexpr unsigned int PoolThreads = Senders + 1;
    // How long a push's connect, its answer, and its send between two
    // pieces its client takes, may each take.
    static constexpr unsigned int AnswerMs = 1000;
    // How long a resync that failed, or that its client refused and did not
    // follow with its fetches, waits before it is sent again; the wait
    // doubles with each time it goes again, up to RetryCapMs.
    static constexpr unsigned int RetryMs = 1000;
    static constexpr unsigned int RetryCapMs = 8000;

    // A save's turn. One dropped unused gives its turn up with nothing to push.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        ~Ticket();

        explicit operator bool() const { return m_queues != nullptr; }

    private:
        friend class PushQueues;
        Ticket(PushQueues& queues, std::uint64_t turn) : m_queues(&queues), m_turn(turn) {}

        PushQueues* m_queues = nullptr;
        std::uint64_t m_turn = 0;
    };

    explicit PushQueues(Resync resync);
    // Stops the pool.
    ~PushQueues();
    PushQueues(PushQueues const&) = delete;
    PushQueues& operator=(PushQueues const&) = delete;

    // The next turn; cheap enough to take under the arrays' locks.
    Ticket Reserve();
    // Queues the save's pushes once every earlier turn was queued or given up.
    void Submit(Ticket ticket, Pushes pushes);
    // Ends the pool's threads and waits for them; the pushes on their way
    // are cut off and what the queues still hold is dropped. Later pushes
    // start the pool again.
    void Stop();
    // For the queues filled from here on.
    void SetBound(Bound const& bound);
    // The LAN knows the client again: a resync it owes goes out.
    void Returned(Gut::Guid const& client);
    // The client fetches these arrays as they are from now on: a resync it
    // owes is done once it fetched every array it named.
    void Fetched(Gut::Guid const& client, Subscription const& arrays);

private:
    struct Queue;
    class Flight;
    using QueueRef = std::shared_ptr<Queue>;

    // Hands the retries that fall due to the senders.
    class RetryTimer : public ZubNet::Timer {
    public:
        explicit RetryTimer(PushQueues& queues) : m_queues(queues) {}
        ~RetryTimer() override { Stop(); }

    private:
        unsigned int Expiry(Os::TimeMs) override { return m_queues.RetryDue(); }

        PushQueues& m_queues;
    };

    void Release(std::uint64_t turn, Pushes pushes);
    // Under the lock: the pushes of one turn into their clients' queues; the
    // clients whose queues they overflowed are added to `overflowed`.
    void Enter(Pushes& pushes, Gut::GuidList& overflowed) GUT_REQUIRES(m_lock);
    // Under the lock: the client missed a push; what its queue holds goes.
    void Owe(Queue& queue) GUT_REQUIRES(m_lock);
    // Under the lock: the client owes its fetches, and its resync is due.
    void Arm(Queue& queue) GUT_REQUIRES(m_lock);
    // Under the lock: a queue with a push or a resync due, and none on its
    // way, to the senders.
    void MakeReady(QueueRef const& queue) GUT_REQUIRES(m_lock);
    // Under the lock: a sender more, when the ready queues or the retries
    // have none to take them.
    void StartSender() GUT_REQUIRES(m_lock);
    // Under the lock: the retries that are due, to the senders.
    void Retry(std::chrono::steady_clock::time_point now) GUT_REQUIRES(m_lock);
    // The timer's pass: the retries that are due, to the senders; the
    // period until the next one is looked at, or 0 once none waits.
    unsigned int RetryDue();
    // Under the lock: the queue's resync is sent again after its wait,
    // which doubles for the time after, up to RetryCapMs.
    void RetryLater(QueueRef const& queue) GUT_REQUIRES(m_lock);
    // Under the lock: the queue's retry, if it waits for one, is taken out.
    void CancelRetry(Queue& queue) GUT_REQUIRES(m_lock);
    // Under the lock: whether a retry waits for the timer to be started,
    // which the caller does once it released the lock, as the timer's
    // start may wait for its thread.
    bool TakeTimerStart() GUT_REQUIRES(m_lock) { return std::exchange(m_timerStart, false); }
    // Under the lock: a queue with nothing to do leaves the queues.
    void Settle(QueueRef const& queue) GUT_REQUIRES(m_lock);
    // How a push on its way ended.
    enum class Outcome {
        // Answered 0.
        Taken,
        // Answered with another code, a resync whatever its code.
        Refused,
        // Not sent whole or not answered: perhaps lost.
        Failed,
        // The LAN does not know the client.
        Away
    };
    // Under the lock: the queue's push or resync ended so.
    void Landed(QueueRef const& queue, Outcome outcome) GUT_REQUIRES(m_lock);
    // A sender's body: the next ready queue's push, connected and begun.
    void Send();
    // The waiter's body: every push on its way carried on until its end.
    void Wait();
    void Wake() const;

    Resync const m_resync;

    std::atomic<std::uint64_t> m_reserved{0};
    qor::checked_mutex m_lock;
    std::condition_variable m_work;
    std::uint64_t m_next GUT_GUARDED_BY(m_lock) = 0;
    Bound m_bound GUT_GUARDED_BY(m_lock);
    // Turns submitted ahead of an earlier one.
    std::map<std::uint64_t, Pushes> m_early GUT_GUARDED_BY(m_lock);
    // The clients with a push queued or on its way; a queue's fields are
    // guarded by m_lock too.
    std::map<Gut::Guid, QueueRef> m_queues GUT_GUARDED_BY(m_lock);
    // The queues whose next push a sender may take, oldest first.
    std::deque<QueueRef> m_ready GUT_GUARDED_BY(m_lock);
    // The resyncs that failed while their clients were on the LAN, by when
    // each is tried again.
    std::multimap<std::chrono::steady_clock::time_point, QueueRef> m_retries GUT_GUARDED_BY(m_lock);
    // The timer runs or is about to, for the retries.
    bool m_timing GUT_GUARDED_BY(m_lock) = false;
    // A retry waits for the timer's start.
    bool m_timerStart GUT_GUARDED_BY(m_lock) = false;
    // Begun by a sender, for the waiter to take on.
    std::vector<std::unique_ptr<Flight>> m_handed GUT_GUARDED_BY(m_lock);
    unsigned int m_senders GUT_GUARDED_BY(m_lock) = 0;
    unsigned int m_idleSenders GUT_GUARDED_BY(m_lock) = 0;
    bool m_waiting GUT_GUARDED_BY(m_lock) = false;
    bool m_stopping GUT_GUARDED_BY(m_lock) = false;
    // Wakes the waiter's poll: a push handed on, or the pool stopping.
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    // Stopped after the pool's threads end and before the rest goes.
    RetryTimer m_retryTimer{*this};
    // Last: its destruction waits for the pool's threads.
    Os::ThreadGroup m_threads;
};

} // namespace Comm
