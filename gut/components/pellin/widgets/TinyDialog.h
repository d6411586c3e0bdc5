#pragma once

#include "pellin/widgets/TinyWindow.h"

class TinyTextBox;

// The panel's message box over the middle 100 x 40 pixels: a title, the
// wrapped text and a toolbar of one or three buttons. Run modally it
// answers 1, 2 or 3 for the button chosen; left open, its first button
// closes it.
class TinyDialog : public TinyMainWindow {
public:
    static constexpr std::uint16_t TitleId = 3;
    static constexpr std::uint16_t ToolbarId = 4;
    static constexpr std::uint16_t FirstButtonId = 5;

    // With `button2` the dialog has three buttons, the third empty when
    // `button3` is absent; without it, one.
    TinyDialog(wchar_t const* text, wchar_t const* title, wchar_t const* button1, wchar_t const* button2,
               wchar_t const* button3);

    SIGNED Message(PegMessage const& msg) override;
};

// An information pop-up to which text is added, closed by its Close button.
class TinyTextWindow : public TinyMainWindow {
public:
    static constexpr std::uint16_t CloseId = 3;

    TinyTextWindow();
    // Clears `popup` when it points here.
    ~TinyTextWindow() override;

    SIGNED Message(PegMessage const& msg) override;
    // Adds the text after what the box holds and draws the box again.
    void Print(wchar_t const* text);

    TinyTextBox* textBox;

    // The window in use as the pop-up; its owner sets it.
    static TinyTextWindow* popup;
};
