/*
 * Builds the log contexts of the three schedule requests as function-local statics, so that each
 * is constructed once, even under concurrent first calls, with the web engine's context obtained
 * beforehand as its parent.
 */
#include "web/webZub/schedule/schedule_log.h"

#include "web/skarn/skarn_log.h"

namespace webZub {

Os::Log::Context const& ListManufacturersLogContext()
{
    static Os::Log::Context const context("ListManufacturers", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ListFixturesLogContext()
{
    static Os::Log::Context const context("ListFixtures", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& AddFixturesLogContext()
{
    static Os::Log::Context const context("AddFixtures", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace webZub
