/*
 * Holds a text as its own copy or as the caller's pointer, as chosen at construction, and measures
 * the area a text takes in a font.
 */
#include "pellin/peg/PegTextThing.h"

#include <cwchar>

PegTextThing::PegTextThing(wchar_t const* text, PegFont* font, bool copy) : m_copies(copy), m_font(font)
{
    DataSet(text);
}

void PegTextThing::DataSet(wchar_t const* text)
{
    if (m_copies)
        m_copy = text ? text : L"";
    else
        m_text = text;
}

int PegTextThing::TextLength() const
{
    wchar_t const* text = DataGet();
    return text ? static_cast<int>(std::wcslen(text)) : 0;
}

PegRect PegTextArea(int x, int y, wchar_t const* text, PegFont const* font)
{
    int const width = font ? font->TextWidth(text) : 0;
    int const height = font && text ? font->uHeight : 0;
    // The edges are inclusive: a text 20 wide at x = 2 ends at 23, which makes 22 columns.
    return PegRect(x, y, x + width + 1, y + height - 1);
}
