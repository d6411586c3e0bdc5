#include "pellin/peg/PegTextBox.h"

#include "pellin/peg/PegScreen.h"

PegTextBox::PegTextBox(PegRect const& rect, std::uint16_t id, std::uint16_t style, wchar_t const* text, PegFont* font)
    : PegThing(rect, id, style), PegTextThing(nullptr, font, true), m_all(text ? text : L"")
{
    Wrap();
}

void PegTextBox::DataSet(wchar_t const* text)
{
    m_all = text ? text : L"";
    Wrap();
    Invalidate();
}

void PegTextBox::SetFont(PegFont* font)
{
    PegTextThing::SetFont(font);
    Wrap();
}

void PegTextBox::Append(wchar_t const* text)
{
    if (!text)
        return;
    m_all += text;
    Wrap();
    Invalidate();
}

void PegTextBox::Wrap()
{
    PegTextThing::DataSet(m_all.c_str());
    m_lines.clear();
    PegFont const* font = GetFont();
    int const room = mClient.Width() - 2;
    std::wstring line;
    auto width = [&](std::wstring const& text) { return font ? font->TextWidth(text.c_str()) : 0; };
    std::size_t at = 0;
    while (at <= m_all.size()) {
        std::size_t const end = m_all.find(L'\n', at);
        std::wstring const paragraph = m_all.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
        line.clear();
        std::size_t word = 0;
        while (word < paragraph.size()) {
            std::size_t const space = paragraph.find(L' ', word);
            std::wstring const next =
                paragraph.substr(word, space == std::wstring::npos ? std::wstring::npos : space - word);
            std::wstring const joined = line.empty() ? next : line + L" " + next;
            if (!line.empty() && width(joined) > room) {
                m_lines.push_back(line);
                line = next;
            } else {
                line = joined;
            }
            if (space == std::wstring::npos)
                break;
            word = space + 1;
        }
        m_lines.push_back(line);
        if (end == std::wstring::npos)
            break;
        at = end + 1;
    }
    if (m_all.empty())
        m_lines.clear();
}

void PegTextBox::Draw()
{
    std::uint8_t const background = GetColor(NormalColor);
    mpScreen->Rectangle(this, mReal, PegColor{background, background, PegColor::Fill}, 0);
    PegFont* font = GetFont();
    int const height = font ? font->uHeight : 0;
    for (int i = 0; font && i < LineCount(); ++i)
        mpScreen->DrawText(this,
                           PegPoint{static_cast<std::int16_t>(mClient.wLeft + 1),
                                    static_cast<std::int16_t>(mClient.wTop + i * height)},
                           Line(i).c_str(), PegColor{GetColor(NormalText), background, 0}, font);
    DrawChildren();
}
