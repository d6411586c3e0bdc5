/*
 * Builds two windows over the same screen area from title, text box and button children, and
 * answers the clicks on their buttons. A click reaches Message as a signal type computed from the
 * child's id, so the ids given at construction must match the cases there. The dialog answers with
 * the number of the button or destroys itself, while the text window closes on its one button and
 * takes more text through Print.
 */
#include "pellin/widgets/TinyDialog.h"

#include "pellin/fonts/PegFonts.h"
#include "pellin/widgets/TinyCursorHelper.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"

namespace {

PegRect const WindowArea(30, 0, 129, 39);
constexpr std::uint16_t WindowStyle = 2;
constexpr std::uint16_t TitleStyle = 0x4041;
constexpr std::uint16_t TextStyle = 0x0601;
constexpr std::int16_t TextSize = 5;

TinyTextButton* PlainButton(std::uint16_t id, wchar_t const* text)
{
    return new TinyTextButton(id, 0, 0, text, false, false, false, &arial5);
}

} // namespace

TinyDialog::TinyDialog(wchar_t const* text, wchar_t const* title, wchar_t const* button1, wchar_t const* button2,
                       wchar_t const* button3)
    : TinyMainWindow(1, WindowArea, WindowStyle)
{
    Add(new TinyText(TitleId, PegRect(34, 2, 125, 9), title, &arialb5, TitleStyle));
    auto* box = new TinyTextBox(0, PegRect(34, 10, 125, 31), TextSize, TextStyle, &arial5);
    box->Append(text);
    Add(box);
    auto* toolbar = new TinyToolbar(ToolbarId, PegRect(34, 32, 125, 39));
    toolbar->AddToEnd(PlainButton(FirstButtonId, button1));
    // `button2` alone decides between one button and three; a `button3` passed without it is
    // ignored. The ids run 5, 6 and 7, as Message expects.
    if (button2) {
        toolbar->AddToEnd(PlainButton(FirstButtonId + 1, button2));
        toolbar->AddToEnd(PlainButton(FirstButtonId + 2, button3));
    }
    Add(toolbar);
}

SIGNED TinyDialog::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case TinySignalType(FirstButtonId, TinyTextButton::SignalClicked):
        // A modal dialog only reports the choice and does not destroy itself; one left open has no
        // one waiting for the answer and goes away here.
        if (StatusBits() & Modal)
            return 1;
        Destroy(this);
        return 0;
    case TinySignalType(FirstButtonId + 1, TinyTextButton::SignalClicked):
        return 2;
    case TinySignalType(FirstButtonId + 2, TinyTextButton::SignalClicked):
        return 3;
    default:
        return TinyWindow::Message(msg);
    }
}

TinyTextWindow* TinyTextWindow::popup = nullptr;

TinyTextWindow::TinyTextWindow() : TinyMainWindow(1, WindowArea, WindowStyle)
{
    Add(new TinyText(0, PegRect(34, 2, 90, 9), L"Info", &arialb5, TitleStyle));
    textBox = new TinyTextBox(0, PegRect(34, 10, 125, 39), TextSize, TextStyle, &arial5);
    Add(textBox);
    Add(new TinyTextButton(CloseId, PegRect(92, 2, 125, 9), L"Close", false, false, false, &arial5));
}

TinyTextWindow::~TinyTextWindow()
{
    // Another window may have been made the pop-up in the meantime, and its pointer must survive
    // the end of this one.
    if (popup == this)
        popup = nullptr;
}

SIGNED TinyTextWindow::Message(PegMessage const& msg)
{
    if (msg.wType == TinySignalType(CloseId, TinyTextButton::SignalClicked)) {
        Destroy(this);
        return 0;
    }
    return TinyWindow::Message(msg);
}

void TinyTextWindow::Print(wchar_t const* text)
{
    textBox->Append(text);
    // Only the text box is drawn again, not the whole window.
    TinyRedraw(*textBox);
}
