#pragma once

#include "pellin/widgets/TinyWindow.h"

// Switches the node's automatic reboot after a crash (the hardware
// watchdog) on or off; the choice is kept until "OK".
class RackNodeWatchdogDialog : public TinyMainWindow {
public:
    static constexpr std::uint16_t CheckBoxId = 4;
    static constexpr std::uint16_t OkId = 6;
    static constexpr std::uint16_t CancelId = 7;

    RackNodeWatchdogDialog();

    SIGNED Message(PegMessage const& msg) override;
    // Stores and applies the choice when it differs from the setting.
    void ApplyChanges();

    bool m_autoReboot = false;
};
