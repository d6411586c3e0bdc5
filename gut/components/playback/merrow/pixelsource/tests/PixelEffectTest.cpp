#include "playback/merrow/pixelsource/pixel_effect.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using pb::PixelSource::PixelEffect;

namespace {

PixelEffect Effect(std::int32_t mode, std::uint8_t v1, std::uint8_t v2, std::uint8_t v3)
{
    PixelEffect effect;
    effect.m_mode = mode;
    effect.m_value1 = v1;
    effect.m_value2 = v2;
    effect.m_value3 = v3;
    return effect;
}

} // namespace

TEST(PixelEffectTest, ChannelAdjustmentsAndCopyCounts)
{
    struct Adjust {
        int value;
        float brightness;
        float contrast;
        int result;
    };
    for (Adjust const a : {Adjust{200, 0, 1, 200}, Adjust{200, -0.5f, 1, 100}, Adjust{100, 0.5f, 1, 177},
                           Adjust{250, 0, 2, 255}, Adjust{10, 0, 2, 0}, Adjust{0, -1, 1, 128 - 128},
                           Adjust{128, 0, 1e30f, 128}, Adjust{129, 0, 1e30f, 255}, Adjust{127, 0, 1e30f, 0}})
        EXPECT_EQ(a.result, PixelEffect::adjust(a.value, a.brightness, a.contrast))
            << a.value << " " << a.brightness << " " << a.contrast;

    struct Copies {
        int value;
        int copies;
    };
    for (Copies const c : {Copies{0, 1}, Copies{24, 1}, Copies{25, 1}, Copies{49, 1}, Copies{50, 2}, Copies{74, 2},
                           Copies{75, 3}, Copies{249, 9}, Copies{250, 10}, Copies{255, 10}})
        EXPECT_EQ(c.copies, PixelEffect::getNumCopies(static_cast<unsigned char>(c.value))) << c.value;
    EXPECT_EQ(2, Effect(PixelEffect::Tiling, 50, 250, 0).getNumHorizontalTiles());
    EXPECT_EQ(10, Effect(PixelEffect::Tiling, 50, 250, 0).getNumVerticalTiles());
    EXPECT_EQ(1, Effect(PixelEffect::ColourKey, 50, 250, 0).getNumHorizontalTiles());
}

TEST(PixelEffectTest, TilingMapsAPixelIntoItsTileAndLeavesASmallPictureAlone)
{
    struct Case {
        std::int32_t mode;
        std::uint8_t across, down;
        int width, height, x, y;
        int tileX, tileY;
    };
    Case const cases[] = {
        {PixelEffect::Tiling, 50, 0, 100, 100, 70, 30, 40, 30},
        {PixelEffect::None, 50, 0, 100, 100, 70, 30, 70, 30},
        {PixelEffect::Tiling, 250, 75, 100, 90, 57, 89, 70, 87},
        // Five pixels wide, ten copies: no room for a tile.
        {PixelEffect::Tiling, 250, 0, 5, 100, 3, 40, 3, 40},
        {PixelEffect::Tiling, 0, 250, 100, 5, 3, 4, 3, 4},
        {PixelEffect::Tiling, 50, 50, 0, 0, 3, 4, 3, 4},
    };
    for (Case const& c : cases) {
        int x = c.x;
        int y = c.y;
        Effect(c.mode, c.across, c.down, 0).tileXY(c.width, c.height, x, y);
        EXPECT_EQ(c.tileX, x) << c.width << "x" << c.height << " at " << c.x;
        EXPECT_EQ(c.tileY, y) << c.width << "x" << c.height << " at " << c.y;
    }
}

TEST(PixelEffectTest, KeysMakeTheirColoursTransparent)
{
    // Black key at level 0, target alpha 0, softness 1: black goes, luma 2 and up stays.
    PixelEffect const black = Effect(PixelEffect::BlackKey, 0, 0, 1);
    EXPECT_EQ(qRgba(0, 0, 0, 0), black.applyEffect(qRgba(0, 0, 0, 255)));
    EXPECT_EQ(qRgba(2, 2, 2, 255), black.applyEffect(qRgba(2, 2, 2, 255)));
    // Luma 1 is at distance 1: alpha 255 × 1 + 0 × 0.
    EXPECT_EQ(qRgba(1, 1, 1, 255), black.applyEffect(qRgba(1, 1, 1, 255)));
    // A white key measures from 255 - level; halfway in its softness the alpha is halfway.
    PixelEffect const white = Effect(PixelEffect::WhiteKey, 0, 55, 10);
    EXPECT_EQ(qRgba(250, 250, 250, 155), white.applyEffect(qRgba(250, 250, 250, 255)));
    // All three bytes 0: nothing changes, in either key.
    EXPECT_EQ(qRgba(0, 0, 0, 255), Effect(PixelEffect::BlackKey, 0, 0, 0).applyEffect(qRgba(0, 0, 0, 255)));
    EXPECT_EQ(qRgba(255, 0, 0, 255), Effect(PixelEffect::ColourKey, 0, 0, 0).applyEffect(qRgba(255, 0, 0, 255)));

    // Pure red: hue 0, saturation 255. Keyed on it exactly, it vanishes.
    EXPECT_EQ(qRgba(255, 0, 0, 0), Effect(PixelEffect::ColourKey, 0, 255, 10).applyEffect(qRgba(255, 0, 0, 255)));
    // Hue 120 of 359 is 85 of 255 (green): at distance d = 5² × 2 / (2 × 5²) = 1 it stays.
    EXPECT_EQ(qRgba(0, 255, 0, 255), Effect(PixelEffect::ColourKey, 80, 250, 5).applyEffect(qRgba(0, 255, 0, 255)));
    // Below 1 the alpha becomes d × alpha: d = (3² + 4²) / (2 × 5²) = 0.5.
    EXPECT_EQ(qRgba(0, 255, 0, 100), Effect(PixelEffect::ColourKey, 82, 251, 5).applyEffect(qRgba(0, 255, 0, 200)));
    // Grey has no hue (taken as 0) and saturation 0: far from a saturated key.
    EXPECT_EQ(qRgba(90, 90, 90, 255), Effect(PixelEffect::ColourKey, 0, 0, 5).applyEffect(qRgba(90, 90, 90, 255)));
    // Modes without an effect leave the colour.
    for (std::int32_t mode : {0, 4, 5, -1})
        EXPECT_EQ(qRgba(0, 0, 0, 255), Effect(mode, 0, 0, 1).applyEffect(qRgba(0, 0, 0, 255)));
}

TEST(PixelEffectTest, PictureAdjustFollowsItsFormulaForEveryChannelValue)
{
    // No change at 128, bit for bit, whatever the colour.
    for (QRgb colour : {qRgba(1, 2, 3, 4), qRgba(255, 0, 128, 0), 0xFFFFFFFFu, 0u})
        EXPECT_EQ(colour, PixelEffect::applyPictureAdjust(colour, 128, 128, 128));
    // Gamma 255 alone: 1 to 253 rise, 0 and 255 stay, alpha stays; 254 rises
    // to 254.87, which the truncation takes back to 254.
    for (int v = 0; v < 256; ++v) {
        QRgb const out = PixelEffect::applyPictureAdjust(qRgba(v, v, v, 77), 128, 128, 255);
        EXPECT_EQ(77, qAlpha(out));
        if (v == 0 || v == 254 || v == 255)
            EXPECT_EQ(v, qRed(out));
        else
            EXPECT_GT(qRed(out), v) << v;
    }

    // A grid of settings against an independent computation of the formula.
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QProcess python;
    python.start("python3", {GUT_PIXEL_REFERENCE});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(0, python.exitCode());
    std::istringstream lines(python.readAllStandardOutput().toStdString());
    std::string line;
    int settings = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int b, c, g;
        fields >> b >> c >> g;
        for (int v = 0; v < 256; ++v) {
            int expected = -1;
            fields >> expected;
            // Each channel on its own, the others elsewhere on the scale.
            QRgb const out =
                PixelEffect::applyPictureAdjust(qRgba(v, 255 - v, v, 200), static_cast<unsigned char>(b),
                                                static_cast<unsigned char>(c), static_cast<unsigned char>(g));
            ASSERT_EQ(expected, qRed(out)) << "b " << b << " c " << c << " g " << g << " value " << v;
            ASSERT_EQ(expected, qBlue(out));
            ASSERT_EQ(200, qAlpha(out));
        }
        ++settings;
    }
    EXPECT_EQ(1000, settings);
}
