#pragma once

#include "pellin/peg/PegMLTextButton.h"
#include "pellin/widgets/TinyCursorHelper.h"

#include <memory>

// A button that clicks on the release of select: plainly (signal 8) or as a
// toggle (signal 9 when it latches on, 10 when it goes off). Its colours
// show whether it is disabled, latched and focused; only the text up to the
// first '\n' is drawn.
class TinyTextButton : public PegMLTextButton {
public:
    static constexpr std::uint8_t SignalClicked = 8;
    static constexpr std::uint8_t SignalOn = 9;
    static constexpr std::uint8_t SignalOff = 10;

    // Sized to the text like a TinyText.
    TinyTextButton(std::uint16_t id, std::int16_t x, std::int16_t y, wchar_t const* text, bool toggle, bool disabled,
                   bool on, PegFont* font);
    TinyTextButton(std::uint16_t id, PegRect const& area, wchar_t const* text, bool toggle, bool disabled, bool on,
                   PegFont* font);

    SIGNED Message(PegMessage const& msg) override;
    void Draw() override;
    // Text into slot 1 and background into slot 0, from the state.
    void SetupColors();

    std::unique_ptr<TinyCursorHelper> cursor;
    bool disabled;
    bool toggle;
    bool on;
};
