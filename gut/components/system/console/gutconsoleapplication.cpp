/*
 * Each turn of the loop fires the due timers and then blocks on the queue until the next one is
 * due or a message arrives. Timer events and queued messages take the same path through
 * RouteMessage, so targetted despatch and the filters apply to both before a handler does.
 * Quitting and waking up from another thread work by posting an empty message to the program's own
 * queue, which ends the block. The pseudo-blocking wait runs single turns of the same loop.
 */
#include "system/console/gutconsoleapplication.h"

#include "system/keyinput/messagemapper.h"
#include "system/os/osprocess.h"
#include "system/qorlib/globals.h"

#include <algorithm>

#define APP_LOG(severity, message) OS_LOG(GutApplicationLogContext(), (severity), message)

GutConsoleApplication::GutConsoleApplication(wchar_t const* name, int argc, char const* const* argv, SystemObjectID id,
                                             unsigned int groups, bool startQt)
    : GutApplication(name, argc, argv, id), m_queue(id, groups, name)
{
    if (startQt)
        startQtCore();
    MessageMapper::Connect();
    Os::PseudoBlockEvent::RegisterHandler(*this);
    // Posted last, once the queue and the pseudo-block handler are in place, so a launcher that
    // reacts at once finds a program that can receive. Data 2 carries the process id.
    Post(Gut::Message(Gut::MID_SYSTEM_EVENT, SystemEventData(GetId(), ProgramStarted), Os::Process::GetId()), Launcher);
}

GutConsoleApplication::~GutConsoleApplication()
{
    // Any other exit code leaves the launcher without a notice. The queue is a member and so still
    // exists in this body.
    if (GetExitCode() == 0)
        Post(Gut::Message(Gut::MID_SYSTEM_EVENT, SystemEventData(GetId(), ProgramEnded), Os::Process::GetId()),
             Launcher);
    Os::PseudoBlockEvent::UnregisterHandler();
    stopQtCore();
}

GutConsoleApplication* GutConsoleApplication::Get()
{
    return dynamic_cast<GutConsoleApplication*>(GutApplication::Get());
}

std::uint32_t GutConsoleApplication::SystemEventData(std::uint32_t appId, std::uint32_t msg)
{
    // Trap fires when its condition is true. Or-ing the two catches a bit above the low 16 in
    // either; id 3 and code 5 pass and give 0x30005.
    Trap( (appId|msg)>=0x10000 );
    return appId << 16 | msg;
}

// The loop

void GutConsoleApplication::ReceiveOne(unsigned int ms)
{
    Gut::Message message;
    // When the time runs out nothing is routed and the caller simply takes its next turn.
    if (m_queue.GetGutMessage(message, ms))
        RouteMessage(message, *this);
}

void GutConsoleApplication::DoRun()
{
    while (!IsQuitting()) {
        unsigned int const wait = HandleTimerMessages();
        // A timer's handler may have quit; leaving here keeps the loop from taking another
        // message.
        if (IsQuitting())
            break;
        ReceiveOne(wait);
    }
}

void GutConsoleApplication::PseudoBlockProcess(unsigned int max)
{
    // Due timers fire even when max is 0. With the next timer 30 ms away and a max of 20 it waits
    // 20; with no timer running, max alone decides.
    ReceiveOne(std::min(HandleTimerMessages(), max));
}

void GutConsoleApplication::DoQuit()
{
    Post(Gut::Message(Gut::MID_NO_MESSAGE, 0, 0), Self);
}

void GutConsoleApplication::PseudoBlockWakeup()
{
    Post(Gut::Message(Gut::MID_NO_MESSAGE, 0, 0), Self);
}

// Timers

unsigned int GutConsoleApplication::HandleTimerMessages()
{
    // One stamp serves the whole walk, so every timer is judged against the same moment.
    Os::TimeMs const now = m_clock->Stamp();
    unsigned int result = 0xFFFFFFFF;
    // A handler may start or kill any timer, so the walk goes on from the
    // next id after the one that fired rather than from an iterator.
    for (auto it = m_timers.begin(); it != m_timers.end() && !IsQuitting();) {
        // Copied, because the handler may erase this entry and leave both the iterator and the
        // reference dangling.
        std::uint32_t const id = it->first;
        TimerEvent& timer = it->second;
        if (!(now >= timer.due)) {
            // Unsigned subtraction holds across the wrap: due at 0x20 and now 0xFFFFFFF0 leave
            // 0x30.
            result = std::min(result, static_cast<std::uint32_t>(timer.due) - static_cast<std::uint32_t>(now));
            ++it;
            continue;
        }
        // Counted from now: a late timer fires once, not once per missed interval.
        timer.due = static_cast<std::uint32_t>(now) + timer.interval;
        // The due time and the wait are settled before routing, since the timer may be gone when
        // the handler returns.
        result = std::min(result, timer.interval);
        RouteMessage(Gut::Message(Gut::MID_TIMER_EVENT, id, 0), *timer.handler);
        // Works whether or not the entry still exists. A timer that the handler started has the
        // next number up, so this same walk reaches it and counts its wait.
        it = m_timers.upper_bound(id);
    }
    return result;
}

unsigned int GutConsoleApplication::StartTimer(unsigned int interval, Gut::MessageHandler& handler)
{
    Trap( interval < 2 );
    // Numbers count up and are not handed out again after a kill, so a stale id does not hit a
    // newer timer. Should the counter wrap onto a timer still running, the emplace fails and the
    // Trap fires.
    std::uint32_t const id = m_nextTimerId;
    auto const pInsert = m_timers.emplace(id, TimerEvent{interval, m_clock->Stamp() + interval, &handler});
    Trap( pInsert.second == false );
    m_nextTimerId = id + 1;
    return id;
}

unsigned int GutConsoleApplication::StartTimer(unsigned int interval)
{
    return StartTimer(interval, *this);
}

void GutConsoleApplication::KillTimer(unsigned int id)
{
    m_timers.erase(id);
}

// Filters

void GutConsoleApplication::InstallMessageFilter(Gut::MessageHandler* filter)
{
    // A repeated install keeps the filter's old place instead of moving it to the front.
    if (!IsFilterInstalled(filter))
        m_handlerFilters.push_front(filter);
}

void GutConsoleApplication::InstallMessageFilter(FunctionFilter filter)
{
    if (!IsFilterInstalled(filter))
        m_functionFilters.push_front(filter);
}

void GutConsoleApplication::RemoveMessageFilter(Gut::MessageHandler* filter)
{
    m_handlerFilters.remove(filter);
}

void GutConsoleApplication::RemoveMessageFilter(FunctionFilter filter)
{
    m_functionFilters.remove(filter);
}

bool GutConsoleApplication::IsFilterInstalled(Gut::MessageHandler* filter) const
{
    return std::find(m_handlerFilters.begin(), m_handlerFilters.end(), filter) != m_handlerFilters.end();
}

bool GutConsoleApplication::IsFilterInstalled(FunctionFilter filter) const
{
    return std::find(m_functionFilters.begin(), m_functionFilters.end(), filter) != m_functionFilters.end();
}

// Routing and handling

bool GutConsoleApplication::DoRouteMessage(Gut::Message const& message)
{
    // Whoever takes the message first ends the search, as both loops stop on taken. An answer of
    // false leaves it to the handler that RouteMessage was given.
    bool taken = DespatchTargetted(message);
    for (auto it = m_functionFilters.begin(); !taken && it != m_functionFilters.end(); ++it)
        taken = (*it)(message);
    for (auto it = m_handlerFilters.begin(); !taken && it != m_handlerFilters.end(); ++it)
        taken = (*it)->FilterMessage(message);
    if (taken)
        APP_LOG(Os::Log::Debug, "Routed message " << message);
    return taken;
}

bool GutConsoleApplication::HandleMessage(Gut::Message const& message)
{
    if (message.GetMID() == Gut::MID_SYSTEM_EVENT && (message.GetData1() & 0xFFFF) == PresenceQuery) {
        // The high half names the program that asks; the reply goes there with this program's own
        // id in that place.
        auto const asking = static_cast<SystemObjectID>(message.GetData1() >> 16);
        Post(Gut::Message(Gut::MID_SYSTEM_EVENT, SystemEventData(GetId(), PresenceReply), 0), asking);
        return true;
    }
    return GutApplication::HandleMessage(message);
}

// Forwarded to the queue

bool GutConsoleApplication::Post(Gut::Message const& message, SystemObjectID target)
{
    return m_queue.PostGutMessage(message, target);
}

bool GutConsoleApplication::PostMessages(std::span<Gut::Message const> messages, SystemObjectID target)
{
    return m_queue.PostGutMessages(messages, target);
}

bool GutConsoleApplication::Post(Gut::Message const& message, unsigned int groups)
{
    // The type of the second argument picks the overload: a SystemObjectID addresses one program,
    // a plain unsigned int a set of groups.
    return m_queue.PostGutMessage(message, groups);
}

void GutConsoleApplication::ClearQueue(SystemObjectID id)
{
    m_queue.Clear(id);
}

bool GutConsoleApplication::IsPresent(SystemObjectID id) const
{
    return m_queue.IsAppPresent(id);
}

qor::string<wchar_t> GutConsoleApplication::GetName(SystemObjectID id) const
{
    return m_queue.GetAppName(id);
}

unsigned int GutConsoleApplication::GetGroups(SystemObjectID id) const
{
    return m_queue.GetAppGroups(id);
}

void GutConsoleApplication::SetFocusWindow()
{
    m_queue.SetFocusWindow(m_queue.GetId());
}

bool GutConsoleApplication::IsFocusWindow() const
{
    return m_queue.IsFocusWindow();
}
