#pragma once

#include "system/os/oslog.h"

namespace CITP {

// "CITP", the library's root context, and its child "Message", on which the
// header reader reports what it refused; both without Debug.
Os::Log::Context const& CITPLogContext();
Os::Log::Context const& MessageLogContext();

} // namespace CITP
