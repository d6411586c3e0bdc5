#pragma once

#include "system/os/osthread.h"

namespace Os {

// Gives the calling thread, one that another layer started (a Qt thread),
// the scheduling a new Os::Thread of that priority gets.
void SetThreadPriority(Thread::Priority priority);

} // namespace Os
