/*
 * Creates the framework's root log context on its first use.
 */
#include "zubnet/zubnet_log.h"

namespace ZubNet {

Os::Log::Context const& ZubNetLogContext()
{
    static Os::Log::Context context("ZubNet", Os::Log::AllButDebug);
    return context;
}

} // namespace ZubNet
