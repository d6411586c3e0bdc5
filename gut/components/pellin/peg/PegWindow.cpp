#include "pellin/peg/PegWindow.h"

#include "pellin/peg/PegScreen.h"

PegWindow::PegWindow(PegRect const& rect, std::uint16_t id, std::uint16_t style) : PegThing(rect, id, style)
{
    AddStatus(ViewportOwner);
}

void PegWindow::Draw()
{
    std::uint8_t const background = GetColor(NormalColor);
    mpScreen->Rectangle(this, mReal, PegColor{background, background, PegColor::Fill}, 0);
    DrawChildren();
}
