#pragma once

#include <cmath>

// A three-component float vector.
struct floatvector {
    float x = 0;
    float y = 0;
    float z = 0;

    // The length; the squares are summed in extended precision, so that
    // they neither overflow nor lose the small components.
    float Mod() const
    {
        long double const lx = x, ly = y, lz = z;
        return static_cast<float>(std::sqrt(lx * lx + ly * ly + lz * lz));
    }
};
