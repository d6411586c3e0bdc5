/*
 * Builds one shared log context on first use and returns it.
 */
#include "web/appengine/appengine_log.h"

namespace AppEngine {

Os::Log::Context const& AppEngineLogContext()
{
    static Os::Log::Context const context("AppEngine", Os::Log::AllButDebug);
    return context;
}

} // namespace AppEngine
