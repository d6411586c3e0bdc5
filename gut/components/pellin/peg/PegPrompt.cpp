#include "pellin/peg/PegPrompt.h"

#include "pellin/peg/PegScreen.h"

PegPrompt::PegPrompt(PegRect const& rect, wchar_t const* text, std::uint16_t id, std::uint16_t style, PegFont* font)
    : PegThing(rect, id, style), PegTextThing(text, font, style & CopiesText)
{}

PegPrompt::PegPrompt(int x, int y, wchar_t const* text, std::uint16_t id, std::uint16_t style, PegFont* font)
    : PegPrompt(PegTextArea(x, y, text, font), text, id, style, font)
{}

void PegPrompt::Draw()
{
    std::uint8_t const background = GetColor(NormalColor);
    mpScreen->Rectangle(this, mReal, PegColor{background, background, PegColor::Fill}, 0);
    mpScreen->DrawText(this, PegPoint{static_cast<std::int16_t>(mClient.wLeft + 1), mClient.wTop}, DataGet(),
                       PegColor{GetColor(NormalText), background, 0}, GetFont());
    DrawChildren();
}

void PegPrompt::DataSet(wchar_t const* text)
{
    PegTextThing::DataSet(text);
    Invalidate();
}
