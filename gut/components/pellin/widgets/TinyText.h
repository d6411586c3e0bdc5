#pragma once

#include "pellin/peg/PegPrompt.h"
#include "pellin/peg/PegTextBox.h"

// A line of text that keeps a copy of its own. At a position it is sized
// to the text: 2 pixels wider and exactly as high.
class TinyText : public PegPrompt {
public:
    TinyText(std::uint16_t id, std::int16_t x, std::int16_t y, wchar_t const* text, PegFont* font, std::uint16_t style);
    TinyText(std::uint16_t id, PegRect const& area, wchar_t const* text, PegFont* font, std::uint16_t style);

    SIGNED Message(PegMessage const& msg) override;
};

// Text over several lines on white, added with Append. Without the kit's
// enabled style it takes no focus.
class TinyTextBox : public PegTextBox {
public:
    // `size` is kept for the callers' form; the kit's box wraps at its width.
    TinyTextBox(std::uint16_t id, PegRect const& area, std::int16_t size, std::uint16_t style, PegFont* font);

    SIGNED Message(PegMessage const& msg) override;
};
