#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/os/osthread.h"
#include "system/qorlib/string.h"
#include "system/qorlib/thread_safety.h"

#include <atomic>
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
// drained in order by a worker thread of its own that sends a push and waits
// for its answer before the next, so that a client that is stopped or slow
// holds up only its own pushes. A worker ends once its queue has stayed
// empty for IdleMs, or when its client is dropped, so that clients that come
// and go leave no thread behind; its client's next push starts another. Saves enter the queues in the order in which
// they were merged: each takes a ticket while it holds its arrays' locks,
// and one whose turn has not come is queued by the save before it, so that
// no saving thread waits for another.
//
// Each queue is bounded, so that a client that takes its pushes and never
// answers cannot make the server hold every commit for it: a push that
// would pass the bound empties the client's queue and drops the client,
// which catches up through InitObjects when it comes back.
class PushQueues {
public:
    // A push's bytes, from the LAN message header on: written once and
    // shared by every client that receives the same arrays of a save.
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
    // Told, outside every lock of the queues, of a client whose queue passed the bound.
    using Dropped = std::function<void(Gut::Guid const& client)>;
    // How long a worker waits for a push before it ends.
    static constexpr unsigned int IdleMs = 2000;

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

    explicit PushQueues(Dropped dropped);
    // Stops the workers.
    ~PushQueues();
    PushQueues(PushQueues const&) = delete;
    PushQueues& operator=(PushQueues const&) = delete;

    // The next turn; cheap enough to take under the arrays' locks.
    Ticket Reserve();
    // Queues the save's pushes once every earlier turn was queued or given up.
    void Submit(Ticket ticket, Pushes pushes);
    // Ends every worker after the push it is sending and waits for them;
    // what their queues still hold is dropped. Later pushes start new workers.
    void Stop();
    // For the queues filled from here on.
    void SetBound(Bound const& bound);

private:
    class Worker;

    void Release(std::uint64_t turn, Pushes pushes);
    // Under the lock: the pushes of one turn into their clients' queues; the
    // clients whose queues they overflowed are added to `overflowed`.
    void Enter(Pushes& pushes, Gut::GuidList& overflowed) GUT_REQUIRES(m_lock);

    Dropped const m_dropped;

    std::atomic<std::uint64_t> m_reserved{0};
    qor::checked_mutex m_lock;
    std::uint64_t m_next GUT_GUARDED_BY(m_lock) = 0;
    Bound m_bound GUT_GUARDED_BY(m_lock);
    // Turns submitted ahead of an earlier one.
    std::map<std::uint64_t, Pushes> m_early GUT_GUARDED_BY(m_lock);
    // A worker is shared with its thread, which may outlive its entry.
    std::map<Gut::Guid, std::shared_ptr<Worker>> m_workers GUT_GUARDED_BY(m_lock);
    // Last: its destruction waits for the workers' threads.
    Os::ThreadGroup m_threads;
};

// One client's queue, drained by a thread of the group that runs Run.
class PushQueues::Worker {
public:
    enum class Added {
        Queued,
        // The queue was emptied: the push would pass the bound.
        Overflowed,
        // The worker ended: a new one takes the push.
        Ended
    };

    explicit Worker(Gut::Guid const& client);
    Worker(Worker const&) = delete;
    Worker& operator=(Worker const&) = delete;

    Added Add(Message push, Bound const& bound);
    // Ends the thread after its current push; the queue is dropped.
    void Stop();
    // Sends until stopped, or until nothing came for `idleMs`.
    void Run(unsigned int idleMs);

private:
    // Frames and sends one push and reads its answer, logging a failure.
    void Send(Message const& push) const;

    Gut::Guid const m_client;
    qor::string<char> const m_name;
    qor::checked_mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Message> m_queue GUT_GUARDED_BY(m_lock);
    // The bytes of the pushes in the queue.
    std::size_t m_bytes GUT_GUARDED_BY(m_lock) = 0;
    bool m_stopping GUT_GUARDED_BY(m_lock) = false;
};

} // namespace Comm
