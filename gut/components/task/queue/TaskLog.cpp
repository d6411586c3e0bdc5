/*
 * Hands out one shared log context, built on the first call.
 */
#include "task/queue/TaskLog.h"

namespace Task {

Os::Log::Context const& TaskLogContext()
{
    static Os::Log::Context const context("Task", Os::Log::AllButDebug);
    return context;
}

} // namespace Task
