#include "hardware/midi/midi_log.h"

#include "hardware/timecode/timecode_log.h"

namespace Hardware {

Os::Log::Context const& MidiLogContext()
{
    static Os::Log::Context context("Midi", HardwareLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace Hardware
