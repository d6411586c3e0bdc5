#include "hardware/hardware/timecode/timecode_types.h"

// Codes and names are shared by every stored show: never change them.
XTTI_ENUM(Hardware_TimecodeType, Hardware::TimecodeType, 850, "Hardware::TimecodeType", 0, 6, 0, L"None", L"LTC",
          L"VITC", L"MIDI", L"CD", L"Simulated", L"Invalid");
XTTI_ENUM(Hardware_TimecodeFormat, Hardware::TimecodeFormat, 849, "Hardware::TimecodeFormat", 0, 4, 0, L"SMPTE 30",
          L"NTSC 30", L"EBU 25", L"Film 24", L"Invalid");
XTTI_ENUM(Hardware_VideoFormat, Hardware::VideoFormat, 851, "Hardware::VideoFormat", 0, 2, 0, L"PAL", L"NTSC");

void Timecode_LinkControl() {}
