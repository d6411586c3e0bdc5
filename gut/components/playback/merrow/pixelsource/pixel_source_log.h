#pragma once

#include "system/os/oslog.h"

namespace pb::PixelSource {

// "PixelSource": the parent of the engines' "Engine" and the manager's "Manager".
Os::Log::Context const& PixelSourceLogContext();
Os::Log::Context const& EngineLogContext();
Os::Log::Context const& ManagerLogContext();

} // namespace pb::PixelSource
