#pragma once

#include <cstdint>

// A bitmap font: every glyph side by side in one strip of `uHeight` rows of
// `wBytesPerLine` bytes, one bit a pixel from the most significant bit.
// Glyph c spans the bit columns pOffsets[c - wFirstChar] up to
// pOffsets[c - wFirstChar + 1]; the table holds one entry more than there
// are characters.
struct PegFont {
    std::uint8_t uType = 0;
    std::uint8_t uAscent = 0;
    std::uint8_t uDescent = 0;
    std::uint8_t uHeight = 0;
    std::uint16_t wBytesPerLine = 0;
    std::uint16_t wFirstChar = 0;
    std::uint16_t wLastChar = 0;
    std::uint16_t const* pOffsets = nullptr;
    std::uint8_t const* pData = nullptr;

    bool HasChar(unsigned int c) const { return c >= wFirstChar && c <= wLastChar; }
    // The character drawn for c: itself within the range, else the font's
    // "?", else -1 (nothing). Texts come from node names and messages, so the
    // offset table is never indexed outside its range.
    int DrawnChar(unsigned int c) const
    {
        if (HasChar(c))
            return static_cast<int>(c);
        return HasChar('?') ? '?' : -1;
    }
    // Width in pixels of a character as drawn (0 when nothing is drawn).
    int CharWidth(unsigned int c) const
    {
        int const drawn = DrawnChar(c);
        if (drawn < 0)
            return 0;
        unsigned int const index = static_cast<unsigned int>(drawn) - wFirstChar;
        return pOffsets[index + 1] - pOffsets[index];
    }
    // Width in pixels of up to `count` characters of a text ending at a zero
    // character; a negative count takes the whole text.
    int TextWidth(wchar_t const* text, int count = -1) const
    {
        int width = 0;
        for (int i = 0; text && text[i] && (count < 0 || i < count); ++i)
            width += CharWidth(static_cast<unsigned int>(text[i]) & 0xFFFF);
        return width;
    }
};
