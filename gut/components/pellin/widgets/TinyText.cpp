/*
 * Adapts the kit's prompt and text box: both add the copying style to whatever the caller passes,
 * and both swallow timers before the kit's handler sees them.
 */
#include "pellin/widgets/TinyText.h"

TinyText::TinyText(std::uint16_t id, std::int16_t x, std::int16_t y, wchar_t const* text, PegFont* font,
                   std::uint16_t style)
    : PegPrompt(x, y, text, id, static_cast<std::uint16_t>(style | CopiesText), font)
{
    SetFont(font);
}

TinyText::TinyText(std::uint16_t id, PegRect const& area, wchar_t const* text, PegFont* font, std::uint16_t style)
    : PegPrompt(area, text, id, static_cast<std::uint16_t>(style | CopiesText), font)
{
    SetFont(font);
}

SIGNED TinyText::Message(PegMessage const& msg)
{
    // Timers that a window hands down stop here.
    if (msg.wType == PegMessageType::Timer)
        return 0;
    return PegPrompt::Message(msg);
}

TinyTextBox::TinyTextBox(std::uint16_t id, PegRect const& area, std::int16_t, std::uint16_t style, PegFont* font)
    : PegTextBox(area, id, static_cast<std::uint16_t>(style | CopiesText), nullptr, font)
{
    SetColor(NormalColor, WHITE);
    SetFont(font);
    // Decided by the caller's style alone; the two status bits are removed after the base
    // constructor has run, so nothing it set there survives.
    if (!(style & Enabled))
        RemoveStatus(Selectable | AcceptsFocus);
}

SIGNED TinyTextBox::Message(PegMessage const& msg)
{
    if (msg.wType == PegMessageType::Timer)
        return 0;
    return PegTextBox::Message(msg);
}
