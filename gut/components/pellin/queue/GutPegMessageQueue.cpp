/*
 * Queues messages in a deque guarded by m_lock and counts them in the semaphore m_available, on
 * which Pop sleeps. Timers have no thread of their own: Pop calls TimerTick when a tick is due,
 * and expired timers go through PushOrUpdate like other messages. The semaphore may count more
 * than the deque holds, because removal leaves its count alone, so Pop checks the deque after each
 * successful wait.
 */
#include "pellin/queue/GutPegMessageQueue.h"

#include "system/os/oslog.h"

#include <algorithm>

Os::Log::Context const& GutPegMessageQueueLogContext()
{
    static Os::Log::Context context("GutPegMessageQueue", Os::Log::AllButDebug);
    return context;
}

GutPegMessageQueue::GutPegMessageQueue(Os::MillisecondSource const& clock)
    : m_clock(clock), m_available(0), m_nextTick(clock.Stamp())
{}

GutPegMessageQueue::~GutPegMessageQueue() = default;

PegMessage GutPegMessageQueue::TimerMessage(PegThing* owner, std::uint16_t id)
{
    PegMessage msg;
    msg.wType = PegMessageType::Timer;
    msg.iData = static_cast<std::int16_t>(id);
    msg.pTarget = owner;
    return msg;
}

void GutPegMessageQueue::Push(PegMessage const& msg)
{
    {
        Os::Key key(m_lock);
        m_messages.push_back(msg);
    }
    // The message must be in the deque before it is counted, or a popper could use up the count,
    // find nothing and leave the message uncounted.
    m_available.Put();
}

void GutPegMessageQueue::PushOrUpdate(PegMessage const& msg)
{
    {
        Os::Key key(m_lock);
        for (PegMessage& queued : m_messages) {
            if (queued.wType == msg.wType && queued.pTarget == msg.pTarget && queued.iData == msg.iData) {
                // The queued message keeps its place and its count, so a merge must not call Put.
                queued.lData = msg.lData;
                queued.lUserData = msg.lUserData;
                return;
            }
        }
        m_messages.push_back(msg);
    }
    m_available.Put();
}

void GutPegMessageQueue::RemoveMessagesFor(PegThing* target)
{
    Os::Key key(m_lock);
    std::erase_if(m_messages, [target](PegMessage const& msg) { return msg.pTarget == target; });
}

void GutPegMessageQueue::ArmTimer(PegThing* owner, std::uint16_t id, long count, long reset)
{
    // A count of 0 with a reset of 3 queues one message now and the next after three ticks. With
    // both 0, a timer already armed under this id stays as it is.
    if (count == 0) {
        PushOrUpdate(TimerMessage(owner, id));
        if (reset == 0)
            return;
        count = reset;
    }
    Os::Key key(m_lock);
    for (Timer& timer : m_timers) {
        if (timer.owner == owner && timer.id == id) {
            timer.count = static_cast<std::int32_t>(count);
            timer.reset = static_cast<std::int32_t>(reset);
            return;
        }
    }
    m_timers.push_back(Timer{owner, static_cast<std::int32_t>(count), static_cast<std::int32_t>(reset), id});
}

void GutPegMessageQueue::CancelTimer(PegThing* owner, std::uint16_t id)
{
    Os::Key key(m_lock);
    auto const found = std::find_if(m_timers.begin(), m_timers.end(),
                                    [&](Timer const& timer) { return timer.owner == owner && timer.id == id; });
    if (found != m_timers.end())
        m_timers.erase(found);
}

void GutPegMessageQueue::TimerTick()
{
    OS_LOG(GutPegMessageQueueLogContext(), Os::Log::Debug, "Advancing timer");
    // Held over the whole walk, and PushOrUpdate takes it again on the same thread, so the lock
    // has to be re-entrant.
    Os::Key key(m_lock);
    for (std::size_t i = 0; i < m_timers.size();) {
        Timer& timer = m_timers[i];
        if (--timer.count != 0) {
            ++i;
            continue;
        }
        PushOrUpdate(TimerMessage(timer.owner, timer.id));
        if (timer.reset <= 0) {
            // Erasing moves the next timer into slot i, so i must not advance here.
            m_timers.erase(m_timers.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        timer.count = timer.reset;
        ++i;
    }
}

bool GutPegMessageQueue::Pop(PegMessage* out, LONG timeoutMs)
{
    Os::TimeMs const deadline(static_cast<std::uint32_t>(m_clock.Stamp() + timeoutMs));
    for (;;) {
        Os::TimeMs const t1 = m_clock.Stamp();
        if (t1 >= m_nextTick) {
            TimerTick();
            // Counted from t1, not from the old due time: after a gap of 200 ms one tick is taken,
            // not four.
            m_nextTick = Os::TimeMs(t1 + TickMs);
        }
        Os::TimeMs const t2 = m_clock.Stamp();
        std::uint32_t wait = t2 >= m_nextTick ? 0 : static_cast<std::uint32_t>(m_nextTick - t2);
        if (wait)
            OS_LOG(GutPegMessageQueueLogContext(), Os::Log::Debug, "Waiting " << wait << "ms for message");
        if (timeoutMs >= 0 && static_cast<std::uint32_t>(timeoutMs) < wait)
            wait = static_cast<std::uint32_t>(timeoutMs);
        if (m_available.Get(wait)) {
            OS_LOG(GutPegMessageQueueLogContext(), Os::Log::Debug, "Found Peg message");
            Os::Key key(m_lock);
            // Its message may have gone with RemoveMessagesFor after it was counted.
            if (!m_messages.empty()) {
                *out = m_messages.front();
                m_messages.pop_front();
                return true;
            }
        }
        // Strictly later, so a timeout of 0 on an empty queue returns only once the clock has
        // moved. A negative timeout never gets here with a result and waits until a message comes.
        if (timeoutMs >= 0 && t1 > deadline)
            return false;
    }
}

std::size_t GutPegMessageQueue::QueuedCount() const
{
    Os::Key key(m_lock);
    return m_messages.size();
}

std::size_t GutPegMessageQueue::TimerCount() const
{
    Os::Key key(m_lock);
    return m_timers.size();
}
