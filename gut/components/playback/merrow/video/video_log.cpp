/*
 * Makes the root log context on the first call, whatever the static initialisation order.
 */
#include "playback/merrow/video/video_log.h"

namespace pb::Video {

Os::Log::Context const& VideoLogContext()
{
    static Os::Log::Context context("Video", Os::Log::AllButDebug);
    return context;
}

} // namespace pb::Video
