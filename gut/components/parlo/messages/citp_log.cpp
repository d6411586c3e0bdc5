#include "parlo/messages/citp_log.h"

namespace CITP {

Os::Log::Context const& CITPLogContext()
{
    static Os::Log::Context const context("CITP", Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& MessageLogContext()
{
    static Os::Log::Context const context("Message", CITPLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace CITP
