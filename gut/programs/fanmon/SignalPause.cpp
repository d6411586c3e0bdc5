/*
 * Turns a blocked SIGTERM or SIGINT into the early end of a wait, which Hold collects with
 * sigtimedwait.
 */
#include "programs/fanmon/SignalPause.h"

#include <cerrno>
#include <ctime>

SignalPause::SignalPause()
{
    sigemptyset(&m_stops);
    sigaddset(&m_stops, SIGTERM);
    sigaddset(&m_stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &m_stops, nullptr);
}

bool SignalPause::Hold(std::chrono::milliseconds time)
{
    using Clock = std::chrono::steady_clock;
    auto const end = Clock::now() + std::chrono::duration_cast<Clock::duration>(time * m_scale);
    while (!m_stopping) {
        auto const left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now());
        // With the deadline passed, or a time of zero, the zero timeout still polls once for a
        // pending signal.
        auto const wait = left.count() > 0 ? left : std::chrono::nanoseconds::zero();
        timespec const timeout{static_cast<std::time_t>(wait.count() / 1000000000),
                               static_cast<long>(wait.count() % 1000000000)};
        // Any other error, such as EINTR, goes round again with only the time left.
        if (sigtimedwait(&m_stops, nullptr, &timeout) > 0)
            m_stopping = true;
        else if (errno == EAGAIN)
            return true;
    }
    return false;
}
