/*
 * Works on single pixels in two ways: the keys change a colour's alpha, while tiling changes only
 * the coordinates a pixel is fetched from. The picture adjustment turns its three settings into
 * factors (SettingOf), runs every channel value through them (Channel) and keeps the results in a
 * table for each thread, so that a pixel costs three lookups. Apart from that table, nothing is
 * shared between calls.
 */
#include "playback/merrow/pixelsource/pixel_effect.h"

#include <QColor>

#include <array>
#include <cmath>

namespace pb::PixelSource {

namespace {

constexpr double QuarterPi = 0.7853981633974483;

// A real channel value truncated toward zero and held to 0..255; a value that
// is not a number gives 0.
int ClampedChannel(double value)
{
    if (!(value > 0))
        return 0;
    // Tested before the cast, because converting a double beyond the range of an int is undefined;
    // a steep contrast produces such values.
    if (value >= 255)
        return 255;
    return static_cast<int>(value);
}

// The factors and exponent of one setting, as the formula rounds them.
struct Setting {
    bool adjusts = false; // brightness or contrast other than 128
    float brightness = 0;
    float contrast = 1;
    bool gammaApplies = false;
    float exponent = 1;
};

Setting SettingOf(unsigned char brightness, unsigned char contrast, unsigned char gamma)
{
    Setting s;
    if (brightness != 128 || contrast != 128) {
        s.adjusts = true;
        // 128 has to be skipped, as the formula would give it about 0.002 and not 0. Brightness
        // 255 gives 0.5, and 0 counts as 1, about -0.496.
        if (brightness != 128)
            s.brightness = static_cast<float>((brightness ? brightness : 1) / double(255.0f) - double(0.5f));
        if (contrast != 128) {
            float const h = static_cast<float>((contrast ? contrast : 1) * 2 / double(255.0f) - double(1.0f));
            // The tangent runs from nearly 0 to about 1.6e16 at contrast 255, where values above
            // 128 go to 255, those below to 0, and 128 itself stays.
            s.contrast = static_cast<float>(std::tan((double(h) + double(1.0f)) * QuarterPi));
        }
    }
    if (gamma != 128) {
        s.gammaApplies = true;
        float const value = gamma <= 128
                                ? static_cast<float>((gamma ? gamma : 1) * double(0.97f) / 128 + double(0.03f))
                                : static_cast<float>((gamma - 128) * double(6.99f) / double(127.0f) + double(1.0f));
        // Gamma 64 gives 0.515 and an exponent near 1.94, which darkens; 255 gives 7.99 and an
        // exponent near 0.125, which brightens.
        s.exponent = static_cast<float>(1 / double(value));
    }
    return s;
}

int Channel(int value, Setting const& s)
{
    if (s.adjusts)
        value = PixelEffect::adjust(value, s.brightness, s.contrast);
    // Comes after adjust, whose result is already held to 0..255, so the base of the power stays
    // within 0..1.
    if (s.gammaApplies)
        value = ClampedChannel(double(255.0f) * std::pow(value / double(255.0f), double(s.exponent)));
    return value;
}

} // namespace

bool PixelEffect::operator==(PixelEffect const& other) const
{
    return m_mode == other.m_mode && m_value1 == other.m_value1 && m_value2 == other.m_value2 &&
           m_value3 == other.m_value3;
}

int PixelEffect::getNumCopies(unsigned char value)
{
    // Values up to 49 give one copy, 50 gives 2 and 255 gives 10; the result is never 0, so tileXY
    // can divide by it.
    return value < 25 ? 1 : value / 25;
}

int PixelEffect::getNumHorizontalTiles() const
{
    return m_mode == Tiling ? getNumCopies(m_value1) : 1;
}

int PixelEffect::getNumVerticalTiles() const
{
    return m_mode == Tiling ? getNumCopies(m_value2) : 1;
}

void PixelEffect::tileXY(int width, int height, int& x, int& y) const
{
    if (m_mode != Tiling)
        return;
    std::uint32_t const across = static_cast<std::uint32_t>(getNumHorizontalTiles());
    std::uint32_t const down = static_cast<std::uint32_t>(getNumVerticalTiles());
    std::uint32_t const tileWidth = static_cast<std::uint32_t>(width) / across;
    std::uint32_t const tileHeight = static_cast<std::uint32_t>(height) / down;
    // A picture smaller than its copy counts has no room for a tile: untiled.
    if (width <= 0 || height <= 0 || tileWidth == 0 || tileHeight == 0)
        return;
    // With width 100 and two copies a tile is 50 wide, so x = 60 becomes 2 * (60 % 50) = 20. The
    // result stays below width for any x.
    x = static_cast<int>(across * (static_cast<std::uint32_t>(x) % tileWidth));
    y = static_cast<int>(down * (static_cast<std::uint32_t>(y) % tileHeight));
}

QRgb PixelEffect::applyEffect(unsigned int colour) const
{
    switch (m_mode) {
    case BlackKey:
    case WhiteKey:
        return applyBlackOrWhite(colour);
    case ColourKey:
        return applyTransparentColor(colour);
    // Tiling ends here too: it acts through tileXY, before the colour is fetched.
    default:
        return colour;
    }
}

QRgb PixelEffect::applyBlackOrWhite(unsigned int colour) const
{
    // Three zeros mean that the key is off, not a key on pure black or white.
    if (m_value1 == 0 && m_value2 == 0 && m_value3 == 0)
        return colour;
    int const key = m_mode == BlackKey ? m_value1 : 255 - m_value1;
    int const softness = m_value3 ? m_value3 : 1;
    double const luma = 0.21 * qRed(colour) + 0.72 * qGreen(colour) + 0.07 * qBlue(colour);
    double const d = std::fabs(key - luma) / softness;
    if (d > 1)
        return colour;
    // Alpha runs from m_value2 at the key to the pixel's own at the edge of the softness. Black
    // key 0, softness 40 and m_value2 100 turn an opaque grey of 20 into d = 0.5 and alpha 177.
    int const alpha = static_cast<int>(qAlpha(colour) * d + (1 - d) * m_value2);
    return qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha);
}

QRgb PixelEffect::applyTransparentColor(unsigned int colour) const
{
    if (m_value1 == 0 && m_value2 == 0 && m_value3 == 0)
        return colour;
    QColor const qcolour(colour);
    // QColor gives greys a hue of -1, which counts as 0 here; the others are scaled from 0..359 to
    // 0..255.
    int const hue = qcolour.hue() < 0 ? 0 : qcolour.hue() * 255 / 359;
    int const saturation = qcolour.saturation();
    int const keySaturation = m_value2 ? m_value2 : 255;
    double const tolerance = m_value3 ? m_value3 : 1;
    double const dh = hue - m_value1;
    double const ds = saturation - keySaturation;
    double const d = (dh * dh + ds * ds) / (2 * tolerance * tolerance);
    // Inside the limit alpha falls with d: tolerance 10, equal saturation and a hue 10 away give d
    // = 100 / 200 = 0.5, half the alpha.
    if (!(d < 1))
        return colour;
    return qRgba(qRed(colour), qGreen(colour), qBlue(colour), static_cast<int>(d * qAlpha(colour)));
}

int PixelEffect::adjust(int value, float brightness, float contrast)
{
    // A negative factor scales toward 0, a positive one closes part of the gap to 255: 100 at 0.5
    // becomes trunc(177.5) = 177.
    double const t = brightness < 0 ? std::trunc(value * (double(brightness) + 1))
                                    : std::trunc(value + double(brightness) * (255 - value));
    return ClampedChannel(std::trunc(double(contrast) * (t - 128) + 128));
}

QRgb PixelEffect::applyPictureAdjust(unsigned int colour, unsigned char brightness, unsigned char contrast,
                                     unsigned char gamma)
{
    if (brightness == 128 && contrast == 128 && gamma == 128)
        return colour;
    // The engine applies one setting to every pixel of a frame: the table of
    // the last setting serves them all, made again only when it changes.
    struct Table {
        // Marks the table as not yet made: this is the key of 128 for all three, which returns
        // above and so never reaches the lookup.
        std::uint32_t key = 0x808080;
        std::array<std::uint8_t, 256> out{};
    };
    // Initial-exec: the library is linked, never loaded late, so the table is
    // reached without a call to the dynamic linker for every pixel.
    __attribute__((tls_model("initial-exec"))) thread_local Table table;
    std::uint32_t const key = std::uint32_t(brightness) << 16 | std::uint32_t(contrast) << 8 | gamma;
    if (key != table.key) {
        Setting const s = SettingOf(brightness, contrast, gamma);
        for (int v = 0; v < 256; ++v)
            table.out[std::size_t(v)] = static_cast<std::uint8_t>(Channel(v, s));
        table.key = key;
    }
    return qRgba(table.out[qRed(colour)], table.out[qGreen(colour)], table.out[qBlue(colour)], qAlpha(colour));
}

} // namespace pb::PixelSource
