#include "system/comm/database/comm_push_queues.h"

#include "system/comm/database/comm_array_manager.h"
#include "system/os/oserror.h"
#include "system/os/osthread.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <chrono>
#include <pthread.h>
#include <utility>

namespace Comm {

namespace {

constexpr char push_thread_name[] = "CommPush";

} // namespace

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

PushQueues::PushQueues(Dropped dropped) : m_dropped(std::move(dropped)) {}

PushQueues::~PushQueues()
{
    Stop();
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
        m_dropped(client);
}

void PushQueues::Enter(Pushes& pushes, Gut::GuidList& overflowed)
{
    for (Push& push : pushes) {
        std::shared_ptr<Worker>& worker = m_workers[push.first];
        Worker::Added const added = worker ? worker->Add(push.second, m_bound) : Worker::Added::Ended;
        if (added == Worker::Added::Overflowed) {
            // The client is dropped: its worker goes with it.
            worker->Stop();
            m_workers.erase(push.first);
            overflowed.push_back(push.first);
            continue;
        }
        if (added == Worker::Added::Queued)
            continue;
        auto fresh = std::make_shared<Worker>(push.first);
        fresh->Add(std::move(push.second), m_bound);
        if (!m_threads.StartDetached(push_thread_name, [fresh] { fresh->Run(IdleMs); })) {
            // Logged by the thread layer; this client misses the push, the others do not.
            m_workers.erase(push.first);
            continue;
        }
        worker = std::move(fresh);
    }
}

void PushQueues::Stop()
{
    std::map<Gut::Guid, std::shared_ptr<Worker>> workers;
    {
        qor::checked_lock const hold(m_lock);
        workers.swap(m_workers);
    }
    // All asked first, so that their last pushes end together.
    for (auto& [client, worker] : workers)
        worker->Stop();
    m_threads.Await(Os::ThreadGroup::ExitWaitMs);
}

void PushQueues::SetBound(Bound const& bound)
{
    qor::checked_lock const hold(m_lock);
    m_bound = bound;
}

PushQueues::Worker::Worker(Gut::Guid const& client) : m_client(client), m_name(client.GetTextName(true)) {}

PushQueues::Worker::Added PushQueues::Worker::Add(Message push, Bound const& bound)
{
    std::size_t const bytes = push->size();
    {
        qor::checked_lock const hold(m_lock);
        if (m_stopping)
            return Added::Ended;
        if (!m_queue.empty() && (m_queue.size() >= bound.commits || m_bytes + bytes > bound.bytes)) {
            m_queue.clear();
            m_bytes = 0;
            return Added::Overflowed;
        }
        m_queue.push_back(std::move(push));
        m_bytes += bytes;
    }
    m_wake.notify_one();
    return Added::Queued;
}

void PushQueues::Worker::Stop()
{
    {
        qor::checked_lock const hold(m_lock);
        m_stopping = true;
        m_queue.clear();
        m_bytes = 0;
    }
    m_wake.notify_one();
}

void PushQueues::Worker::Run(unsigned int idleMs)
{
    // Tools that list threads read the kernel's name.
    pthread_setname_np(pthread_self(), push_thread_name);
    for (;;) {
        Message push;
        {
            qor::checked_lock hold(m_lock);
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(idleMs);
            while (!m_stopping && m_queue.empty())
                // Ended under the lock, so that no push enters a queue that
                // no thread drains.
                if (m_wake.wait_until(hold.native(), deadline) == std::cv_status::timeout && m_queue.empty())
                    m_stopping = true;
            if (m_stopping)
                return;
            push = std::move(m_queue.front());
            m_queue.pop_front();
            m_bytes -= push->size();
        }
        Send(push);
    }
}

void PushQueues::Worker::Send(Message const& message) const
{
    Os::Log::Context const& context = ArrayManagerLogContext();
    // A stream of its own for the one push: a queued push holds its bytes only.
    ZubNet::TcpStream push(*ZubNet::Get());
    push.BeginMessage();
    push.write(message->data(), static_cast<unsigned int>(message->size()));
    push.EndMessage();
    if (!push.Send(m_client)) {
        OS_LOG(context, Os::Log::Warning, "Send failure to " << m_name.c_str());
        return;
    }
    push.iflush();
    std::uint16_t code = 0;
    bool const received = push.ifetch(0);
    if (received)
        push >> code;
    if (!received || !push.igood()) {
        OS_LOG(context, Os::Log::Warning, "Receive failure from " << m_name.c_str());
        return;
    }
    if (code != 0)
        OS_LOG(context, Os::Log::Error, "Object save failure from " << m_name.c_str() << ": " << code);
}

} // namespace Comm
