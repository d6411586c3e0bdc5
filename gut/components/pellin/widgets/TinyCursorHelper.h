#pragma once

#include <cstdint>

class PegThing;

// Invalidates the thing's client area and draws the thing in a pass of its own.
void TinyRedraw(PegThing& thing);

// The focus indicator of a focusable control: shown while the control has
// the focus and the flash is in its on phase.
class TinyCursorHelper {
public:
    explicit TinyCursorHelper(PegThing& owner) : owner(owner) {}

    // A change switches the flash phase with it and draws the owner again.
    void SetActive(bool active);
    void RedrawOwner();
    bool IsShown() const { return active && flashOn; }

    PegThing& owner;
    bool active = false;
    bool flashOn = true;
};

// The grey levels of a control's text and background: dimmed when disabled,
// inverted by the focus indicator, and swapped again while the control is
// held (a toggle that is on, an editor that edits).
struct TinyShades {
    std::uint8_t text;
    std::uint8_t background;
};
TinyShades TinyStateShades(bool disabled, bool held, bool shown);
