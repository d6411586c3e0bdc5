#pragma once

#include "pellin/widgets/TinyWindow.h"

#include <string>

struct software_id;

namespace screens {
struct PanelPlatform;
}

// The control panel: the lock, the resets, the watchdog and backlight
// dialogs and, where the hardware can run Art-Net on its own, the mode
// screen.
class RackNodeControlPanelWin : public TinyMainWindow {
public:
    static constexpr std::uint16_t LockId = 2;
    static constexpr std::uint16_t DefaultsId = 3;
    static constexpr std::uint16_t SoftResetId = 4;
    static constexpr std::uint16_t HardResetId = 5;
    static constexpr std::uint16_t ToolbarId = 7;
    static constexpr std::uint16_t WatchdogId = 9;
    static constexpr std::uint16_t BacklightId = 10;
    static constexpr std::uint16_t ModeId = 11;
    static constexpr std::uint16_t CloseId = 12;

    RackNodeControlPanelWin();

    SIGNED Message(PegMessage const& msg) override;

    // "Zub 4 " or "Art-Net " and the version; the hardware revision on the
    // rack node.
    static std::wstring Title(screens::PanelPlatform const& platform, software_id const& version);
};
