#include "hardware/hardware/midi/midi_log.h"

#include "hardware/hardware/log/hardware_log.h"

namespace Hardware {

Os::Log::Context const& MidiLogContext()
{
    static Os::Log::Context context("Midi", HardwareLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace Hardware
