/*
 * Each function builds its context on the first call and then returns a reference to that same
 * object, so callers may keep it. A static inside a function is initialised once even when threads
 * race, and does not depend on the order of other files' globals.
 */
#include "gearbox/linking/linking_log.h"

#include "gearbox/model/gearbox_log.h"

namespace GearBox {

Os::Log::Context const& CompositeLogContext()
{
    static Os::Log::Context const context("Composite", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& PreviewLogContext()
{
    static Os::Log::Context const context("Preview", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& TypeLogContext()
{
    static Os::Log::Context const context("Type", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& PathLogContext()
{
    static Os::Log::Context const context("Path", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& FunctionPreviewLogContext()
{
    static Os::Log::Context const context("FunctionPreview", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace GearBox
