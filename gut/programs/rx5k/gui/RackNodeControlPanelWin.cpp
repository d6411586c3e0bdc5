/*
 * Builds the node's control panel and turns its button signals into actions on the node or into
 * further screens. The constructor reads the platform once, so that the title and the choice of
 * toolbar buttons agree. Lock and reset act directly on the node settings or the node itself,
 * while watchdog, backlight and mode open their own windows and leave the panel undestroyed.
 */
#include "programs/rx5k/gui/RackNodeControlPanelWin.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "pellin/fonts/PegFonts.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "programs/rx5k/gui/RackNodeBacklightDialog.h"
#include "programs/rx5k/gui/RackNodeMainWindow.h"
#include "programs/rx5k/gui/RackNodeModeWindow.h"
#include "programs/rx5k/gui/RackNodeWatchdogDialog.h"
#include "programs/rx5k/gui/ScreenSupport.h"
#include "programs/rx5k/settings/NodeSettings.h"
#include "system/application/gutapplication.h"
#include "system/os/osplatform.h"
#include "system/qorlib/software_id.h"
#include "system/qorlib/text.h"

namespace {

// The title's room, as the panel's line holds it.
constexpr unsigned int TitleRoom = 127;

// Takes a fixed area, unlike screens::Button, whose buttons go into a toolbar.
TinyTextButton* PanelButton(std::uint16_t id, PegRect const& area, wchar_t const* text)
{
    return new TinyTextButton(id, area, text, false, false, false, &arial5);
}

} // namespace

// Depends on its arguments alone. On an Rx5200 that is not the Art-Net product, revision "1" gives
// "Zub 4 ", the version and " HW rev 1"; any other revision text there reads " HW rev 2".
std::wstring RackNodeControlPanelWin::Title(screens::PanelPlatform const& platform, software_id const& version)
{
    qor::text_base<wchar_t> title(TitleRoom + 1, 0);
    title << (platform.productType == screens::ArtNetProductType ? L"Art-Net " : L"Zub 4 ") << version;
    if (platform.productType == Os::ProductRx5200)
        title << (platform.hardwareRevision == L"1" ? L" HW rev 1" : L" HW rev 2");
    std::wstring text = title.c_str();
    // The buffer is made one larger than TitleRoom, and this cut keeps the result within 127
    // characters whatever the version's text adds.
    if (text.size() > TitleRoom)
        text.resize(TitleRoom);
    return text;
}

RackNodeControlPanelWin::RackNodeControlPanelWin() : TinyMainWindow(0, PegRect(0, 0, 159, 39), 1)
{
    screens::PanelPlatform const platform = screens::PanelPlatform::Current();
    GutApplication const* const application = GutApplication::Get();
    // Without an application object the title shows a default-constructed version.
    std::wstring const title = Title(platform, application ? application->GetSoftwareVersion() : software_id());
    Add(new TinyText(1, PegRect(0, 0, 159, 7), title.c_str(), &arialb5, screens::TextLeft));
    Add(PanelButton(LockId, PegRect(20, 11, 78, 18), L"Lock"));
    Add(PanelButton(DefaultsId, PegRect(20, 20, 78, 27), L"Set to defaults"));
    Add(PanelButton(SoftResetId, PegRect(81, 11, 139, 18), L"Soft reset"));
    Add(PanelButton(HardResetId, PegRect(81, 20, 139, 27), L"Hard reset"));
    auto* toolbar = new TinyToolbar(ToolbarId, PegRect(0, 32, 159, 39));
    Add(toolbar);
    toolbar->AddToEnd(screens::Button(WatchdogId, L"Watchdog"));
    toolbar->AddToEnd(screens::Button(BacklightId, L"Backlight"));
    // Where this button is left out, the ModeId case in Message gets no click from the toolbar.
    if (platform.standAloneArtNet)
        toolbar->AddToEnd(screens::Button(ModeId, L"Mode"));
    toolbar->AddToEnd(screens::Button(CloseId, L"Close"));
}

SIGNED RackNodeControlPanelWin::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case TinySignalType(LockId, TinyTextButton::SignalClicked):
        // The focus is moved while the panel is still up, so the main window already has "Dmx"
        // selected when it is uncovered.
        if (RackNodeMainWindow* const main = RackNodeMainWindow::Get())
            main->ResetMenuFocus();
        Destroy(this);
        // From here on only the global settings are used and no member of this window, which has
        // already been handed to Destroy. Without settings the click just closes the panel.
        if (Node::persistentData) {
            Node::persistentData->isLocked = true;
            ApplyNodeSettings();
            screens::SaveSettingsOrAlert();
        }
        return 0;
    case TinySignalType(DefaultsId, TinyTextButton::SignalClicked):
        // Without settings there is nothing to reset, and nothing failed to save.
        if (!ResetNodeSettings() && Node::persistentData)
            screens::Alert(L"Settings not saved");
        Destroy(this);
        return 0;
    case TinySignalType(SoftResetId, TinyTextButton::SignalClicked):
        // The panel is closed before the soft reset starts; the hard reset below is called with
        // the panel still up.
        Destroy(this);
        NodeSoftReset();
        return 0;
    case TinySignalType(HardResetId, TinyTextButton::SignalClicked):
        NodeHardReset();
        return 0;
    case TinySignalType(WatchdogId, TinyTextButton::SignalClicked):
        screens::Open(new RackNodeWatchdogDialog);
        return 0;
    case TinySignalType(BacklightId, TinyTextButton::SignalClicked):
        screens::Open(new RackNodeBacklightDialog);
        return 0;
    case TinySignalType(ModeId, TinyTextButton::SignalClicked):
        screens::Open(new RackNodeModeWindow);
        return 0;
    case TinySignalType(CloseId, TinyTextButton::SignalClicked):
        Destroy(this);
        return 0;
    default:
        return TinyWindow::Message(msg);
    }
}
