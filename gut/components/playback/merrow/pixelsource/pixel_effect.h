#pragma once

#include <QRgb>

#include <cstdint>

namespace pb::PixelSource {

// One picture effect of a pixel source (a black or white key, a colour key or
// tiling), and the picture adjustment the engine applies before its effects.
class PixelEffect {
public:
    enum Mode : std::int32_t {
        None = 0,
        BlackKey = 1,
        WhiteKey = 2,
        ColourKey = 3,
        Tiling = 4
    };

    bool operator==(PixelEffect const& other) const;
    bool operator!=(PixelEffect const& other) const { return !(*this == other); }

    // Copies of the picture a tile control asks for: 1 to 10.
    static int getNumCopies(unsigned char value);
    int getNumHorizontalTiles() const;
    int getNumVerticalTiles() const;
    // Maps a pixel of the output to the pixel of the picture its tile shows.
    void tileXY(int width, int height, int& x, int& y) const;

    QRgb applyEffect(unsigned int colour) const;
    QRgb applyBlackOrWhite(unsigned int colour) const;
    QRgb applyTransparentColor(unsigned int colour) const;

    // One channel through a brightness and a contrast factor, 0 to 255.
    static int adjust(int value, float brightness, float contrast);
    // Brightness, contrast and gamma, each 0 to 255 with 128 for no change;
    // alpha stays. Looked up in a table of the setting, made by the formula
    // for all 256 channel values once a thread per change of setting.
    static QRgb applyPictureAdjust(unsigned int colour, unsigned char brightness, unsigned char contrast,
                                   unsigned char gamma);

    std::int32_t m_mode = None;
    std::uint8_t m_value1 = 0;
    std::uint8_t m_value2 = 0;
    std::uint8_t m_value3 = 0;
};

} // namespace pb::PixelSource
