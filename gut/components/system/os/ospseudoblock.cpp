#include "system/os/ospseudoblock.h"

#include "system/os/osquit.h"
#include "system/qorlib/globals.h"

namespace Os {

std::atomic<PseudoBlockEvent::Handler*> PseudoBlockEvent::M_pHandler{nullptr};
std::atomic<ThreadId> PseudoBlockEvent::M_threadId{0};
std::atomic<std::int32_t> PseudoBlockWait::M_waitCount{0};

PseudoBlockEvent::PseudoBlockEvent(bool set)
{
    m_event.Create(set, nullptr, false);
}

PseudoBlockEvent::~PseudoBlockEvent()
{
    Set();
}

void PseudoBlockEvent::RegisterHandler(Handler& handler)
{
    M_threadId.store(Thread::GetId());
    M_pHandler.store(&handler);
}

void PseudoBlockEvent::UnregisterHandler()
{
    M_pHandler.store(nullptr);
    M_threadId.store(0);
}

PseudoBlockEvent::Handler* PseudoBlockEvent::GetHandler()
{
    return M_pHandler.load();
}

void PseudoBlockEvent::Set()
{
    m_event.Set();
    if (Handler* handler = M_pHandler.load())
        handler->PseudoBlockWakeup();
}

void PseudoBlockEvent::Reset()
{
    m_event.Reset();
}

bool PseudoBlockEvent::Wait(unsigned int ms)
{
    return WaitEx(ms) == WaitSet;
}

int PseudoBlockEvent::WaitEx(unsigned int ms)
{
    Handler* handler = M_pHandler.load();
    if (!handler || M_threadId.load() != Thread::GetId())
        return m_event.Wait(ms) ? WaitSet : WaitTimedOut;
    if (IsQuitting())
        return WaitQuitting;

    PseudoBlockWait marker;
    Trap( m_recurseCount++ );
    int result;
    if (ms == Infinite) {
        for (;;) {
            if (IsQuitting()) {
                result = WaitQuitting;
                break;
            }
            handler->PseudoBlockProcess(Slice);
            if (m_event.Wait(0)) {
                result = WaitSet;
                break;
            }
        }
    } else {
        Deadline const deadline(ms);
        for (;;) {
            if (IsQuitting()) {
                result = WaitQuitting;
                break;
            }
            millisecs const left = deadline.Remaining();
            if (left == 0) {
                result = WaitPumpTimedOut;
                break;
            }
            handler->PseudoBlockProcess(left);
            if (m_event.Wait(0)) {
                result = WaitSet;
                break;
            }
        }
    }
    --m_recurseCount;
    return result;
}

PseudoBlockWait::PseudoBlockWait()
{
    ++M_waitCount;
}

PseudoBlockWait::~PseudoBlockWait()
{
    // Without a pump (a program with no message loop, or a wait held by an
    // error report) there are no held-back messages to release.
    if (--M_waitCount == 0)
        if (PseudoBlockEvent::Handler* handler = PseudoBlockEvent::GetHandler())
            handler->PseudoBlockExit();
}

bool PseudoBlockWait::IsActive()
{
    return M_waitCount.load() != 0;
}

} // namespace Os
