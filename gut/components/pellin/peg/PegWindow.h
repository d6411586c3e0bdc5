#pragma once

#include "pellin/peg/PegThing.h"

// The extent of a window's client children.
struct PegScrollInfo {
    std::int16_t wMin = 0;
    std::int16_t wMax = 0;
};

// A window: a thing that keeps viewports for itself and its children and
// paints its background in its normal colour.
class PegWindow : public PegThing {
public:
    explicit PegWindow(PegRect const& rect, std::uint16_t style = 0);

    void Draw() override;
    // Moves and resizes the window and its children with it.
    void Resize(PegRect const& rect);
    // The smallest top and the largest bottom edge of the client children.
    void GetVScrollInfo(PegScrollInfo* info) const;
    // Moves every client child by (dx, dy), redrawing the window when `draw`.
    void MoveClientObjects(std::int16_t dx, std::int16_t dy, bool draw);
    // Runs a loop of its own over the message queue until a message handled
    // inside the window's tree answers something other than 0, and returns
    // that. An exit
    // message ends it with 0 and stays queued for the loop outside.
    SIGNED Execute();
};
