#pragma once

#include "system/os/oslog.h"

namespace pb::Video {

// "Video": the parent of every log context of the video routers.
Os::Log::Context const& VideoLogContext();

} // namespace pb::Video
