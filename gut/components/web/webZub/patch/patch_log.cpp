/*
 * Gives the patch handlers a named log context each, all under the web engine's context and with
 * the same level mask. The contexts are function-local statics, so they are ready even when a
 * handler that is itself a global object asks for one during static initialisation, whatever the
 * order of the source files.
 */
#include "web/webZub/patch/patch_log.h"

#include "web/skarn/skarn_log.h"

namespace webZub {

Os::Log::Context const& ViewByRxLogContext()
{
    static Os::Log::Context const context("ViewByRX", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& AutoKindLogContext()
{
    static Os::Log::Context const context("AutoKind", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& AutoPalettesLogContext()
{
    static Os::Log::Context const context("AutoPalettes", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& UnpatchLogContext()
{
    static Os::Log::Context const context("Unpatch", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& DeleteFixturesLogContext()
{
    static Os::Log::Context const context("DeleteFixtures", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ReplicateLogContext()
{
    static Os::Log::Context const context("Replicate", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace webZub
