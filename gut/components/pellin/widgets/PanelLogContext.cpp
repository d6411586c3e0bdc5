/*
 * Creates the shared log context on the first call and returns that same one afterwards.
 */
#include "pellin/widgets/PanelLogContext.h"

#include "system/os/oslog.h"

Os::Log::Context const& GutPegApplicationLogContext()
{
    static Os::Log::Context context("GutPegApplication", Os::Log::AllButDebug);
    return context;
}
