/*
 * Checks one Engine without a show or a manager: how parameters reach its fields, how intensity
 * becomes alpha, and which frame of a clip is due at a given time. Parameters go in through
 * Refresh(), media through ShowMedia(), and GetValue() chooses the frame from the boss's clock and
 * returns a colour. The tests set that clock by hand, so nothing waits. Because ShowMedia() starts
 * a clip at the current time, the clock has to be set before it.
 */
#include "playback/merrow/pixelsource/pixel_source_engine.h"

#include "playback/merrow/pixelsource/tests/PixelSources.h"

#include "playback/merrow/refresh_period.h"
#include "playback/merrow/tests/EngineFixture.h"

#include <gtest/gtest.h>

#include <vector>

using pb::PixelSource::Engine;

namespace {

pb::PixelSource::PixelEffect PixelEffectOf(std::int32_t mode, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6)
{
    pb::PixelSource::PixelEffect effect;
    effect.m_mode = mode;
    effect.m_value1 = b4;
    effect.m_value2 = b5;
    effect.m_value3 = b6;
    return effect;
}

class PixelSourceEngineTest : public ::testing::Test {
protected:
    // The period is a global that a test may change, so it is set again for each test of this
    // class.
    PixelSourceEngineTest() { g_refreshPeriodms = 40; }

    // The frame the engine shows at the time, by its colour.
    int Shown(std::uint32_t now)
    {
        m_boss.boss.m_now = now;
        // Alpha is masked off, so the number does not depend on the intensity. The fake clip's
        // frame n has colour n, which lets the tests read the result as a frame index.
        return static_cast<int>(m_engine.GetValue(50, 50) & 0xFFFFFF);
    }
    void Take(std::vector<PlayParam> params) { m_engine.Refresh(params); }
    // The mode travels in the fourth argument, the raw word, while the value stays 0.
    void Mode(std::int32_t mode) { Take({pstest::Param(135, 0, pstest::RawUnit, static_cast<unsigned short>(mode))}); }
    // A clip of `frames` at 10 frames a second, started at 1000 ms, fully visible.
    void Clip(int frames)
    {
        Take({pstest::Param(1, pstest::PercentTotal(100))});
        m_boss.boss.m_now = 1000;
        m_engine.ShowMedia(pstest::ClipMedia(frames, 10, &m_clip));
    }

    pstest::Units m_units;
    merrowtest::ScopedBoss m_boss;
    Engine m_engine{12};
    // Null until ClipMedia() fills it in; a later ClipMedia() call points it to the new clip.
    pstest::FakeClip* m_clip = nullptr;
};

TEST_F(PixelSourceEngineTest, ValueConversionsAndTexts)
{
    struct Percent {
        double percent;
        int byte;
    };
    // The range -100 to 100 is spread over 0 to 255 and rounded: 0 % is 127.5 and gives 128, -50 %
    // is 63.75 and gives 64.
    for (Percent const p : {Percent{-100, 0}, Percent{0, 128}, Percent{50, 191}, Percent{100, 255}, Percent{-50, 64}})
        EXPECT_EQ(p.byte, Engine::GetDMXFromPercent(p.percent)) << p.percent;

    g_refreshPeriodms = 40;
    struct Round {
        std::uint32_t in, out;
    };
    // With a 40 ms period the neighbours of 1015 are 1000 and 1040, and 1000 is nearer. 1020 lies
    // exactly between them and goes up.
    for (Round const r : {Round{1015, 1000}, Round{1025, 1040}, Round{1020, 1040}, Round{1040, 1040}, Round{0, 0}}) {
        Os::TimeMs t(r.in);
        Engine::roundToNearestRefresh(t);
        EXPECT_EQ(r.out, static_cast<std::uint32_t>(t)) << r.in;
    }
    g_refreshPeriodms = 0;
    Os::TimeMs t(1015);
    Engine::roundToNearestRefresh(t);
    EXPECT_EQ(1015u, static_cast<std::uint32_t>(t)) << "no grid without a period";
    g_refreshPeriodms = 40;

    EXPECT_EQ(Engine::stringFromEnum(3), "Once Forward");
    EXPECT_EQ(Engine::stringFromEnum(28), "Forward Bounce");
    EXPECT_EQ(Engine::stringFromEnum(21), "Pause");
    EXPECT_EQ(Engine::stringFromEnum(7), "?");

    // A percentage unit gives the share of 255; any other the whole part.
    EXPECT_EQ(255, Engine::getModValue(0, 100 << 14));
    // Half of 255 is 127.5 and is cut, not rounded, unlike in GetDMXFromPercent().
    EXPECT_EQ(127, Engine::getModValue(0, 50 << 14));
    EXPECT_EQ(77, Engine::getModValue(3, 77 << 14));
    EXPECT_EQ(0x190000, pb::PixelSource::byteToPercent(255));
}

TEST_F(PixelSourceEngineTest, ParametersReachTheirAxesEffectsAndAdjustments)
{
    using pstest::Param;
    // Functions 110 and 111 set offsets, 112 to 114 the values of the rotation axes, 1010 and 1011
    // those of the scroll axes. A continuous unit makes the axis run instead of holding a
    // position. An effect gathers its mode and values from separate functions, and values not sent
    // stay 0, as in the second and third effects.
    Take({Param(110, 12),
          Param(111, 7),
          Param(112, 45),
          Param(113, 30, pstest::ContinuousUnit),
          Param(114, 20),
          Param(1010, pstest::PercentTotal(25)),
          Param(1011, pstest::PercentTotal(-50), pstest::ContinuousUnit),
          Param(286, 4),
          Param(296, 50),
          Param(297, 75),
          Param(298, 255),
          Param(288, 1),
          Param(271, 9),
          Param(592, 3),
          Param(597, 11),
          Param(265, pstest::PercentTotal(100)),
          Param(266, pstest::PercentTotal(-100)),
          Param(795, pstest::PercentTotal(0)),
          Param(10, 40),
          Param(11, 60)});
    auto const& axes = m_engine.m_axes;
    EXPECT_EQ(12, axes[Engine::RotateX].m_offset);
    EXPECT_EQ(7, axes[Engine::RotateY].m_offset);
    EXPECT_EQ(45, axes[Engine::RotateX].m_value);
    EXPECT_FALSE(axes[Engine::RotateX].m_running);
    EXPECT_EQ(30, axes[Engine::RotateY].m_value);
    EXPECT_TRUE(axes[Engine::RotateY].m_running) << "unit 6: turns a minute";
    EXPECT_EQ(20, axes[Engine::RotateZ].m_value);
    EXPECT_EQ(25, axes[Engine::ScrollX].m_value);
    EXPECT_EQ(-50, axes[Engine::ScrollY].m_value);
    EXPECT_TRUE(axes[Engine::ScrollY].m_running);
    auto const& effects = m_engine.m_effects;
    EXPECT_EQ(PixelEffectOf(4, 50, 75, 255), effects[0]);
    EXPECT_EQ(PixelEffectOf(1, 9, 0, 0), effects[1]);
    EXPECT_EQ(PixelEffectOf(3, 0, 0, 11), effects[2]);
    EXPECT_EQ(255, m_engine.m_brightness);
    EXPECT_EQ(0, m_engine.m_contrast);
    EXPECT_EQ(128, m_engine.m_gamma);
    EXPECT_EQ(40, m_engine.m_magenta);
    EXPECT_EQ(60, m_engine.m_yellow);

    // A rotation no longer continuous starts from 0 again; the last value of a function wins.
    m_engine.m_axes[Engine::RotateY].m_position = 99;
    // The position was set to 99 by hand, so the 0 expected below can come only from the change of
    // unit. Function 112 is sent twice, and 6 must replace 5.
    Take({Param(113, 30), Param(112, 5), Param(112, 6)});
    EXPECT_FALSE(m_engine.m_axes[Engine::RotateY].m_running);
    EXPECT_EQ(0, m_engine.m_axes[Engine::RotateY].m_position);
    EXPECT_EQ(6, m_engine.m_axes[Engine::RotateX].m_value);
}

TEST_F(PixelSourceEngineTest, ANewEngineIsTransparentBlack)
{
    EXPECT_EQ(0u, m_engine.GetValue(50, 50)) << "no media";
    QImage white(8, 8, QImage::Format_ARGB32);
    white.fill(Qt::white);
    m_engine.ShowMedia(pstest::PictureMedia(white));
    m_engine.Refresh();
    // The colour is kept and only the alpha is 0, unlike the case without media, where the whole
    // value is 0.
    EXPECT_EQ(0x00FFFFFFu, m_engine.GetValue(50, 50)) << "intensity 0: alpha 0";
    EXPECT_FALSE(m_engine.m_fresh);
}

TEST_F(PixelSourceEngineTest, IntensityAboveFullGivesFullAlpha)
{
    QImage white(8, 8, QImage::Format_ARGB32);
    white.fill(Qt::white);
    m_engine.ShowMedia(pstest::PictureMedia(white));
    for (double percent : {100.0, 150.0, 300.0}) {
        // The share of 255 must be limited before it goes into the alpha byte: 150 % would be 382,
        // whose low eight bits are 126, about half transparent.
        Take({pstest::Param(1, pstest::PercentTotal(percent))});
        EXPECT_EQ(0xFFFFFFFFu, m_engine.GetValue(50, 50)) << percent;
    }
    Take({pstest::Param(1, pstest::PercentTotal(50))});
    EXPECT_EQ(0x7FFFFFFFu, m_engine.GetValue(50, 50));
    Take({pstest::Param(1, pstest::PercentTotal(-100))});
    EXPECT_EQ(0x00FFFFFFu, m_engine.GetValue(50, 50)) << "a negative intensity shows nothing";
}

TEST_F(PixelSourceEngineTest, InAndOutFramesMakeTheFrameList)
{
    Clip(10);
    struct Case {
        std::uint32_t in, out;
        std::int32_t mode;
        std::vector<std::int32_t> frames;
    };
    // 0xFFFF is the word's top, 65536 on the frame scale: the last frame.
    for (Case const& c : {Case{0, 0xFFFF, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, Case{0xFFFF, 0xFFFF, 5, {9}},
                          Case{32768, 32768, 5, {5}}, Case{52429, 13108, 5, {8, 9, 0, 1, 2}},
                          Case{52429, 13108, 6, {2, 1, 0, 9, 8}}, Case{0, 13108, 29, {2, 1, 0}}}) {
        // A word times the frame count, divided by 65536 and cut, gives the frame: 32768 * 10 /
        // 65536 is 5. 52429 and 13108 are the smallest words that reach frames 8 and 2; one less
        // would give 7 and 1. With the in frame after the out frame the list wraps past the clip's
        // end, and mode 6 is the same list backwards.
        Take({pstest::Param(137, c.in), pstest::Param(138, c.out),
              pstest::Param(135, 0, pstest::RawUnit, static_cast<unsigned short>(c.mode))});
        EXPECT_EQ(c.frames, m_engine.m_frames) << c.in << " " << c.out << " mode " << c.mode;
    }
}

TEST_F(PixelSourceEngineTest, PlayModesChooseTheFrameDueNow)
{
    Clip(5);
    // Loop Forward at 10 frames a second from 1000 ms.
    EXPECT_EQ(0, Shown(1000));
    // A frame lasts 100 ms, so 200 ms after the start is frame 2; at 1500 ms the index is 5, which
    // wraps to 0.
    EXPECT_EQ(2, Shown(1200));
    EXPECT_EQ(0, Shown(1500)) << "loops";

    // Once Forward stops on the last frame it showed and stays complete.
    Mode(Engine::OnceForward);
    // The clip is shown again with the clock back at 1000, so that the new mode is timed from its
    // first frame.
    m_boss.boss.m_now = 1000;
    m_engine.ShowMedia(pstest::ClipMedia(5, 10, &m_clip));
    EXPECT_EQ(4, Shown(1400));
    EXPECT_EQ(4, Shown(1500));
    EXPECT_EQ(4, Shown(1700));
    EXPECT_TRUE(m_engine.m_complete);

    // Forward Bounce runs in to out, then out to in.
    Mode(Engine::ForwardBounce);
    m_boss.boss.m_now = 1000;
    m_engine.ShowMedia(pstest::ClipMedia(5, 10, &m_clip));
    std::vector<int> seen;
    // There and back is ten frames, with frame 4 shown twice at the turn, from 1400 to 1600 ms.
    for (std::uint32_t t = 1000; t <= 2000; t += 100)
        seen.push_back(Shown(t));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 0}), seen);

    // Pause keeps the frame; leaving it restarts the timing from that frame.
    Mode(Engine::LoopForward);
    m_boss.boss.m_now = 1000;
    m_engine.ShowMedia(pstest::ClipMedia(5, 10, &m_clip));
    EXPECT_EQ(2, Shown(1200));
    Mode(Engine::Pause);
    EXPECT_EQ(2, Shown(1500));
    EXPECT_EQ(2, Shown(2900));
    // The clock moves before the mode does, because leaving the pause takes the current time as
    // the new base: frame 2 is due at 3000 and frame 3 at 3100. Timed from the old start at 1000,
    // 3000 ms would be index 20 and show frame 0.
    m_boss.boss.m_now = 3000;
    Mode(Engine::LoopForward);
    EXPECT_EQ(2, Shown(3000));
    EXPECT_EQ(3, Shown(3100));

    // A play speed of 0, and a mode outside the table, hold the frame.
    Take({pstest::Param(136, 0)});
    EXPECT_EQ(3, Shown(3500));
    Take({pstest::Param(136, 100)});
    Mode(7);
    // Which frame is held does not matter, only that it stays. From 3600 to 4100 ms is exactly one
    // loop of five frames, so it is the sample at 4300 that tells a held frame from a running one.
    int const held = Shown(3600);
    EXPECT_EQ(held, Shown(4100));
    EXPECT_EQ(held, Shown(4300));

    // The scrubs show the in and the out frame.
    Take({pstest::Param(137, 13108), pstest::Param(138, 52429)});
    // With five frames, 13108 gives frame 1 and 52429 gives frame 4. The scrubs show these
    // whatever the time is.
    Mode(Engine::ScrubInframe);
    EXPECT_EQ(1, Shown(4400));
    Mode(Engine::ScrubOutframe);
    EXPECT_EQ(4, Shown(4500));
}

TEST_F(PixelSourceEngineTest, AFrameIsDecodedOncePerEngineFrame)
{
    Clip(5);
    // Counted after Clip(), so that reads made while showing the media do not matter. Both 1100
    // and 1150 ms fall in frame 1, so a moved clock alone must not cause another decode.
    int const reads = m_clip->reads;
    for (int i = 0; i < 50; ++i)
        Shown(1100);
    EXPECT_EQ(reads + 1, m_clip->reads) << "many fixtures, one frame: one decode";
    Shown(1150);
    EXPECT_EQ(reads + 1, m_clip->reads) << "the same frame is not decoded again";
}

} // namespace
