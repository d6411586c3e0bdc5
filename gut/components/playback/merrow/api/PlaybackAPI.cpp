#include "playback/merrow/api/PlaybackAPI.h"

#include "system/qorlib/thread_safety.h"

#include <chrono>
#include <condition_variable>

namespace {

// A leaf: nothing else is taken while it is held.
qor::checked_mutex interruptLock;
std::condition_variable interrupted;
std::uint32_t interruptCount GUT_GUARDED_BY(interruptLock) = 0;

} // namespace

namespace PlaybackAPI {

void Interrupt()
{
    {
        qor::checked_lock const hold(interruptLock);
        ++interruptCount;
    }
    interrupted.notify_all();
}

std::uint32_t InterruptCount()
{
    qor::checked_lock const hold(interruptLock);
    return interruptCount;
}

bool WaitUnlessInterrupted(std::uint32_t since, unsigned int ms)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    qor::checked_lock hold(interruptLock);
    while (interruptCount == since)
        if (interrupted.wait_until(hold.native(), deadline) == std::cv_status::timeout)
            return interruptCount == since;
    return false;
}

} // namespace PlaybackAPI
