/*
 * Draws one fixed picture and, through TinyRedraw, already does so once while being constructed.
 */
#include "pellin/widgets/TinyLogo.h"

#include "pellin/peg/PegScreen.h"
#include "pellin/pictures/WidgetPictures.h"
#include "pellin/widgets/TinyCursorHelper.h"

TinyLogo::TinyLogo(std::uint16_t id, std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h, std::uint16_t)
    : PegThing(PegRect(x, y, x + w, y + h), id, 1)
{
    // During construction this reaches TinyLogo's own Draw, even when a derived class overrides
    // it.
    TinyRedraw(*this);
}

void TinyLogo::Draw()
{
    mpScreen->BeginDraw(this);
    mpScreen->Bitmap(this, PegPoint{mReal.wLeft, mReal.wTop}, &gbethernetswitchBitmap);
    mpScreen->EndDraw();
}
