#pragma once

#include "pellin/peg/PegThing.h"

// The logo picture, drawn at the left-top corner of its area.
class TinyLogo : public PegThing {
public:
    // The last argument is not used.
    TinyLogo(std::uint16_t id, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h, std::uint16_t);

    void Draw() override;
};
