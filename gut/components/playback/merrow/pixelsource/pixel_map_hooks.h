#pragma once

#include <cstdint>

namespace pb::PixelSource {

// The colour of a fixture mapped on a plot's pixel map: the map's engines,
// lowest layer first, laid over opaque black at the fixture's place (x and y
// percent of the picture). Opaque black when any lookup fails.
std::uint32_t MapComposite(std::uint32_t plot, std::uint32_t fixture);

} // namespace pb::PixelSource
