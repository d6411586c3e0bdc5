#pragma once

#include "system/xtti/glue.h"

#include <cstdint>

namespace Hardware {

// The kind of a timecode source. Stored in shows under its fixed type code.
enum TimecodeType : std::uint32_t {
    TimecodeTypeNone = 0,
    TimecodeTypeLtc = 1,
    TimecodeTypeVitc = 2,
    TimecodeTypeMidi = 3,
    TimecodeTypeCd = 4,
    TimecodeTypeSimulated = 5,
    TimecodeTypeInvalid = 6,
};

// A timecode format. "NTSC 30" counts exactly as "SMPTE 30": there is no
// drop-frame or 29.97 arithmetic.
enum TimecodeFormat : std::uint32_t {
    TimecodeFormatSmpte30 = 0,
    TimecodeFormatNtsc30 = 1,
    TimecodeFormatEbu25 = 2,
    TimecodeFormatFilm24 = 3,
    TimecodeFormatInvalid = 4,
};

enum VideoFormat : std::uint32_t {
    VideoFormatPal = 0,
    VideoFormatNtsc = 1,
};

} // namespace Hardware

XTTI_DECLARE(Hardware::TimecodeType);
XTTI_DECLARE(Hardware::TimecodeFormat);
XTTI_DECLARE(Hardware::VideoFormat);

// Empty: calling it keeps the unit that registers the enumerations linked.
void Timecode_LinkControl();
