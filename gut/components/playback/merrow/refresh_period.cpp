/*
 * Holds one process-wide period as an atomic; relaxed order is enough because no other data is
 * published through it.
 */
#include "playback/merrow/refresh_period.h"

std::atomic<std::uint32_t> g_refreshPeriodms{40};

namespace PlaybackAPI {

std::uint32_t GetRefreshPeriodMs()
{
    return g_refreshPeriodms.load(std::memory_order_relaxed);
}

void SetRefreshPeriodMs(std::uint32_t periodMs)
{
    g_refreshPeriodms.store(periodMs, std::memory_order_relaxed);
}

} // namespace PlaybackAPI
