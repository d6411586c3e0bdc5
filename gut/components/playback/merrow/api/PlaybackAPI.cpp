/*
 * Runs the two halves of an engine frame and lets other threads cut waits short. Interrupt raises
 * a counter and wakes the waiters; a wait compares the counter with the value noted at its start,
 * so an interrupt that comes before it blocks is not lost.
 */
#include "playback/merrow/api/PlaybackAPI.h"

#include "playback/merrow/boss.h"
#include "playback/merrow/engine_clock.h"
#include "playback/merrow/pixelsource/pixel_source_manager.h"
#include "playback/merrow/video/video_manager.h"

#include "system/qorlib/exception.h"
#include "system/qorlib/thread_safety.h"

#include <chrono>
#include <condition_variable>
#include <exception>

namespace {

// A leaf: nothing else is taken while it is held.
qor::checked_mutex interruptLock;
std::condition_variable interrupted;
std::uint32_t interruptCount GUT_GUARDED_BY(interruptLock) = 0;

// What escaped a frame step, at Error with the call stack; the next frame
// starts normally.
void LogEscaped()
{
    try {
        // Rethrows the exception being handled to sort it by type, so this may only be called from
        // inside a catch block.
        throw;
    } catch (qor::exception const& e) {
        OS_LOG(BossLogContext(), Os::Log::Error, e.gwhat().c_str());
    } catch (std::exception const& e) {
        OS_LOG(BossLogContext(), Os::Log::Error, e.what());
    } catch (...) {
        OS_LOG(BossLogContext(), Os::Log::Error, "unknown exception");
    }
}

} // namespace

namespace PlaybackAPI {

void MainRefresh(Os::TimeMs const& now, Os::TimeMs const& deadline)
{
    try {
        Boss::EnterFrame();
        pb::PixelSource::Manager::Get().Refresh();
        Boss::Get().Refresh(now, deadline);
        pb::Video::Manager::Get().Refresh();
    } catch (...) {
        LogEscaped();
    }
}

void DoIdleTime(Os::TimeMs const& deadline)
{
    try {
        Boss::EnterFrame();
        RefreshTimer timer(deadline);
        Boss::Get().ProcessEvents();
        timer.CheckTime("Event processing");
        Boss::Get().ProcessHighlights();
        timer.CheckTime("Highlight processing");
        Boss::Get().ProcessCommands();
        timer.CheckTime("Command processing");
        Os::TimeMs const t1 = pb::EngineLocalMs();
        // With a deadline of 1025, a t1 of 1010 sleeps 15 ms; at 1025 or later there is no sleep.
        if (!(deadline > t1))
            return;
        pb::EngineSleep(deadline - t1);
        Os::TimeMs const t2 = pb::EngineLocalMs();
        if (t2 > deadline)
            OS_LOG(TimingLogContext(), Os::Log::Debug,
                   "Sleep took " << std::uint32_t(t2 - t1) << "ms, exceeding frame period by "
                                 << std::uint32_t(t2 - deadline) << "ms");
    } catch (...) {
        // An exception from the steps above also skips the sleep, so that frame ends early.
        LogEscaped();
    }
}

void Interrupt()
{
    if (Boss::s_pBoss)
        Boss::Interrupt();
    {
        // Raised under the lock, so a waiter cannot test the old count and then miss the wake-up.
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
    // A fixed end time, so spurious wake-ups do not lengthen the wait.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    qor::checked_lock hold(interruptLock);
    // On a timeout the count is compared once more, as an Interrupt may have come at that moment.
    while (interruptCount == since)
        if (interrupted.wait_until(hold.native(), deadline) == std::cv_status::timeout)
            return interruptCount == since;
    return false;
}

} // namespace PlaybackAPI
