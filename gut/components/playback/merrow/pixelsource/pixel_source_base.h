#pragma once

#include <cstdint>
#include <vector>

class PlayParam;

namespace pb::PixelSource {

// A moving colour field that pixel-mapped fixtures sample.
class Base {
public:
    virtual ~Base() = default;

    // The ARGB colour at x percent of the picture's width and y percent of its height.
    virtual std::uint32_t GetValue(float x, float y) = 0;
    // The source fixture's parameters of this frame.
    virtual void Refresh(std::vector<PlayParam>& params) = 0;
    // Once a frame, before any fixture samples it.
    virtual void Refresh() {}
};

} // namespace pb::PixelSource
