#include "parlo/stack/citp_stack_log.h"

#include "parlo/messages/citp_log.h"

namespace CITP {

Os::Log::Context const& StackLogContext()
{
    static Os::Log::Context const context("Stack", CITPLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& PlocLogContext()
{
    static Os::Log::Context const context("Ploc", StackLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& TrafficLogContext()
{
    static Os::Log::Context const context("Traffic", StackLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace CITP
