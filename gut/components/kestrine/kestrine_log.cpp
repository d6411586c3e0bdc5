/*
 * Builds each log context on its first call, the child bringing up its parent first, whatever the
 * start-up order.
 */
#include "kestrine/kestrine_log.h"

namespace KESTRINE {

Os::Log::Context const& KESTRINELogContext()
{
    static Os::Log::Context const context("KESTRINE", Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& StackLogContext()
{
    static Os::Log::Context const context("Stack", KESTRINELogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace KESTRINE
