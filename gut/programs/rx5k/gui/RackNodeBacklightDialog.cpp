/*
 * Edits the backlight time-out on a working copy held in two members, a flag for permanent light
 * and a number of seconds. The constructor fills both from the running backlight handler, signals
 * from the edit field and the check box change them, and "OK" passes them to ApplyChanges before
 * the window goes. "Cancel" has nothing to undo, because the settings record is untouched until
 * then.
 */
#include "programs/rx5k/gui/RackNodeBacklightDialog.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "pellin/fonts/PegFonts.h"
#include "pellin/widgets/TinyCheckBox.h"
#include "pellin/widgets/TinyHandlers.h"
#include "pellin/widgets/TinyNumEdit.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "programs/rx5k/gui/ScreenSupport.h"
#include "programs/rx5k/settings/NodeSettings.h"

namespace {

// The handler's time-out in ticks; 0 keeps the light on.
unsigned int TimeoutTicks()
{
    TinyBacklightHandler const* const handler = TinyBacklightHandler::Get();
    return handler ? handler->timeoutTicks : 0;
}

} // namespace

RackNodeBacklightDialog::RackNodeBacklightDialog() : TinyMainWindow(1, PegRect(30, 0, 129, 39), 2)
{
    unsigned int const seconds = TimeoutTicks() / TinyBacklightHandler::TicksPerSecond;
    // A time-out of 0 opens as permanent: the field shows 0 while m_timeoutSecs already holds 300,
    // which appears when the box is unchecked.
    m_permanent = seconds == 0;
    m_timeoutSecs = m_permanent ? OfferedSeconds : seconds;
    Add(new TinyText(2, PegRect(34, 2, 125, 9), L"Backlight", &arialb5, screens::TextLeft));
    Add(new TinyText(3, 40, 11, L"Timeout:", &arial5, screens::TextLeft));
    m_timeoutEdit = new TinyNumEdit(TimeoutEditId, 79, 11, 3, m_permanent ? 0 : m_timeoutSecs, 0xFFFFFFFF, 0, false);
    Add(m_timeoutEdit);
    Add(new TinyText(5, 100, 11, L"secs", &arial5, screens::TextLeft));
    Add(new TinyText(6, 60, 21, L"Permanent", &arial5, screens::TextLeft));
    Add(screens::CheckBox(PermanentId, 40, 18, m_permanent));
    auto* toolbar = new TinyToolbar(8, PegRect(31, 32, 128, 39));
    Add(toolbar);
    toolbar->AddToEnd(screens::Button(OkId, L"OK"));
    toolbar->AddToEnd(screens::Button(CancelId, L"Cancel"));
}

SIGNED RackNodeBacklightDialog::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case TinySignalType(TimeoutEditId, TinyNumEdit::SignalDone):
        m_timeoutSecs = m_timeoutEdit->value;
        return 0;
    case TinySignalType(PermanentId, PegCheckBox::SignalChecked):
        m_permanent = true;
        m_timeoutEdit->SetValue(0, true);
        return 0;
    case TinySignalType(PermanentId, PegCheckBox::SignalUnchecked):
        m_permanent = false;
        m_timeoutEdit->SetValue(m_timeoutSecs, true);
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

void RackNodeBacklightDialog::ApplyChanges()
{
    unsigned int const ticks = TimeoutTicks();
    // A permanent choice matches 0 ticks whatever m_timeoutSecs holds, since that may still be the
    // offered 300. Otherwise the comparison is in whole seconds.
    bool const unchanged =
        m_permanent == (ticks == 0) && (m_permanent || m_timeoutSecs == ticks / TinyBacklightHandler::TicksPerSecond);
    if (unchanged || !Node::persistentData)
        return;
    // The record holds seconds, with 0 for permanent. It is written first because neither the
    // apply nor the save call is given the value.
    Node::persistentData->backlightTimeout = m_permanent ? 0 : m_timeoutSecs;
    ApplyNodeSettings();
    screens::SaveSettingsOrAlert();
}
