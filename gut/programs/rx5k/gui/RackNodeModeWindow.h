#pragma once

#include "pellin/widgets/TinyWindow.h"

// Offers the reboot that changes the node between its own Art-Net output
// and the show's mode; the product type is the platform's, so the reboot is
// the whole change.
class RackNodeModeWindow : public TinyMainWindow {
public:
    static constexpr std::uint16_t RebootId = 5;
    static constexpr std::uint16_t CloseId = 6;

    RackNodeModeWindow();

    SIGNED Message(PegMessage const& msg) override;
};
