/*
 * Builds the nested log contexts as function-local statics: each is made on first use and asks for
 * its parent first, so the chain stands whatever calls it.
 */
#include "hardware/hardware/timecode/timecode_log.h"

namespace Hardware {

Os::Log::Context const& TimecodeLogContext()
{
    static Os::Log::Context context("Timecode", HardwareLogContext(), Os::Log::All);
    return context;
}

Os::Log::Context const& CdTimecodeLogContext()
{
    static Os::Log::Context context("Cd", TimecodeLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& LtcTimecodeLogContext()
{
    static Os::Log::Context context("Ltc", TimecodeLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace Hardware
