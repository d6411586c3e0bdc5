/*
 * Gives the parts of the web remote log contexts of their own, all children of the one
 * SkarnLogContext() returns; each accessor hands out the same object on every call, so callers may
 * keep the reference.
 */
#include "web/webZub/access/webzub_log.h"

#include "web/skarn/skarn_log.h"

namespace webZub {

Os::Log::Context const& RemoteLogContext()
{
    // Made at the first call rather than as the plug-in loads, so a static object that logs does
    // not depend on the order in which static objects are constructed. Threads that arrive
    // together wait for the one construction. The accessors below work the same way.
    static Os::Log::Context const context("ZubRemote", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& KeysLogContext()
{
    static Os::Log::Context const context("Keys", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& EncoderLogContext()
{
    static Os::Log::Context const context("Encoder", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& FaderLogContext()
{
    static Os::Log::Context const context("Fader", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& CueListDataSetLogContext()
{
    static Os::Log::Context const context("CueListDataSet", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& WebSocketFaderLogContext()
{
    static Os::Log::Context const context("WebSocketFader", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& PinLogContext()
{
    static Os::Log::Context const context("PIN", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& WildCardLogContext()
{
    static Os::Log::Context const context("WildCard", webserv::SkarnLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace webZub
