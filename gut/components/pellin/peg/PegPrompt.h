#pragma once

#include "pellin/peg/PegTextThing.h"
#include "pellin/peg/PegThing.h"

// One line of text on its background.
class PegPrompt : public PegThing, public PegTextThing {
public:
    PegPrompt(PegRect const& rect, wchar_t const* text, std::uint16_t id = 0, std::uint16_t style = 0,
              PegFont* font = nullptr);
    // Sized to the text in the font: one pixel of margin on either side.
    PegPrompt(int x, int y, wchar_t const* text, std::uint16_t id, std::uint16_t style, PegFont* font);

    void Draw() override;
    // Draws the text again after the change.
    void DataSet(wchar_t const* text) override;
};
