#pragma once

#include "pellin/peg/PegTextThing.h"
#include "pellin/peg/PegThing.h"

#include <string>
#include <vector>

// A button whose text runs over lines cut at a separator character.
class PegMLTextButton : public PegThing, public PegTextThing {
public:
    // Sized to the widest line and the number of lines in the font.
    PegMLTextButton(int x, int y, wchar_t const* text, wchar_t separator, std::uint16_t id, std::uint16_t style,
                    PegFont* font);
    PegMLTextButton(PegRect const& rect, wchar_t const* text, wchar_t separator, std::uint16_t id, std::uint16_t style,
                    PegFont* font);

    void Draw() override;
    void DataSet(wchar_t const* text) override;
    void SetFont(PegFont* font) override;
    int LineCount() const { return static_cast<int>(m_lines.size()); }
    std::wstring const& Line(int index) const { return m_lines[static_cast<std::size_t>(index)]; }

private:
    void Split();

    wchar_t m_separator;
    std::vector<std::wstring> m_lines;
};
