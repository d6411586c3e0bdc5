#include "system/comm/database/comm_push_queues.h"

#include "system/comm/database/comm_array_manager.h"
#include "system/os/oserror.h"
#include "system/os/osthread.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include "system/qorlib/byte_order.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace Comm {

namespace {

constexpr char push_thread_name[] = "CommPush";

using Clock = std::chrono::steady_clock;
// What one push sends in a turn of the waiter's.
constexpr std::size_t TurnBytes = 256 * 1024;

// Whether the LAN knows the client at this software version. Asked under
// the queues' lock where the client's return may just have been told, so
// that a client that came back is never left waiting for its return.
bool Known(Gut::Guid const& client)
{
    return ZubNet::Get()->GetAttributesManager().GetAttributes(client, true).GetGuid().IsValid();
}

} // namespace

// One client's pushes; its fields are guarded by the queues' lock.
struct PushQueues::Queue {
    explicit Queue(Gut::Guid const& guid) : client(guid), name(guid.GetTextName(true)) {}

    Gut::Guid const client;
    qor::string<char> const name;
    std::deque<Message> pending;
    // The bytes of the pushes pending.
    std::size_t bytes = 0;
    // In the ready list.
    bool ready = false;
    // One push on its way, whose answer the next one waits for.
    bool flying = false;
    // The one on its way is a resync.
    bool resyncing = false;
    // Missed a push: it is sent a resync, and owes its fetches of the
    // arrays `unfetched` until they come.
    bool owed = false;
    Message resync;
    Subscription unfetched;
    // Its next push is the resync.
    bool due = false;
    // Owes its fetches and is off the LAN: its resync waits for its return.
    bool away = false;
    // Its resync is due again at `retryAt`, unless its fetches come first.
    bool retrying = false;
    std::chrono::steady_clock::time_point retryAt;
    // The wait of its next retry.
    unsigned int backOff = RetryMs;
    // Out of the queues: what is on its way ends, nothing follows.
    bool dropped = false;
};

// One push on its way: its send and then its answer, carried on without a
// wait whenever its connection is ready, each within AnswerMs. Its outcome
// is logged as the client's failure or its answer's code.
class PushQueues::Flight {
public:
    Flight(QueueRef queue, Message push, bool resync);
    // One not ended is cut off with its connection.
    ~Flight();
    Flight(Flight const&) = delete;
    Flight& operator=(Flight const&) = delete;

    // Connects and sends what the connection takes at once. False once the push ended.
    bool Begin();
    // The send or the answer as far as it goes without a wait; false once ended.
    bool Carry();
    // True when its time ran out; it ended as failed.
    bool Expire(Clock::time_point now);

    int Descriptor() const { return m_socket.GetDescriptor(); }
    short Events() const { return m_state == State::Sending ? POLLOUT : POLLIN; }
    Clock::time_point Deadline() const { return m_deadline; }
    QueueRef const& GetQueue() const { return m_queue; }
    // Once it ended.
    Outcome GetOutcome() const { return m_outcome; }

private:
    enum class State {
        Sending,
        Answering,
        Ended
    };

    // Logs the failure of the step it is in and cuts the connection. False.
    bool Fail();
    // Closes the connection, which the LAN's cache forgets.
    void Cut();

    QueueRef const m_queue;
    Message const m_push;
    bool const m_resync;
    Outcome m_outcome = Outcome::Failed;
    ZubNet::TcpStream::Manager const& m_manager;
    Net::Address m_address;
    Net::Socket m_socket;
    State m_state = State::Sending;
    Clock::time_point m_deadline;
    // The push's length, sent ahead of it.
    std::uint8_t m_length[4] = {};
    std::size_t m_sent = 0;
    // The answer's length and code, as they came.
    std::uint8_t m_answer[6] = {};
    std::uint32_t m_answerLength = 0;
    std::size_t m_got = 0;
    // The first send of a cached connection may find that the peer closed it.
    bool m_mayRetry = false;
    bool m_gone = false;
};

PushQueues::Ticket::Ticket(Ticket&& other) noexcept
    : m_queues(std::exchange(other.m_queues, nullptr)), m_turn(other.m_turn)
{}

PushQueues::Ticket& PushQueues::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        if (m_queues)
            m_queues->Release(m_turn, {});
        m_queues = std::exchange(other.m_queues, nullptr);
        m_turn = other.m_turn;
    }
    return *this;
}

PushQueues::Ticket::~Ticket()
{
    if (m_queues)
        m_queues->Release(m_turn, {});
}

PushQueues::PushQueues(Resync resync) : m_resync(std::move(resync))
{
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_wakeRead = ends[0];
        m_wakeWrite = ends[1];
    } else {
        OS_LOG(ArrayManagerLogContext(), Os::Log::Error, "Push wake pipe creation failure: " << std::strerror(errno));
    }
}

PushQueues::~PushQueues()
{
    Stop();
    for (int end : {m_wakeRead, m_wakeWrite})
        if (end >= 0)
            ::close(end);
}

PushQueues::Ticket PushQueues::Reserve()
{
    return Ticket(*this, m_reserved.fetch_add(1));
}

void PushQueues::Submit(Ticket ticket, Pushes pushes)
{
    if (!ticket)
        return;
    PushQueues* const queues = std::exchange(ticket.m_queues, nullptr);
    queues->Release(ticket.m_turn, std::move(pushes));
}

void PushQueues::Release(std::uint64_t turn, Pushes pushes)
{
    Gut::GuidList overflowed;
    {
        qor::checked_lock const hold(m_lock);
        if (turn != m_next) {
            m_early.emplace(turn, std::move(pushes));
            return;
        }
        Enter(pushes, overflowed);
        ++m_next;
        // The turns that came early follow, as far as they run on unbroken.
        for (auto early = m_early.begin(); early != m_early.end() && early->first == m_next;
             early = m_early.erase(early), ++m_next)
            Enter(early->second, overflowed);
    }
    for (Gut::Guid const& client : overflowed)
        OS_LOG(ArrayManagerLogContext(), Os::Log::Warning,
               "Emptied the push queue of " << client.GetTextName(true).c_str()
                                            << ": its pushes passed the bound; it is sent to fetch its arrays again");
}

void PushQueues::Enter(Pushes& pushes, Gut::GuidList& overflowed)
{
    if (m_stopping)
        return;
    for (Push& push : pushes) {
        QueueRef& queue = m_queues[push.first];
        if (!queue)
            queue = std::make_shared<Queue>(push.first);
        QueueRef const held = queue;
        if (!push.second) {
            // Off the LAN: it hears of the commit from its resync once it is back.
            Owe(*held);
            held->away = held->owed && !held->flying && !Known(held->client);
            MakeReady(held);
            Settle(held);
            continue;
        }
        // Pushes are sent as before once it is back: those of the arrays it
        // fetched hold, and the others its fetches make good.
        held->away = false;
        std::size_t const bytes = push.second->size();
        if (!held->pending.empty() &&
            (held->pending.size() >= m_bound.commits || held->bytes + bytes > m_bound.bytes)) {
            // A push on its way ends on its own; the resync follows it.
            if (!held->owed)
                overflowed.push_back(push.first);
            Owe(*held);
            MakeReady(held);
            Settle(held);
            continue;
        }
        queue->pending.push_back(std::move(push.second));
        queue->bytes += bytes;
        MakeReady(queue);
    }
}

void PushQueues::Owe(Queue& queue)
{
    queue.pending.clear();
    queue.bytes = 0;
    Arm(queue);
}

void PushQueues::Arm(Queue& queue)
{
    // For the arrays it subscribes to now, whatever it fetched before: its
    // fetches of them from here on hold what it missed.
    queue.unfetched.clear();
    queue.resync = m_resync(queue.client, queue.unfetched);
    queue.owed = queue.resync != nullptr;
    queue.due = queue.owed;
}

void PushQueues::MakeReady(QueueRef const& queue)
{
    if (queue->ready || queue->flying || queue->away || (queue->pending.empty() && !queue->due))
        return;
    queue->ready = true;
    m_ready.push_back(queue);
    m_work.notify_one();
    StartSender();
}

void PushQueues::StartSender()
{
    if (m_ready.size() <= m_idleSenders || m_senders >= Senders)
        return;
    ++m_senders;
    // Logged by the thread layer; the senders that run take the queue.
    if (!m_threads.StartDetached(push_thread_name, [this] { Send(); }))
        --m_senders;
}

void PushQueues::Retry(Clock::time_point now)
{
    while (!m_retries.empty() && m_retries.begin()->first <= now) {
        QueueRef const queue = std::move(m_retries.begin()->second);
        m_retries.erase(m_retries.begin());
        queue->retrying = false;
        if (queue->dropped)
            continue;
        queue->due = queue->owed;
        MakeReady(queue);
        Settle(queue);
    }
}

unsigned int PushQueues::RetryDue()
{
    qor::checked_lock const hold(m_lock);
    auto const now = Clock::now();
    Retry(now);
    if (m_retries.empty()) {
        m_timing = false;
        // From inside its own pass the timer's stop returns at once.
        m_retryTimer.Stop();
        return 0;
    }
    // Looked at again at least every RetryMs, so that a retry made later
    // with a shorter wait than the first one's is not held up.
    auto const wait = std::chrono::ceil<std::chrono::milliseconds>(m_retries.begin()->first - now).count();
    return static_cast<unsigned int>(std::clamp<decltype(wait)>(wait, 1, RetryMs));
}

void PushQueues::RetryLater(QueueRef const& queue)
{
    if (queue->retrying)
        return;
    queue->retrying = true;
    queue->retryAt = Clock::now() + std::chrono::milliseconds(queue->backOff);
    queue->backOff = std::min(2 * queue->backOff, RetryCapMs);
    m_retries.emplace(queue->retryAt, queue);
    if (!std::exchange(m_timing, true))
        m_timerStart = true;
}

void PushQueues::CancelRetry(Queue& queue)
{
    if (!std::exchange(queue.retrying, false))
        return;
    auto [entry, end] = m_retries.equal_range(queue.retryAt);
    while (entry != end && entry->second.get() != &queue)
        ++entry;
    if (entry != end)
        m_retries.erase(entry);
}

void PushQueues::Settle(QueueRef const& queue)
{
    if (queue->ready || queue->flying || queue->retrying || queue->owed || !queue->pending.empty())
        return;
    // A client without pushes holds nothing here.
    auto const found = m_queues.find(queue->client);
    if (found != m_queues.end() && found->second == queue)
        m_queues.erase(found);
}

void PushQueues::Landed(QueueRef const& queue, Outcome outcome)
{
    bool const resync = std::exchange(queue->resyncing, false);
    queue->flying = false;
    if (queue->dropped)
        return;
    switch (outcome) {
    case Outcome::Taken:
        // It answers again: a resync it owes goes now, not after its wait.
        queue->backOff = RetryMs;
        if (queue->owed) {
            CancelRetry(*queue);
            queue->due = true;
        }
        break;
    case Outcome::Refused:
        // Its fetches come soon after a refusal of its check, and clear
        // what it owes; a refusal of another kind (a client that does not
        // know this server for the active one yet) leaves it behind, and
        // the resync goes after a while. The pushes after it go on meanwhile.
        if (!resync)
            Arm(*queue);
        queue->due = false;
        if (queue->owed)
            RetryLater(queue);
        break;
    case Outcome::Failed:
        // The push may be lost to the client; a resync is sent again later.
        if (!resync)
            Owe(*queue);
        else if (queue->owed)
            RetryLater(queue);
        break;
    case Outcome::Away:
        if (!resync || queue->owed) {
            Owe(*queue);
            queue->away = queue->owed && !Known(queue->client);
        }
        break;
    }
    MakeReady(queue);
    Settle(queue);
}

void PushQueues::Returned(Gut::Guid const& client)
{
    qor::checked_lock const hold(m_lock);
    auto const found = m_queues.find(client);
    if (found == m_queues.end() || !found->second->away)
        return;
    found->second->away = false;
    found->second->due = found->second->owed;
    found->second->backOff = RetryMs;
    CancelRetry(*found->second);
    MakeReady(found->second);
}

void PushQueues::Fetched(Gut::Guid const& client, Subscription const& arrays)
{
    qor::checked_lock const hold(m_lock);
    auto const found = m_queues.find(client);
    if (found == m_queues.end())
        return;
    QueueRef const queue = found->second;
    if (!queue->owed)
        return;
    for (unsigned int id : arrays)
        queue->unfetched.erase(id);
    if (!queue->unfetched.empty())
        return;
    queue->owed = false;
    queue->due = false;
    queue->away = false;
    queue->backOff = RetryMs;
    queue->resync.reset();
    CancelRetry(*queue);
    Settle(queue);
}

void PushQueues::Wake() const
{
    char const byte = 0;
    // A full pipe already wakes the waiter.
    if (m_wakeWrite >= 0 && ::write(m_wakeWrite, &byte, 1) < 0 && errno != EAGAIN)
        OS_LOG(ArrayManagerLogContext(), Os::Log::Error, "Push wake failure: " << std::strerror(errno));
}

void PushQueues::Send()
{
    // Tools that list threads read the kernel's name.
    pthread_setname_np(pthread_self(), push_thread_name);
    qor::checked_lock hold(m_lock);
    auto idleSince = Clock::now();
    for (;;) {
        while (!m_stopping && m_ready.empty()) {
            // Ended under the lock, so that no ready queue waits for a
            // sender that is gone; the timer brings the retries back.
            if (Clock::now() - idleSince >= std::chrono::milliseconds(IdleMs)) {
                --m_senders;
                return;
            }
            ++m_idleSenders;
            m_work.wait_until(hold.native(), idleSince + std::chrono::milliseconds(IdleMs));
            --m_idleSenders;
        }
        if (m_stopping) {
            --m_senders;
            return;
        }
        QueueRef const queue = std::move(m_ready.front());
        m_ready.pop_front();
        queue->ready = false;
        bool const resync = queue->due;
        if (queue->dropped || (!resync && queue->pending.empty()))
            continue;
        Message push = resync ? queue->resync : std::move(queue->pending.front());
        if (resync) {
            queue->due = false;
        } else {
            queue->pending.pop_front();
            queue->bytes -= push->size();
        }
        queue->flying = true;
        queue->resyncing = resync;
        hold.unlock();
        // The connect may wait: outside the lock, and only this sender waits.
        auto flight = std::make_unique<Flight>(queue, std::move(push), resync);
        bool const going = flight->Begin();
        Outcome const outcome = flight->GetOutcome();
        if (!going)
            flight.reset();
        hold.lock();
        idleSince = Clock::now();
        if (!going) {
            Landed(queue, outcome);
            if (TakeTimerStart()) {
                hold.unlock();
                m_retryTimer.Start(RetryMs);
                hold.lock();
            }
            continue;
        }
        m_handed.push_back(std::move(flight));
        if (!m_waiting && !m_stopping)
            // Logged by the thread layer; the next hand-off starts it again.
            m_waiting = m_threads.StartDetached(push_thread_name, [this] { Wait(); });
        Wake();
    }
}

void PushQueues::Wait()
{
    pthread_setname_np(pthread_self(), push_thread_name);
    std::vector<std::unique_ptr<Flight>> flights;
    std::vector<pollfd> polled;
    auto idleSince = Clock::now();
    for (;;) {
        {
            qor::checked_lock const hold(m_lock);
            if (m_stopping) {
                m_waiting = false;
                break;
            }
            for (auto& flight : m_handed)
                flights.push_back(std::move(flight));
            m_handed.clear();
            if (flights.empty() && Clock::now() - idleSince >= std::chrono::milliseconds(IdleMs)) {
                m_waiting = false;
                return;
            }
        }
        auto const now = Clock::now();
        auto until = flights.empty() ? idleSince + std::chrono::milliseconds(IdleMs) : flights.front()->Deadline();
        for (auto const& flight : flights)
            until = std::min(until, flight->Deadline());
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(until - now, Clock::duration::zero()));
        // Without the wake pipe a hand-off is seen within a few milliseconds.
        if (m_wakeRead < 0)
            wait = std::min(wait, std::chrono::milliseconds(10));
        polled.clear();
        polled.push_back({m_wakeRead, POLLIN, 0});
        for (auto const& flight : flights)
            polled.push_back({flight->Descriptor(), flight->Events(), 0});
        if (::poll(polled.data(), polled.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) {
            OS_LOG(ArrayManagerLogContext(), Os::Log::Error, "Push poll failure: " << std::strerror(errno));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (polled.front().revents != 0) {
            char drained[64];
            while (::read(m_wakeRead, drained, sizeof drained) > 0) {
            }
        }
        auto const seen = Clock::now();
        std::vector<std::pair<QueueRef, Outcome>> landed;
        for (std::size_t i = 0; i < flights.size();) {
            Flight& flight = *flights[i];
            bool going = polled[i + 1].revents == 0 || flight.Carry();
            going = going && !flight.Expire(seen);
            if (going) {
                ++i;
                continue;
            }
            landed.emplace_back(flight.GetQueue(), flight.GetOutcome());
            // Ends its connection outside the queues' lock, as a sender does.
            flights[i] = std::move(flights.back());
            flights.pop_back();
            polled[i + 1] = polled.back();
            polled.pop_back();
        }
        if (!flights.empty() || !landed.empty())
            idleSince = seen;
        if (landed.empty())
            continue;
        bool timerStart = false;
        {
            qor::checked_lock const hold(m_lock);
            for (auto const& [queue, outcome] : landed)
                Landed(queue, outcome);
            timerStart = TakeTimerStart();
        }
        if (timerStart)
            m_retryTimer.Start(RetryMs);
    }
    // Stopped: the pushes on their way are cut off here, outside the lock.
    flights.clear();
}

void PushQueues::Stop()
{
    std::vector<std::unique_ptr<Flight>> handed;
    {
        qor::checked_lock const hold(m_lock);
        m_stopping = true;
        for (auto& [client, queue] : m_queues) {
            queue->dropped = true;
            queue->pending.clear();
            queue->bytes = 0;
        }
        m_queues.clear();
        m_ready.clear();
        m_retries.clear();
    }
    m_work.notify_all();
    Wake();
    m_threads.Await(Os::ThreadGroup::ExitWaitMs);
    // Outside the lock, which its pass takes.
    m_retryTimer.Stop();
    {
        qor::checked_lock const hold(m_lock);
        handed.swap(m_handed);
        m_retries.clear();
        m_timing = false;
        m_timerStart = false;
        m_stopping = false;
    }
}

void PushQueues::SetBound(Bound const& bound)
{
    qor::checked_lock const hold(m_lock);
    m_bound = bound;
}

PushQueues::Flight::Flight(QueueRef queue, Message push, bool resync)
    : m_queue(std::move(queue)), m_push(std::move(push)), m_resync(resync),
      m_manager(ZubNet::Get()->GetTcpStreamManager())
{
    qor::put_be32(m_length, 0, static_cast<std::uint32_t>(m_push->size()));
}

PushQueues::Flight::~Flight()
{
    // Cut off: the connection is out of step with its framing.
    if (m_socket.IsValid())
        Cut();
}

bool PushQueues::Flight::Begin()
{
    ZubNet::Node::Attributes const attrs = ZubNet::Get()->GetAttributesManager().GetAttributes(m_queue->client, true);
    m_address = attrs.GetTcpAddress();
    if (!attrs.GetGuid().IsValid() || !m_address.IsValid()) {
        // A resync waits for the client's return without a word.
        if (!m_resync)
            Fail();
        m_state = State::Ended;
        m_outcome = Outcome::Away;
        return false;
    }
    if (m_push->size() > ZubNet::TcpStream::MaxMessageLength)
        return Fail();
    m_deadline = Clock::now() + std::chrono::milliseconds(AnswerMs);
    m_socket = m_manager.GetSocket(m_address, AnswerMs);
    if (!m_socket.IsValid())
        return Fail();
    m_mayRetry = true;
    bool const going = Carry();
    m_mayRetry = false;
    // A cached connection that the peer closed gets one more attempt on a
    // fresh one, as the LAN's streams give it.
    if (!m_gone)
        return going;
    m_socket = m_manager.GetSocket(m_address, AnswerMs);
    return m_socket.IsValid() ? Carry() : Fail();
}

bool PushQueues::Flight::Carry()
{
    if (m_state == State::Sending) {
        std::size_t const total = sizeof m_length + m_push->size();
        // A turn's share, so that one large push does not hold up the others' turns.
        std::size_t const turnEnd = std::min(total, m_sent + TurnBytes);
        while (m_sent < turnEnd) {
            Net::Socket::IoVector pieces[2];
            std::size_t count = 0;
            if (m_sent < sizeof m_length)
                pieces[count++] = {m_length + m_sent, sizeof m_length - m_sent};
            std::size_t const body = m_sent < sizeof m_length ? 0 : m_sent - sizeof m_length;
            pieces[count++] = {const_cast<std::uint8_t*>(m_push->data()) + body,
                               turnEnd - std::max(m_sent, sizeof m_length)};
            int const n = m_socket.SendVector(pieces, count, 0);
            if (n < 0) {
                bool const gone =
                    m_socket.GetErrorCode() == Net::Socket::ConnectionReset || m_socket.GetSystemError() == EPIPE;
                if (!m_mayRetry || m_sent != 0 || !gone)
                    return Fail();
                m_gone = true;
                Cut();
                return false;
            }
            if (n == 0)
                return true;
            m_sent += static_cast<std::size_t>(n);
            // A client that takes its push slowly keeps it: only one that
            // takes nothing for the time-out is cut off.
            m_deadline = Clock::now() + std::chrono::milliseconds(AnswerMs);
        }
        if (m_sent < total)
            return true;
        m_state = State::Answering;
        m_deadline = Clock::now() + std::chrono::milliseconds(AnswerMs);
    }
    // The length, then the code; the rest of a longer answer is read past.
    for (;;) {
        std::size_t const whole = m_got < sizeof m_length ? sizeof m_length : sizeof m_length + m_answerLength;
        if (m_got == whole)
            break;
        std::uint8_t skipped[512];
        std::uint8_t* const into = m_got < sizeof m_answer ? m_answer + m_got : skipped;
        std::size_t const room = m_got < sizeof m_answer ? sizeof m_answer - m_got : sizeof skipped;
        int const n = m_socket.ReceiveSome(into, std::min(room, whole - m_got), 0);
        if (n < 0)
            return Fail();
        if (n == 0)
            return true;
        m_got += static_cast<std::size_t>(n);
        if (m_got == sizeof m_length) {
            m_answerLength = qor::get_be32({m_answer, sizeof m_length}, 0);
            if (m_answerLength > ZubNet::TcpStream::MaxMessageLength)
                return Fail();
        }
    }
    if (m_answerLength < sizeof m_answer - sizeof m_length)
        return Fail();
    // Back to the LAN's cache for the next sender to this client.
    m_socket = Net::Socket();
    m_state = State::Ended;
    std::uint16_t const code = qor::get_be16({m_answer + sizeof m_length, 2}, 0);
    // A client whose check refused a push fetches its arrays again, which
    // is what a resync is for.
    if (code != 0 && !(m_resync && code == ArrayManager::RefusedSave))
        OS_LOG(ArrayManagerLogContext(), Os::Log::Error,
               "Object save failure from " << m_queue->name.c_str() << ": " << code);
    m_outcome = code == 0 && !m_resync ? Outcome::Taken : Outcome::Refused;
    return false;
}

bool PushQueues::Flight::Expire(Clock::time_point now)
{
    if (m_state == State::Ended || now < m_deadline)
        return false;
    Fail();
    return true;
}

bool PushQueues::Flight::Fail()
{
    OS_LOG(ArrayManagerLogContext(), Os::Log::Warning,
           (m_state == State::Sending ? "Send failure to " : "Receive failure from ") << m_queue->name.c_str());
    if (m_socket.IsValid())
        Cut();
    m_state = State::Ended;
    m_outcome = Outcome::Failed;
    return false;
}

void PushQueues::Flight::Cut()
{
    m_manager.DropSocket(m_address, m_socket);
    m_socket.Close();
    m_socket = Net::Socket();
}

} // namespace Comm
