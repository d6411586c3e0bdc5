#pragma once

#include "system/os/oslog.h"

namespace AppEngine {

// "AppEngine": the tasks taken, refused and finished.
Os::Log::Context const& AppEngineLogContext();

} // namespace AppEngine
