#include "pellin/peg/PegCheckBox.h"

#include "pellin/peg/PegScreen.h"

#include <algorithm>

namespace {

PegRect BoxAndText(int x, int y, wchar_t const* text, PegFont const* font)
{
    int const textWidth = font && text && *text ? font->TextWidth(text) + 2 : 0;
    int const height = std::max(PegCheckBox::BoxSize, font && text && *text ? int(font->uHeight) : 0);
    return PegRect(x, y, x + PegCheckBox::BoxSize - 1 + textWidth, y + height - 1);
}

} // namespace

PegCheckBox::PegCheckBox(PegRect const& rect, wchar_t const* text, std::uint16_t id, std::uint16_t style, PegFont* font)
    : PegThing(rect, id, style), PegTextThing(text, font, style & CopiesText)
{}

PegCheckBox::PegCheckBox(int x, int y, wchar_t const* text, std::uint16_t id, std::uint16_t style, PegFont* font)
    : PegCheckBox(BoxAndText(x, y, text, font), text, id, style, font)
{}

void PegCheckBox::SetSelected(int selected)
{
    if ((selected != 0) == IsChecked())
        return;
    Style(static_cast<std::uint16_t>(selected ? Style() | Checked : Style() & ~Checked));
    Invalidate();
    CheckSendSignal(selected ? SignalChecked : SignalUnchecked);
}

void PegCheckBox::Draw()
{
    std::uint8_t const background = GetColor(NormalColor);
    std::uint8_t const ink = GetColor(NormalText);
    mpScreen->Rectangle(this, mReal, PegColor{background, background, PegColor::Fill}, 0);
    PegRect const box(mClient.wLeft, mClient.wTop, mClient.wLeft + BoxSize - 1, mClient.wTop + BoxSize - 1);
    mpScreen->Rectangle(this, box, PegColor{ink, background, PegColor::Fill}, 1);
    if (IsChecked()) {
        PegColor const mark{ink, ink, 0};
        mpScreen->Line(this, box.wLeft + 3, box.wTop + 6, box.wLeft + 5, box.wTop + 8, mark, 1);
        mpScreen->Line(this, box.wLeft + 5, box.wTop + 8, box.wLeft + 9, box.wTop + 3, mark, 1);
    }
    if (GetFont() && DataGet())
        mpScreen->DrawText(this, PegPoint{static_cast<std::int16_t>(box.wRight + 3), mClient.wTop}, DataGet(),
                           PegColor{ink, background, 0}, GetFont());
    DrawChildren();
}
