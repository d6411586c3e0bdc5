#include "playback/merrow/pixelsource/pixel_axis.h"

#include <cstdlib>

namespace pb::PixelSource {

bool PixelAxis::operator==(PixelAxis const& other) const
{
    return m_value == other.m_value && m_running == other.m_running && m_position == other.m_position &&
           m_offset == other.m_offset && m_scale == other.m_scale;
}

bool PixelAxis::needsTransform() const
{
    // A NaN scale is not 0, so it asks for a transform as well.
    return m_value != 0 || m_offset != 0 || !(m_scale == 0.0);
}

bool PixelAxis::visible() const
{
    // A running axis's position beyond the range of an int names no edge-on angle.
    std::int64_t angle = m_value;
    if (m_running) {
        if (!(m_position > -2147483648.0 && m_position < 2147483648.0))
            return true;
        angle = static_cast<std::int32_t>(m_position);
    }
    std::int64_t const magnitude = std::llabs(angle);
    return magnitude != 90 && magnitude != 270;
}

} // namespace pb::PixelSource
