/*
 * Builds each log context on first use; both children name the parent in their construction, so it
 * is constructed before them and destroyed after them at exit.
 */
#include "playback/merrow/pixelsource/pixel_source_log.h"

namespace pb::PixelSource {

Os::Log::Context const& PixelSourceLogContext()
{
    static Os::Log::Context context("PixelSource", Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& EngineLogContext()
{
    static Os::Log::Context context("Engine", PixelSourceLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ManagerLogContext()
{
    static Os::Log::Context context("Manager", PixelSourceLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace pb::PixelSource
