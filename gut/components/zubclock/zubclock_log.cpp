/*
 * Hands out the log contexts as function-local statics built on first use; each child calls
 * ClockLogContext while being built, so its parent is complete before it and destroyed after it.
 */
#include "zubclock/zubclock_log.h"

namespace ZubClock {

Os::Log::Context const& ClockLogContext()
{
    static Os::Log::Context const context("ZubClock", Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& SyncLogContext()
{
    static Os::Log::Context const context("Sync", ClockLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& SyncReplyLogContext()
{
    static Os::Log::Context const context("SyncReply", ClockLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace ZubClock
