#pragma once

#include <cstdint>

namespace pb::PixelSource {

// One transform channel of a pixel source (a rotation, scroll, offset or
// scale), as the engine reads it from the source fixture's parameters.
class PixelAxis {
public:
    bool operator==(PixelAxis const& other) const;
    bool operator!=(PixelAxis const& other) const { return !(*this == other); }

    // Anything to do: an amount, an offset or a scale other than 0.
    bool needsTransform() const;
    // False for an image turned edge-on (an angle of exactly 90 or 270 degrees either way).
    bool visible() const;

    // The static amount (degrees for a rotation) or, while running, a speed per minute.
    std::int32_t m_value = 0;
    bool m_running = false;
    // Where a running axis stands, advanced by the engine.
    double m_position = 0;
    // Percent of the image size.
    std::int32_t m_offset = 0;
    double m_scale = 0;
};

} // namespace pb::PixelSource
