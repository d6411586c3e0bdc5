#pragma once

#include "system/os/oslog.h"

namespace ThumbnailService {

// The root of the thumbnail service's lines.
Os::Log::Context const& ThumbnailServiceLogContext();
// The CITP handler's, under the root.
Os::Log::Context const& ThumbnailRequestLogContext();
// The HTTP media servers' handler's, under the HTTP client's own.
Os::Log::Context const& ThumbnailLogContext();

} // namespace ThumbnailService
