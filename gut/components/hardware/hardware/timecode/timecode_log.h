#pragma once

#include "hardware/hardware/log/hardware_log.h"

namespace Hardware {

// "Hardware.Timecode", all severities on: the timecode sources log below it.
Os::Log::Context const& TimecodeLogContext();
// "Hardware.Timecode.Cd", Debug off: the CD timecode source.
Os::Log::Context const& CdTimecodeLogContext();
// "Hardware.Timecode.Ltc", Debug off: the LTC timecode source.
Os::Log::Context const& LtcTimecodeLogContext();

} // namespace Hardware
