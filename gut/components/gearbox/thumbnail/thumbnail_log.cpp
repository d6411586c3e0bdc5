/*
 * Builds each log context on first use, as a static inside its function. A child calls its
 * parent's function while it is being built, so the parent is ready whichever is asked for first.
 */
#include "gearbox/thumbnail/thumbnail_log.h"

#include "kestrine/kestrine_log.h"

namespace ThumbnailService {

Os::Log::Context const& ThumbnailServiceLogContext()
{
    static Os::Log::Context const context("ThumbnailService", Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ThumbnailRequestLogContext()
{
    static Os::Log::Context const context("ThumbnailRequest", ThumbnailServiceLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ThumbnailLogContext()
{
    static Os::Log::Context const context("Thumbnail", KESTRINE::KESTRINELogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace ThumbnailService
