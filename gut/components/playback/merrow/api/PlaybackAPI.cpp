#include "playback/merrow/api/PlaybackAPI.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex interruptLock;
std::condition_variable interrupted;
std::uint32_t interruptCount = 0;

} // namespace

namespace PlaybackAPI {

void Interrupt()
{
    {
        std::lock_guard const hold(interruptLock);
        ++interruptCount;
    }
    interrupted.notify_all();
}

std::uint32_t InterruptCount()
{
    std::lock_guard const hold(interruptLock);
    return interruptCount;
}

bool WaitUnlessInterrupted(std::uint32_t since, unsigned int ms)
{
    std::unique_lock hold(interruptLock);
    return !interrupted.wait_for(hold, std::chrono::milliseconds(ms), [&] { return interruptCount != since; });
}

} // namespace PlaybackAPI
