#include "pellin/peg/PegMLTextButton.h"

#include "pellin/peg/PegScreen.h"

#include <algorithm>

PegMLTextButton::PegMLTextButton(int x, int y, wchar_t const* text, wchar_t separator, std::uint16_t id,
                                 std::uint16_t style, PegFont* font)
    : PegThing(PegRect(x, y, x, y), id, style), PegTextThing(text, font, true), m_separator(separator)
{
    Split();
    int width = 0;
    for (std::wstring const& line : m_lines)
        width = std::max(width, font ? font->TextWidth(line.c_str()) : 0);
    int const height = font ? font->uHeight * LineCount() : 0;
    Resize(PegRect(x, y, x + width + 1, y + height - 1));
}

PegMLTextButton::PegMLTextButton(PegRect const& rect, wchar_t const* text, wchar_t separator, std::uint16_t id,
                                 std::uint16_t style, PegFont* font)
    : PegThing(rect, id, style), PegTextThing(text, font, true), m_separator(separator)
{
    Split();
}

void PegMLTextButton::DataSet(wchar_t const* text)
{
    PegTextThing::DataSet(text);
    Split();
    Invalidate();
}

void PegMLTextButton::SetFont(PegFont* font)
{
    PegTextThing::SetFont(font);
    Invalidate();
}

void PegMLTextButton::Split()
{
    m_lines.clear();
    std::wstring const all = DataGet() ? DataGet() : L"";
    if (all.empty())
        return;
    std::size_t at = 0;
    for (std::size_t cut; (cut = all.find(m_separator, at)) != std::wstring::npos; at = cut + 1)
        m_lines.push_back(all.substr(at, cut - at));
    m_lines.push_back(all.substr(at));
}

void PegMLTextButton::Draw()
{
    std::uint8_t const background = GetColor(NormalColor);
    mpScreen->Rectangle(this, mReal, PegColor{background, background, PegColor::Fill}, 0);
    PegFont* font = GetFont();
    for (int i = 0; font && i < LineCount(); ++i)
        mpScreen->DrawText(this,
                           PegPoint{static_cast<std::int16_t>(mClient.wLeft + 1),
                                    static_cast<std::int16_t>(mClient.wTop + i * font->uHeight)},
                           Line(i).c_str(), PegColor{GetColor(NormalText), background, 0}, font);
    DrawChildren();
}
