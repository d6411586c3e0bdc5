/*
 * Edits the watchdog setting through a copy in m_autoReboot, which starts from the settings record
 * and follows the check box. "OK" runs ApplyChanges and closes the dialog, while "Cancel" closes
 * it and the copy is lost with it.
 */
#include "programs/rx5k/gui/RackNodeWatchdogDialog.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "pellin/fonts/PegFonts.h"
#include "pellin/widgets/TinyCheckBox.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "programs/rx5k/gui/ScreenSupport.h"
#include "programs/rx5k/settings/NodeSettings.h"

RackNodeWatchdogDialog::RackNodeWatchdogDialog() : TinyMainWindow(1, PegRect(30, 0, 129, 39), 2)
{
    // Without a settings record the box starts unchecked.
    m_autoReboot = Node::persistentData && Node::persistentData->watchdogOn;
    Add(new TinyText(2, PegRect(34, 2, 125, 9), L"Reset Watchdog", &arialb5, screens::TextLeft));
    Add(screens::CheckBox(CheckBoxId, 45, 14, m_autoReboot));
    Add(new TinyText(3, 65, 12, L"Auto reboot", &arial5, screens::TextLeft));
    Add(new TinyText(3, 69, 21, L"on crash", &arial5, screens::TextLeft));
    auto* toolbar = new TinyToolbar(5, PegRect(31, 32, 128, 39));
    Add(toolbar);
    toolbar->AddToEnd(screens::Button(OkId, L"OK"));
    toolbar->AddToEnd(screens::Button(CancelId, L"Cancel"));
}

SIGNED RackNodeWatchdogDialog::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case TinySignalType(CheckBoxId, PegCheckBox::SignalChecked):
        m_autoReboot = true;
        return 0;
    case TinySignalType(CheckBoxId, PegCheckBox::SignalUnchecked):
        m_autoReboot = false;
        return 0;
    case TinySignalType(OkId, TinyTextButton::SignalClicked):
        ApplyChanges();
        Destroy(this);
        return 0;
    case TinySignalType(CancelId, TinyTextButton::SignalClicked):
        Destroy(this);
        return 0;
    default:
        return TinyWindow::Message(msg);
    }
}

void RackNodeWatchdogDialog::ApplyChanges()
{
    // An unchanged choice costs neither an apply nor a save, and without a record there is nowhere
    // to store one.
    if (!Node::persistentData || Node::persistentData->watchdogOn == m_autoReboot)
        return;
    // The record must hold the new value before the two calls below, which are not given it.
    Node::persistentData->watchdogOn = m_autoReboot;
    ApplyNodeSettings();
    screens::SaveSettingsOrAlert();
}
