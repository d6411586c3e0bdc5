/*
 * Creates both log contexts on first use; ManagerLogContext calls DravikLogContext for its parent,
 * which therefore exists first.
 */
#include "hardware/dravik/device/DravikLog.h"

namespace Hardware {

Os::Log::Context const& DravikLogContext()
{
    static Os::Log::Context context("Dravik", Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& ManagerLogContext()
{
    static Os::Log::Context context("Manager", DravikLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace Hardware
