/*
 * Checks the colour an engine returns for a position in its output, through transform, scrolling,
 * tiling and colour adjustment, and the static helpers for compositing and channel values. The
 * sampling tests use a picture whose pixels encode their own coordinates, so an expected colour
 * names the place it came from: 0xFF323200 is x 50, y 50. Axes and effects are written straight
 * into the engine and the transform is rebuilt before sampling. A rebuild also moves running axes
 * on by one frame, so the number of rebuilds matters.
 */
#include "playback/merrow/pixelsource/pixel_source_engine.h"

#include "playback/merrow/pixelsource/pixel_source_manager.h"
#include "playback/merrow/pixelsource/tests/PixelSources.h"

#include "playback/merrow/refresh_period.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

using pb::PixelSource::Engine;
using pb::PixelSource::PixelEffect;

namespace {

// Pixel (x, y) of the 100 x 100 picture is red x, green y.
QImage ColourRamp()
{
    // Both coordinates stay below 100 and fit a colour byte, and qRgb gives full alpha. Pixel (0,
    // 0) is thus 0xFF000000 and can be told from the 0 returned outside the picture.
    QImage picture(100, 100, QImage::Format_ARGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            picture.setPixel(x, y, qRgb(x, y, 0));
    return picture;
}

class PixelSourceSamplingTest : public ::testing::Test {
protected:
    PixelSourceSamplingTest()
    {
        // The period is a global that one test changes, so it is set here and put back in the
        // destructor.
        g_refreshPeriodms = 40;
        m_engine.ShowMedia(pstest::PictureMedia(ColourRamp()));
        std::vector<PlayParam> full{pstest::Param(1, pstest::PercentTotal(100))};
        m_engine.Refresh(full);
    }
    ~PixelSourceSamplingTest() override { g_refreshPeriodms = 40; }

    // The axes as given, the transform rebuilt.
    void Axes(std::array<pb::PixelSource::PixelAxis, Engine::AxisCount> axes)
    {
        // Positions are replaced along with the settings, so a call starts from phase 0 and leaves
        // a running axis one frame on.
        m_engine.m_axes = axes;
        m_engine.onNewTransform();
    }
    // The value is an angle on the rotation axes and a percentage on the scroll axes, or a rate
    // per minute when running. The scale of the first two axes sets the picture's size.
    static pb::PixelSource::PixelAxis Axis(std::int32_t value, double scale = 1, bool running = false)
    {
        pb::PixelSource::PixelAxis axis;
        axis.m_value = value;
        axis.m_scale = scale;
        axis.m_running = running;
        return axis;
    }

    pstest::Units m_units;
    merrowtest::ScopedBoss m_boss;
    // As the last member, the engine is built after the units and the boss and destroyed before
    // them.
    Engine m_engine{21};
};

TEST_F(PixelSourceSamplingTest, TheTransformTurnsScalesAndScrolls)
{
    m_engine.onNewTransform();
    EXPECT_EQ(0xFF323200u, m_engine.GetValue(50, 50)) << "no axis: the identity samples the centre";
    EXPECT_EQ(0xFF0A1400u, m_engine.GetValue(10, 20));

    struct Case {
        char const* what;
        std::array<pb::PixelSource::PixelAxis, Engine::AxisCount> axes;
        float x, y;
        std::uint32_t colour;
    };
    using A = pb::PixelSource::PixelAxis;
    // The cases work back from the output to the picture. Half the size at 25 gives 50 + (25 - 50)
    // / 0.5 = 0, the opaque black corner. Double the size at 30 gives 50 + (30 - 50) / 2 = 40, or
    // 0x28. A scroll of 250 at x 75 gives -175, which wraps to 25, or 0x19. An edge-on picture
    // shows no area, so even its centre returns 0.
    for (Case const& c : {
             // No scale functions: both scales 0.00005, so nearly all falls outside.
             Case{"turned, unscaled", {Axis(10, 0), Axis(0, 0), A{}, A{}, A{}}, 10, 10, 0},
             Case{"turned, unscaled, at the centre", {Axis(10, 0), Axis(0, 0), A{}, A{}, A{}}, 50, 50, 0xFF323200u},
             Case{"half the size", {Axis(0, 0.5), Axis(0, 0.5), A{}, A{}, A{}}, 25, 25, 0xFF000000u},
             Case{"double the size", {Axis(0, 2), Axis(0, 2), A{}, A{}, A{}}, 30, 30, 0xFF282800u},
             Case{"a half turn about Z", {Axis(0), Axis(0), Axis(180), A{}, A{}}, 20, 30, 0xFF504600u},
             Case{"edge-on about X", {Axis(90), Axis(0), A{}, A{}, A{}}, 50, 50, 0},
             Case{"edge-on about X, the other way", {Axis(-270), Axis(0), A{}, A{}, A{}}, 50, 50, 0},
             Case{"edge-on about Y", {Axis(0), Axis(270), A{}, A{}, A{}}, 40, 40, 0},
             // Scroll 50: each position samples half a width to its left, wrapping.
             Case{"scrolled half a width", {Axis(0), Axis(0), A{}, Axis(50, 0), A{}}, 75, 10, 0xFF190A00u},
             Case{"scrolled, wrapping", {Axis(0), Axis(0), A{}, Axis(50, 0), A{}}, 25, 10, 0xFF4B0A00u},
             Case{"scrolled down", {Axis(0), Axis(0), A{}, A{}, Axis(-25, 0)}, 10, 90, 0xFF0A0F00u},
             // More than a whole picture still samples inside it.
             Case{"scrolled two and a half widths", {Axis(0), Axis(0), A{}, Axis(250, 0), A{}}, 75, 10, 0xFF190A00u},
         }) {
        Axes(c.axes);
        EXPECT_EQ(c.colour, m_engine.GetValue(c.x, c.y)) << c.what;
    }
}

TEST_F(PixelSourceSamplingTest, EverySampleMapsAsTheTransformDoes)
{
    using A = pb::PixelSource::PixelAxis;
    QImage const ramp = ColourRamp();
    for (auto const& axes : std::vector<std::array<A, Engine::AxisCount>>{
             {Axis(0), Axis(0), A{}, A{}, A{}},
             {Axis(0, 1.5), Axis(0, 0.75), A{}, A{}, A{}},
             {Axis(0), Axis(0), Axis(33), A{}, A{}},
             {Axis(0, 1.3), Axis(0, 1.3), Axis(-71), A{}, A{}},
             {Axis(40), Axis(0), A{}, A{}, A{}},
             {Axis(10), Axis(-60, 2), Axis(15), A{}, A{}},
         }) {
        Axes(axes);
        // Steps of 3 from 0 end at 99, which makes 34 by 34 positions for each set of axes.
        for (int y = 0; y <= 100; y += 3)
            for (int x = 0; x <= 100; x += 3) {
                int tx = 0, ty = 0;
                m_engine.m_transform.map(x, y, &tx, &ty);
                // Neighbouring ramp pixels differ, so GetValue has to round exactly as map does.
                // Outside the picture the result is 0, not the nearest border pixel.
                std::uint32_t const expected = tx >= 0 && tx < 100 && ty >= 0 && ty < 100 ? ramp.pixel(tx, ty) : 0u;
                ASSERT_EQ(expected, m_engine.GetValue(static_cast<float>(x), static_cast<float>(y)))
                    << x << "," << y << " type " << m_engine.m_transform.type();
            }
    }
}

TEST_F(PixelSourceSamplingTest, ContinuousAxesAdvanceByTheFramePeriod)
{
    g_refreshPeriodms = 25;
    // 60 turns a minute at 25 ms a frame: 9 degrees a frame.
    Axes({Axis(0), Axis(0), Axis(60, 0, true), {}, {}});
    EXPECT_DOUBLE_EQ(9, m_engine.m_axes[Engine::RotateZ].m_position);
    m_engine.onNewTransform();
    EXPECT_DOUBLE_EQ(18, m_engine.m_axes[Engine::RotateZ].m_position);
    // 400 more frames of 9 degrees are ten full turns, enough to show that the phase wraps instead
    // of growing.
    for (int i = 0; i < 400; ++i) {
        m_engine.onNewTransform();
        double const phase = m_engine.m_axes[Engine::RotateZ].m_position;
        ASSERT_LE(phase, 360) << i;
        ASSERT_GE(phase, -360) << i;
    }
    // The fresh axes start at 0 again, so one frame gives -9 whatever phase the loop ended on.
    Axes({Axis(0), Axis(0), Axis(-60, 0, true), {}, {}});
    EXPECT_DOUBLE_EQ(-9, m_engine.m_axes[Engine::RotateZ].m_position) << "backwards";
    // A scroll of 120 widths a minute: 5 % a frame.
    Axes({Axis(0), Axis(0), {}, Axis(120, 0, true), {}});
    EXPECT_DOUBLE_EQ(5, m_engine.m_axes[Engine::ScrollX].m_position);
    // 60 - 5 = 55, which is 0x37 in red.
    EXPECT_EQ(0xFF370A00u, m_engine.GetValue(60, 10)) << "5 % to the left";
}

TEST_F(PixelSourceSamplingTest, TilingAndItsZoomAndASmallPicture)
{
    PixelEffect tiles;
    tiles.m_mode = PixelEffect::Tiling;
    tiles.m_value1 = 50; // two across
    tiles.m_value2 = 25; // one down
    m_engine.m_effects[0] = tiles;
    Axes({Axis(0), Axis(0), {}, {}, {}});
    // Two copies across: x 60 % of the output is 10 % of the second copy, which shows 20 % of the picture.
    EXPECT_EQ(0xFF141E00u, m_engine.GetValue(60, 30));

    // A picture narrower than its copy count is shown untiled.
    QImage tiny(1, 1, QImage::Format_ARGB32);
    tiny.fill(qRgb(1, 2, 3));
    m_engine.ShowMedia(pstest::PictureMedia(tiny));
    Axes({Axis(0), Axis(0), {}, {}, {}});
    EXPECT_EQ(0xFF010203u, m_engine.GetValue(50, 50));
}

TEST_F(PixelSourceSamplingTest, CompositesAndChannels)
{
    struct Composite {
        std::uint32_t top, bottom, result;
    };
    // A clear top pixel adds nothing, whatever its colour bits hold. Half-covering red over blue
    // gives red 255 * 128 / 255 = 0x80, while blue comes to 0x7E, one below the exact 0x7F, so the
    // cases also pin the integer rounding.
    for (Composite const c :
         {Composite{0xFF123456u, 0xFF000000u, 0xFF123456u}, Composite{0x00123456u, 0xFF102030u, 0xFF102030u},
          Composite{0x80FF0000u, 0xFF000000u, 0xFF800000u}, Composite{0x80FF0000u, 0xFF0000FFu, 0xFF80007Eu},
          Composite{0x00000000u, 0x00000000u, 0x00000000u}})
        EXPECT_EQ(c.result, Engine::GetComposite(c.top, c.bottom)) << std::hex << c.top << " over " << c.bottom;

    struct Channel {
        std::uint32_t colour;
        std::int32_t channel;
        std::int32_t value;
    };
    // Values are fixed point with 14 fractional bits: 100 * 16384 = 0x190000. Hues use the same
    // scale in degrees, so green on channel 1 is 120 << 14, and grey, which has no hue, gives 0.
    std::int32_t const full = 0x190000, half = pb::PixelSource::byteToPercent(128);
    for (Channel const c :
         {Channel{0xFFFF0000u, 12, full}, Channel{0xFFFF0000u, 13, 0}, Channel{0xFFFF0000u, 1, 0},
          Channel{0xFF00FF00u, 1, 120 << 14}, Channel{0xFF0000FFu, 4, 240 << 14}, Channel{0xFF808080u, 1, 0},
          Channel{0xFFFF0000u, 2, full}, Channel{0xFF808080u, 3, half}, Channel{0xFFFF0000u, 8, full},
          Channel{0xFFFF0000u, 7, 0}, Channel{0xFF000000u, 10, full}, Channel{0xFF000000u, 11, 0},
          Channel{0x80FF0000u, 15, half}, Channel{0xFF0000FFu, 14, full}})
        EXPECT_EQ(c.value, Engine::GetChannelValue(c.colour, c.channel))
            << std::hex << c.colour << " " << std::dec << c.channel;

    testsupport::ScopedLogRecorder log;
    // The returned 0 looks like a valid value, such as channel 13 of pure red, so only the logged
    // error shows that the channel was refused.
    EXPECT_EQ(0, Engine::GetChannelValue(0xFFFF0000u, 0));
    EXPECT_EQ(0, Engine::GetChannelValue(0xFFFF0000u, 16));
    EXPECT_EQ(1u, log->Count(Os::Log::Error, "Channel 0 is not supported"));
    EXPECT_EQ(1u, log->Count(Os::Log::Error, "Channel 16 is not supported"));
}

TEST_F(PixelSourceSamplingTest, ColourAdjustmentsAndKeys)
{
    m_engine.onNewTransform();
    // Cyan 100 % takes red out of the ramp's (50, 50, 0).
    std::vector<PlayParam> cyan{pstest::Param(9, 100)};
    // The list holds parameter 9 alone; parameter 1 keeps the full value the fixture gave it.
    m_engine.Refresh(cyan);
    EXPECT_EQ(0xFF003200u, m_engine.GetValue(50, 50));
    std::vector<PlayParam> none{pstest::Param(9, 0)};
    // Going back to 0 restores 0x32 in red, so an adjustment must not wear away the picture held.
    m_engine.Refresh(none);
    EXPECT_EQ(0xFF323200u, m_engine.GetValue(50, 50));

    // A black key on luma 0 turns the black corner transparent.
    PixelEffect key;
    key.m_mode = PixelEffect::BlackKey;
    key.m_value3 = 10;
    m_engine.m_effects[1] = key;
    m_engine.onNewTransform();
    // Colour and alpha both become 0, the same value as outside the picture.
    EXPECT_EQ(0x00000000u, m_engine.GetValue(0, 0));
    EXPECT_EQ(0xFF323200u, m_engine.GetValue(50, 50));
}

} // namespace
