#pragma once

#include "pellin/peg/PegThing.h"

// A window: a thing that keeps viewports for itself and its children and
// paints its background in its normal colour.
class PegWindow : public PegThing {
public:
    explicit PegWindow(PegRect const& rect, std::uint16_t id = 0, std::uint16_t style = 0);

    void Draw() override;
};
