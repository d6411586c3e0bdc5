#pragma once

#include "pellin/peg/PegFont.h"
#include "pellin/peg/PegTypes.h"

#include <string>

// The text and font of a thing that shows text. With `copy` the text is
// kept as a copy of its own; otherwise the caller's text is used as it
// stands and must outlive the thing.
class PegTextThing {
public:
    PegTextThing(wchar_t const* text, PegFont* font, bool copy);
    virtual ~PegTextThing() = default;

    virtual void DataSet(wchar_t const* text);
    wchar_t const* DataGet() const { return m_copies ? m_copy.c_str() : m_text; }
    virtual void SetFont(PegFont* font) { m_font = font; }
    PegFont* GetFont() const { return m_font; }
    // Characters up to the end of the text.
    int TextLength() const;

private:
    bool m_copies;
    std::wstring m_copy;
    wchar_t const* m_text = nullptr;
    PegFont* m_font;
};

// The area of a text at (x, y) in the font: one pixel of margin on either
// side of its width and its height exactly; without a text 2 wide and no
// rows high (its bottom above its top).
PegRect PegTextArea(int x, int y, wchar_t const* text, PegFont const* font);
