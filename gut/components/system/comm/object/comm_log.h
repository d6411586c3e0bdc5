#pragma once

#include "system/os/oslog.h"

namespace Comm {

// The object database's root log context "Comm", with every severity but
// Debug; each class of the library logs in a child of it named after the
// class. Made on first use and kept for the process, so that a database
// still going at exit logs into a living context.
Os::Log::Context const& CommLogContext();

} // namespace Comm
