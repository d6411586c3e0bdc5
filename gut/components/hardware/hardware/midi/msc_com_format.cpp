#include "hardware/hardware/midi/msc_com_format.h"

#include "hardware/hardware/midi/midi_device.h"
#include "hardware/hardware/timecode/timecode_types.h"

// Code and names are shared by every stored show: never change them.
XTTI_ENUM(Hardware_MscComFormat, Hardware::MscComFormat, 975, "Hardware::MscComFormat", 1, 127, 1,
          L"01: General Lighting", L"02: Moving Lights", L"03: Colour Changers", L"04: Strobes", L"05: Lasers",
          L"06: Chasers", L"MscComFormat_MAX");

void Midi_LinkControl() {}

void Hardware_LinkControl()
{
    Timecode_LinkControl();
    Midi_LinkControl();
}
