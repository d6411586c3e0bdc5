/*
 * Hands out one root log context, built on first call.
 */
#include "system/comm/object/comm_log.h"

namespace Comm {

Os::Log::Context const& CommLogContext()
{
    static Os::Log::Context const context("Comm", Os::Log::AllButDebug);
    return context;
}

} // namespace Comm
