/*
 * Builds each log context on first use as a function-local static; the two children call
 * ZubLogLogContext for their parent, so it is complete before them.
 */
#include "zublog/zublog_log.h"

namespace ZubLog {

Os::Log::Context const& ZubLogLogContext()
{
    static Os::Log::Context const context("ZubLog", Os::Log::All);
    return context;
}

Os::Log::Context const& ConfigManagerLogContext()
{
    static Os::Log::Context const context("ConfigManager", ZubLogLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ListenerLogContext()
{
    static Os::Log::Context const context("Listener", ZubLogLogContext(), Os::Log::All);
    return context;
}

} // namespace ZubLog
