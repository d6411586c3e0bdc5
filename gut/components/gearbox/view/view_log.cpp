/*
 * Builds each logging context as a function-local static on the first call, so a context can be
 * used from any other file's start-up code without depending on initialization order.
 */
#include "gearbox/view/view_log.h"

#include "gearbox/model/gearbox_log.h"

namespace GearBox {

Os::Log::Context const& MonitorLogContext()
{
    static Os::Log::Context const context("Monitor", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& MonitorPathsLogContext()
{
    // Calling the parent's function here completes the parent's static before this one is
    // constructed, so at exit this context is destroyed before its parent. The other children of
    // "Monitor" rely on the same order.
    static Os::Log::Context const context("Paths", MonitorLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& MonitorMetaDataLogContext()
{
    static Os::Log::Context const context("MetaData", MonitorLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& MonitorValidateLogContext()
{
    static Os::Log::Context const context("Validate", MonitorLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& MonitorLibrariesLogContext()
{
    static Os::Log::Context const context("Libraries", MonitorLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ContentLogContext()
{
    static Os::Log::Context const context("Content", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace GearBox
