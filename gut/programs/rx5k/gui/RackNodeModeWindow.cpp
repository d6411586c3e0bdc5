/*
 * Asks for confirmation before the hard reset that a mode change needs. The constructor picks the
 * heading from the current product type, and Message either resets the node or closes the window.
 */
#include "programs/rx5k/gui/RackNodeModeWindow.h"

#include "pellin/fonts/PegFonts.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "programs/rx5k/gui/ScreenSupport.h"
#include "programs/rx5k/settings/NodeSettings.h"

RackNodeModeWindow::RackNodeModeWindow() : TinyMainWindow(0, PegRect(0, 0, 159, 39), 1)
{
    // The heading names the mode to change to: the Art-Net product type offers Zub-Net, any other
    // offers Art-Net.
    bool const artNet = screens::PanelPlatform::Current().productType == screens::ArtNetProductType;
    Add(new TinyText(1, 0, 0, artNet ? L"Change to Zub-Net Mode" : L"Change to Art-Net Mode", &arialb5,
                     screens::TextLeft));
    Add(new TinyText(2, 6, 11, L"Changing modes requires a hard reset.", &arial5, screens::TextLeft));
    Add(new TinyText(3, 12, 20, L"Select reboot to continue.", &arial5, screens::TextLeft));
    auto* toolbar = new TinyToolbar(4, PegRect(31, 32, 128, 39));
    Add(toolbar);
    toolbar->AddToEnd(screens::Button(RebootId, L"Reboot"));
    toolbar->AddToEnd(screens::Button(CloseId, L"Close"));
}

SIGNED RackNodeModeWindow::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case TinySignalType(RebootId, TinyTextButton::SignalClicked):
        // No setting is written here; the reset is all that this button triggers.
        NodeHardReset();
        return 0;
    case TinySignalType(CloseId, TinyTextButton::SignalClicked):
        Destroy(this);
        return 0;
    default:
        return TinyWindow::Message(msg);
    }
}
