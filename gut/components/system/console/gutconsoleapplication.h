#pragma once

#include "system/application/gutapplication.h"
#include "system/messaging/gutmessagequeue.h"
#include "system/os/osclock.h"

#include <cstdint>
#include <list>
#include <map>

// The application object of programs whose main loop is the local message
// queue rather than a GUI. The loop blocks on the queue for exactly the time
// until the nearest timer is due; timers are delivered as MID_TIMER_EVENT
// messages on the loop thread, and message filters see every message before
// the handler it is routed to. It announces its start and its clean exit to
// the launcher and answers other programs' presence queries.
//
// Timers and filters belong to the loop thread: only it starts and kills
// them or installs and removes filters. Quit and PseudoBlockWakeup may come
// from any thread; they only post to the program's own queue.
class GutConsoleApplication : public GutApplication {
public:
    // A periodic timer; its handler is not owned.
    struct TimerEvent {
        std::uint32_t interval;
        Os::TimeMs due;
        Gut::MessageHandler* handler;
    };

    using FunctionFilter = bool (*)(Gut::Message const&);

    // System event codes in the low half of data 1 of a MID_SYSTEM_EVENT,
    // whose high half carries a program's id.
    enum SystemEvent : std::uint32_t {
        QuitRequest = 0,
        ProgramStarted = 1,
        ProgramEnded = 2,
        PresenceQuery = 5,
        PresenceReply = 6,
    };

    GutConsoleApplication(wchar_t const* name, int argc, char const* const* argv, SystemObjectID id,
                          unsigned int groups, bool startQt);
    ~GutConsoleApplication() override;

    // The process's application when it is a console application, else null.
    static GutConsoleApplication* Get();

    // Data 1 of a system event; the id and the code must each fit 16 bits.
    static std::uint32_t SystemEventData(std::uint32_t appId, std::uint32_t msg);

    // Routes every due timer; answers the milliseconds until the next is
    // due, 0xFFFFFFFF when none runs.
    unsigned int HandleTimerMessages();
    void PseudoBlockProcess(unsigned int max) override;
    void PseudoBlockWakeup() override;

    unsigned int StartTimer(unsigned int interval, Gut::MessageHandler& handler) override;
    unsigned int StartTimer(unsigned int interval) override;
    void KillTimer(unsigned int id) override;

    // Newest first; installing one already installed changes nothing.
    void InstallMessageFilter(Gut::MessageHandler* filter);
    void InstallMessageFilter(FunctionFilter filter);
    void RemoveMessageFilter(Gut::MessageHandler* filter);
    void RemoveMessageFilter(FunctionFilter filter);
    bool IsFilterInstalled(Gut::MessageHandler* filter) const;
    bool IsFilterInstalled(FunctionFilter filter) const;

    // Answers presence queries; the rest goes to the application's own handling.
    bool HandleMessage(Gut::Message const& message) override;

    using GutApplication::GetName;
    bool Post(Gut::Message const& message, SystemObjectID target) override;
    bool PostMessages(std::span<Gut::Message const> messages, SystemObjectID target) override;
    bool Post(Gut::Message const& message, unsigned int groups) override;
    void ClearQueue(SystemObjectID id) override;
    bool IsPresent(SystemObjectID id) const override;
    qor::string<wchar_t> GetName(SystemObjectID id) const override;
    unsigned int GetGroups(SystemObjectID id) const override;

    // Gives the focus to this program.
    virtual void SetFocusWindow();
    virtual bool IsFocusWindow() const;

    Gut::MessageQueue& GetQueue() { return m_queue; }
    // For tests that drive the timers: the clock they read from now on. The
    // timers count on the monotonic clock's stamps, whose wrap the due times
    // are compared across.
    void SetClock(Os::MillisecondSource const& clock) { m_clock = &clock; }

protected:
    void DoRun() override;
    void DoQuit() override;
    // Targetted messages first, then the function filters and the handler
    // filters, each newest first.
    bool DoRouteMessage(Gut::Message const& message) override;

private:
    // Waits up to the time for one message and routes it to the application.
    void ReceiveOne(unsigned int ms);

    Gut::MessageQueue m_queue;
    std::list<Gut::MessageHandler*> m_handlerFilters;
    std::list<FunctionFilter> m_functionFilters;
    std::map<std::uint32_t, TimerEvent> m_timers;
    std::uint32_t m_nextTimerId = 0;
    Os::MillisecondSource const* m_clock = &Os::MonotonicClock();
};
