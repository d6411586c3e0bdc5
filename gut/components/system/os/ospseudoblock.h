#pragma once

#include "system/os/osevent.h"
#include "system/os/osthread.h"

#include <atomic>
#include <cstdint>

namespace Os {

// An event whose wait, on the thread that runs the application's message
// loop (the pump thread), keeps handling the application's messages. On any
// other thread it is a plain event wait.
class PseudoBlockEvent {
public:
    // The pump's slice while a wait has no limit.
    static constexpr unsigned int Slice = 50;

    enum WaitResult : int {
        WaitTimedOut = 0, // a plain wait timed out
        WaitSet = 1,
        WaitQuitting = -1, // on the pump thread: the application is quitting
        WaitPumpTimedOut = -2,
    };

    // The pump of the application, implemented by the application objects.
    class Handler {
    public:
        // Handles due work, waiting for it at most `ms` milliseconds.
        virtual void PseudoBlockProcess(unsigned int ms) = 0;
        // Makes a waiting PseudoBlockProcess return soon; called from any thread.
        virtual void PseudoBlockWakeup() = 0;
        // The last pseudo-blocking wait of the process has ended.
        virtual void PseudoBlockExit() = 0;

    protected:
        ~Handler() = default;
    };

    explicit PseudoBlockEvent(bool set = false);
    // Sets the event first, releasing every waiter.
    virtual ~PseudoBlockEvent();
    PseudoBlockEvent(PseudoBlockEvent const&) = delete;
    PseudoBlockEvent& operator=(PseudoBlockEvent const&) = delete;

    // Makes the handler the process's pump and the calling thread the pump thread.
    static void RegisterHandler(Handler& handler);
    static void UnregisterHandler();
    static Handler* GetHandler();

    // Sets the event and wakes the pump.
    void Set();
    void Reset();
    // True when the event was set; false on time-out or when the application quits.
    bool Wait(unsigned int ms);
    // A WaitResult: 1 set, on the pump thread -1 quitting and -2 time-out,
    // elsewhere 0 time-out.
    int WaitEx(unsigned int ms);

private:
    Event m_event;
    std::int32_t m_recurseCount = 0;

    static std::atomic<Handler*> M_pHandler;
    static std::atomic<ThreadId> M_threadId;
};

// Marks a pseudo-blocking wait in progress for its scope; the message routing
// holds some messages back meanwhile.
class PseudoBlockWait {
public:
    PseudoBlockWait();
    // The last one to end tells the pump handler.
    virtual ~PseudoBlockWait();
    PseudoBlockWait(PseudoBlockWait const&) = delete;
    PseudoBlockWait& operator=(PseudoBlockWait const&) = delete;

    static bool IsActive();

private:
    static std::atomic<std::int32_t> M_waitCount;
};

} // namespace Os
