/*
 * Builds each log context as a function-local static; both children call PBLogContext() for their
 * parent, so the root exists first whichever function is called first.
 */
#include "playback/playback/feedback/pb_log.h"

namespace pb {

Os::Log::Context const& PBLogContext()
{
    static Os::Log::Context const context("PB", Os::Log::All);
    return context;
}

Os::Log::Context const& PBRefreshLogContext()
{
    static Os::Log::Context const context("Refresh", PBLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace fb {

Os::Log::Context const& PBFeedbackLogContext()
{
    static Os::Log::Context const context("Feedback", PBLogContext(), Os::Log::All);
    return context;
}

} // namespace fb

} // namespace pb
