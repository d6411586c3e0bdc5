/*
 * Keeps the log context outside the template, so both makes share one.
 */
#include "hardware/hardware/backlight/bn4_backlight.h"

namespace Hardware {

Os::Log::Context const& Bn4BacklightLogContext()
{
    static Os::Log::Context context("Bn4Backlight", Os::Log::AllButDebug);
    return context;
}

} // namespace Hardware
