#pragma once

#include "pellin/peg/PegTextThing.h"
#include "pellin/peg/PegThing.h"

// A box that is checked or not, with its text beside it.
class PegCheckBox : public PegThing, public PegTextThing {
public:
    // Style bit of the check state.
    static constexpr std::uint16_t Checked = 0x0004;
    static constexpr std::uint8_t SignalChecked = 9;
    static constexpr std::uint8_t SignalUnchecked = 10;
    static constexpr int BoxSize = 13;

    PegCheckBox(PegRect const& rect, wchar_t const* text, std::uint16_t id = 0, std::uint16_t style = 0,
                PegFont* font = nullptr);
    // The box and the text in the font beside it.
    PegCheckBox(int x, int y, wchar_t const* text, std::uint16_t id, std::uint16_t style, PegFont* font);

    void Draw() override;
    // A change of state is drawn and signalled to the parent, as the mask allows.
    virtual void SetSelected(int selected);
    virtual bool IsChecked() const { return Style() & Checked; }
};
