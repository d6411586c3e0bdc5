/*
 * Each log context is made on the first call, so Base finds its parent ready whatever the
 * initialisation order.
 */
#include "web/skarn/skarn_log.h"

namespace webserv {

Os::Log::Context const& SkarnLogContext()
{
    static Os::Log::Context const context("Skarn", Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& BaseLogContext()
{
    static Os::Log::Context const context("Base", SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace webserv
