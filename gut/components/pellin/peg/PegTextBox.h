#pragma once

#include "pellin/peg/PegTextThing.h"
#include "pellin/peg/PegThing.h"

#include <string>
#include <vector>

// Text over several lines: broken at each '\n' and, between words, where a
// line would pass the box's right edge.
class PegTextBox : public PegThing, public PegTextThing {
public:
    PegTextBox(PegRect const& rect, std::uint16_t id = 0, std::uint16_t style = 0, wchar_t const* text = nullptr,
               PegFont* font = nullptr);

    void Draw() override;
    void DataSet(wchar_t const* text) override;
    void SetFont(PegFont* font) override;
    // Adds the text at the end.
    void Append(wchar_t const* text);
    int LineCount() const { return static_cast<int>(m_lines.size()); }
    std::wstring const& Line(int index) const { return m_lines[static_cast<std::size_t>(index)]; }

private:
    void Wrap();

    std::wstring m_all;
    std::vector<std::wstring> m_lines;
};
