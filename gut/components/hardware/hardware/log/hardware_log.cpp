/*
 * Builds the library's root log context on first use, so other contexts can take it as parent
 * during their own initialisation.
 */
#include "hardware/hardware/log/hardware_log.h"

namespace Hardware {

Os::Log::Context const& HardwareLogContext()
{
    static Os::Log::Context context("Hardware", Os::Log::All);
    return context;
}

} // namespace Hardware
