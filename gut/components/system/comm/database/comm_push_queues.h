#pragma once

#include "system/ids/gutdeviceid.h"
#include "system/qorlib/string.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Os {
class Thread;
}
namespace ZubNet {
class TcpStream;
}

namespace Comm {

// The pushes of saved objects to subscribed clients: one queue per client,
// drained in order by a worker thread of its own that sends a push and waits
// for its answer before the next, so that a client that is stopped or slow
// holds up only its own pushes. Saves enter the queues in the order in which
// they were merged: each takes a ticket while it holds its arrays' locks,
// and one whose turn has not come is queued by the save before it, so that
// no saving thread waits for another.
class PushQueues {
public:
    // One framed message and the client it goes to.
    using Push = std::pair<Gut::Guid, std::unique_ptr<ZubNet::TcpStream>>;
    using Pushes = std::vector<Push>;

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

    PushQueues();
    // Stops the workers.
    ~PushQueues();
    PushQueues(PushQueues const&) = delete;
    PushQueues& operator=(PushQueues const&) = delete;

    // The next turn; cheap enough to take under the arrays' locks.
    Ticket Reserve();
    // Queues the save's pushes once every earlier turn was queued or given up.
    void Submit(Ticket ticket, Pushes pushes);
    // Ends every worker after the push it is sending; what its queue still
    // holds is dropped. Later pushes start new workers.
    void Stop();

private:
    class Worker;

    void Release(std::uint64_t turn, Pushes pushes);
    // Under the lock: the pushes of one turn into their clients' queues.
    void Enter(Pushes& pushes);

    std::atomic<std::uint64_t> m_reserved{0};
    std::mutex m_lock;
    std::uint64_t m_next = 0;
    // Turns submitted ahead of an earlier one.
    std::map<std::uint64_t, Pushes> m_early;
    std::map<Gut::Guid, std::unique_ptr<Worker>> m_workers;
};

// One client's queue and the thread that drains it.
class PushQueues::Worker {
public:
    explicit Worker(Gut::Guid const& client);
    // Stops the thread after its current push and joins it.
    ~Worker();
    Worker(Worker const&) = delete;
    Worker& operator=(Worker const&) = delete;

    void Add(std::unique_ptr<ZubNet::TcpStream> push);
    // Asks the thread to end; the destructor waits for it.
    void Stop();

private:
    static unsigned int Main(void* worker);
    void Run();
    // Sends one push and reads its answer, logging a failure.
    void Send(ZubNet::TcpStream& push) const;

    Gut::Guid const m_client;
    qor::string<char> const m_name;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<ZubNet::TcpStream>> m_queue;
    bool m_stopping = false;
    // Last: the thread starts once the rest is made.
    std::unique_ptr<Os::Thread> m_thread;
};

} // namespace Comm
