#pragma once

#include "system/os/oslog.h"

namespace Hardware {

// "Hardware.Midi", Debug off: the MIDI ports and their parser.
Os::Log::Context const& MidiLogContext();

} // namespace Hardware
