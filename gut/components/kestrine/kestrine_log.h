#pragma once

#include "system/os/oslog.h"

namespace KESTRINE {

// "KESTRINE", the root of the media-server contexts (other libraries hang
// theirs under it), and its child "Stack", on which the HTTP client logs.
// Both let everything but Debug through.
Os::Log::Context const& KESTRINELogContext();
Os::Log::Context const& StackLogContext();

} // namespace KESTRINE
