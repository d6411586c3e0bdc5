#pragma once

#include "system/xtti/glue.h"

#include <cstdint>

namespace Hardware {

// The command formats of MIDI Show Control; stored under a fixed type code.
enum MscComFormat : std::uint32_t {
    MscComFormatGeneralLighting = 1,
    MscComFormatMovingLights = 2,
    MscComFormatColourChangers = 3,
    MscComFormatStrobes = 4,
    MscComFormatLasers = 5,
    MscComFormatChasers = 6,
    MscComFormat_MAX = 7,
};

} // namespace Hardware

XTTI_DECLARE(Hardware::MscComFormat);
