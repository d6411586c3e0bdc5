#pragma once

#include "pellin/widgets/TinyWindow.h"

#include <cstdint>

class TinyNumEdit;

// Lies over every other screen while the panel is locked and holds the
// focus until the node's PIN is typed.
class RackNodeUnlockDialog : public TinyMainWindow {
public:
    static constexpr std::uint16_t PinEditId = 3;

    RackNodeUnlockDialog();

    SIGNED Message(PegMessage const& msg) override;

    // As many digits as the stored PIN needs, at least 4, so that any stored
    // PIN can be typed.
    static unsigned int PinDigits();

    TinyNumEdit* m_pinEdit = nullptr;

private:
    void CheckPin();
};
