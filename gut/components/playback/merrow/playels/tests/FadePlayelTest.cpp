// A fade's timing, path, start and crossfade: a fade made into a running
// cue, the feature's own path, the wrap through the turn of a rotation,
// the start from another colour model, a map's level and the no-time and
// no-table cases.

#include "playback/merrow/playels/htpfadeplayel.h"
#include "playback/merrow/playels/ltpfadeplayel.h"

#include "playback/merrow/playels/tests/PlayelFixture.h"

#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"

namespace {

using merrowtest::DegreesUnit;
using merrowtest::PercentUnit;
using merrowtest::WholeFeature;

// These are indexes into the device's m_params and follow the order in which the constructor lists
// the functions 1, 2, 3, 9, 172 and 50. A function added or moved there needs the same change
// here, or the tests read another parameter.
enum : unsigned int {
    DimmerOf,
    PanOf,
    TiltOf,
    CyanOf,
    RedOf,
    MappedOf
};

// Takes the feature by value, so the changed path applies to the returned copy alone.
Lumadex::ParamFeature WithPath(Lumadex::ParamFeature feature, unsigned int path)
{
    feature.crossfadePathId = path;
    return feature;
}

// Gives each test an opened show with one fixture and a device of it. Tests either add fades to
// that device and run frames, or only initialise a fade and read its fields.
class FadePlayelTest : public merrowtest::PlayelFixture {
protected:
    FadePlayelTest()
    {
        // Function 2 alone has the wrap argument set, for the fade through the turn. Function 3
        // has two features whose own paths are 1 and 5, which the path test picks by feature index
        // 0 or 1.
        show.AddType(40, {{1, {WholeFeature(PercentUnit)}},
                          {2, {WholeFeature(DegreesUnit, 0, true)}},
                          {3, {WithPath(WholeFeature(DegreesUnit), 1), WithPath(WholeFeature(DegreesUnit), 5)}},
                          {9, {WholeFeature(PercentUnit)}},
                          {172, {WholeFeature(PercentUnit)}},
                          {50, {WholeFeature(PercentUnit)}}});
        show.AddFixture(1, 40);
        show.Open();
        device = show.Device(1);
    }
    // The hooks are set through a static function and so outlive a test. Clearing them here keeps
    // one test's fake pixel map out of the next.
    ~FadePlayelTest() override { FadePlayel::SetMapHooks({}); }

    // The level the playel's parameter shows after a frame at the position.
    std::uint32_t FrameAt(PartTimer& timer, std::int32_t position, unsigned int index)
    {
        // The position is set by hand, so a level depends on the number given and not on how long
        // the test takes. Other timers stay where they are, although the refresh covers the whole
        // device.
        timer.m_position = position;
        device->Refresh();
        return device->m_params[index].m_totalVal;
    }

    // Being a member of the derived fixture, it is destroyed before the show and the playbacks of
    // the base.
    std::unique_ptr<PlayDevice> device;
};

TEST_F(FadePlayelTest, AFadeMadeIntoARunningCueCatchesUp)
{
    PlayBack& playback = Playback(100);
    struct Case {
        char const* name;
        unsigned int fade, delay, elapsed;
        bool fixed;
        std::uint32_t expectedDelay, expectedFade;
    };
    // What is left is delay plus fade minus elapsed: 1000 + 1200 - 2000 = 200 in the first case.
    // Fades of 1200 and 2000 are then stretched to 500, even when nothing is left, while those of
    // 300 and 400 keep what is left, down to 0. With a fixed time the elapsed value itself becomes
    // the fade time and the delay is dropped.
    Case const cases[] = {
        {"200 ms left of a 1.2 s fade shows 500 ms", 1200, 1000, 2000, false, 0, 500},
        {"nothing left of a 0.4 s fade snaps", 400, 1000, 2000, false, 0, 0},
        {"nothing left of a 2 s fade shows 500 ms", 2000, 0, 3000, false, 0, 500},
        {"still in the delay", 1200, 3000, 2000, false, 1000, 1200},
        {"more than 500 ms left runs what is left", 3000, 1000, 2000, false, 0, 2000},
        {"200 ms left of a 0.3 s fade runs 200 ms", 300, 1900, 2000, false, 0, 200},
        {"a fade from the start", 1200, 1000, 0, false, 1000, 1200},
        {"a fixed time", 1200, 1000, 700, true, 0, 700},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // This fade is never added to the device, so no tier holds it and the test ends it with
        // Remove, after reading its fields.
        auto* fade = new LtpFadePlayel;
        // The arguments are easy to swap: the false after the element is the backwards flag, then
        // comes the elapsed time and, after the 1, the fixed flag.
        fade->Init(*device, TiltOf, 3, &Timer(playback), Value(*device, TiltOf, 0x100, c.fade, c.delay), false,
                   c.elapsed, 1, c.fixed, false);
        EXPECT_EQ(fade->m_delay, c.expectedDelay);
        EXPECT_EQ(fade->m_fadeTime, c.expectedFade);
        fade->Remove();
    }
}

TEST_F(FadePlayelTest, PathsFromTheElementAndTheFeature)
{
    struct Case {
        char const* name;
        unsigned int path;
        unsigned int feature;
        bool backwards;
        bool fixed;
        std::uint16_t expected;
    };
    // Path 1 means asking the feature. Feature 1 answers 5, which backwards becomes 6; feature 0
    // answers 1 again, which ends as the linear path 2. An explicit path such as 7 is not
    // reversed, and a fixed time does not ask the feature at all.
    Case const cases[] = {
        {"path 1 on a feature whose own path is 1 runs linearly", 1, 0, false, false, 2},
        {"path 1 takes the feature's own path", 1, 1, false, false, 5},
        {"backwards, its reverse", 1, 1, true, false, 6},
        {"path 0 is linear", 0, 1, false, false, 2},
        {"no path is linear", 0xFFFF, 1, false, false, 2},
        {"another path stays", 7, 1, true, false, 7},
        {"a fixed time takes path 1 as linear", 1, 1, false, true, 2},
    };
    PlayBack& playback = Playback(100);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both timings carry the same values, so the expected path does not depend on which of
        // them the fade reads.
        Lumadex::Lkel element = testsupport::TimedElement(testsupport::ValueElement(1, 3, c.feature, 0x100),
                                                          Lumadex::Timing({100, 0, c.path}, {100, 0, c.path}));
        auto* fade = new LtpFadePlayel;
        fade->Init(*device, TiltOf, 3, &Timer(playback), element, c.backwards, 100, 1, c.fixed, false);
        EXPECT_EQ(fade->m_pathId, c.expected);
        fade->Remove();
    }
}

TEST_F(FadePlayelTest, ALinearPathRunsStraight)
{
    PlayBack& playback = Playback(100);
    PartTimer& timer = Timer(playback);
    // The fade runs from 0 to 0x8000 in 1000 ms, so position 250 is a quarter of the way and shows
    // 0x2000.
    Add<LtpFadePlayel>(*device, playback, TiltOf, Value(*device, TiltOf, 0x8000, 1000), &timer);
    EXPECT_EQ(FrameAt(timer, 0, TiltOf), 0u);
    EXPECT_EQ(FrameAt(timer, 250, TiltOf), 0x2000u);
    EXPECT_EQ(FrameAt(timer, 500, TiltOf), 0x4000u);
    EXPECT_EQ(FrameAt(timer, 1000, TiltOf), 0x8000u);
    EXPECT_EQ(device->m_params[TiltOf].m_owner, &playback);
}

TEST_F(FadePlayelTest, AWrappingFadeTakesTheShortWayThroughTheTurn)
{
    PlayBack& earlier = Playback(100);
    PlayBack& playback = Playback(100);
    PlayParam& pan = device->m_params[PanOf];
    // The parameter must look as if another playback already drives it, so that the new fade has
    // 0xF000 to start from.
    pan.m_owner = &earlier;
    pan.m_heldLevel = pan.m_baseLevel = 0xF000;
    PartTimer& timer = Timer(playback);
    LtpFadePlayel& fade = Add<LtpFadePlayel>(*device, playback, PanOf, Value(*device, PanOf, 0x1000, 1000), &timer);
    struct Case {
        std::int32_t position;
        std::uint32_t level;
    };
    // Upwards through the turn the way from 0xF000 to 0x1000 is 0x2000 long, downwards 0xE000.
    // Half of the short way is 0xF000 + 0x1000 = 0x10000, which wraps to 0.
    for (Case const c : {Case{250, 0xF800}, Case{500, 0x0000}, Case{750, 0x0800}, Case{1000, 0x1000}}) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(FrameAt(timer, c.position, PanOf), c.level);
        // The start is taken by the first frame and not when the fade is added, so it is read
        // after one. It is the full 0xF000 although that frame is already a quarter into the fade.
        if (c.position == 250) {
            EXPECT_EQ(fade.m_startVal, 0xF000);
            EXPECT_TRUE(fade.Has(Playel::FlagWrapXFade));
        }
    }
}

TEST_F(FadePlayelTest, AFadeOfNoTimeIsCompleteAtOnce)
{
    PlayBack& playback = Playback(100);
    PartTimer& timer = Timer(playback, FADE_MANUAL);
    timer.m_persist = true;
    // Without a fade or delay the fixture's Value leaves the element untimed, so the fade time is
    // 0 and cannot be divided by. The fraction has to be 0x10000, the whole way, even at position
    // 0 and before any frame.
    LtpFadePlayel& fade = Add<LtpFadePlayel>(*device, playback, TiltOf, Value(*device, TiltOf, 0x3000), &timer);
    EXPECT_EQ(fade.Fraction(), 0x10000u);
    EXPECT_EQ(FrameAt(timer, 0, TiltOf), 0x3000u) << "a persisting manual timer with no fade";
    EXPECT_EQ(device->m_params[TiltOf].m_mapProgress, 0x10000u);
}

TEST_F(FadePlayelTest, FadesOfOneTimerEachKeepTheirOwnFraction)
{
    // Fades of one timer with other delays and fade times, asked in turn
    // at each position, the last longer than a 32-bit shifted time holds.
    PlayBack& playback = Playback(100);
    PartTimer& timer = Timer(playback);
    LtpFadePlayel& a = Add<LtpFadePlayel>(*device, playback, PanOf, Value(*device, PanOf, 0x1000, 1000), &timer);
    LtpFadePlayel& b = Add<LtpFadePlayel>(*device, playback, TiltOf, Value(*device, TiltOf, 0x1000, 1000, 200), &timer);
    LtpFadePlayel& c = Add<LtpFadePlayel>(*device, playback, CyanOf, Value(*device, CyanOf, 0x1000, 1000), &timer);
    // Set directly after the element's timing has been read, which replaces the 1000 given above.
    c.m_fadeTime = 200000;
    // Works out the fraction independently in 64 bits, as 16-bit fixed point capped at 0x10000.
    // For b at position 700 the delay of 200 leaves 500, and (500 << 16) / 1000 is 0x8000.
    auto const exact = [&timer](FadePlayel const& fade) {
        std::int64_t const past = std::int64_t{timer.m_position} - fade.m_delay;
        if (past <= 0)
            return 0u;
        std::uint64_t const q = (static_cast<std::uint64_t>(past) << 16) / fade.m_fadeTime;
        return q >= 0x10000 ? 0x10000u : static_cast<unsigned>(q);
    };
    // The positions lie around each delay and end, and around the 32-bit limit: 65535 << 16 still
    // fits, 65536 << 16 does not. For c the latter must give 4294967296 / 200000 = 21474.
    for (std::int32_t const position : {0, 100, 200, 700, 999, 1000, 1200, 65535, 65536, 150000, 199999, 200000}) {
        timer.m_position = position;
        // Each fade is asked twice per position with others in between, so a fraction remembered
        // for the timer and handed to the wrong fade would show.
        for (FadePlayel const* fade : {&a, &b, &c, &a, &c, &b}) {
            SCOPED_TRACE(position);
            EXPECT_EQ(fade->Fraction(), exact(*fade));
        }
    }
}

// A path whose table is missing runs linearly through the general steps, so
// the same fades on it show, frame by frame, what the common linear fade
// shows by its own way: the values, the progress, the playback's flags and
// the timer given back at the end unless it persists.
TEST_F(FadePlayelTest, TheCommonFadeShowsWhatTheGeneralStepsShow)
{
    struct Case {
        FadeType type;
        bool persist;
        std::int32_t fader;
    };
    for (Case const c : {Case{FADE_IN, false, 0x10000}, Case{FADE_IN, true, 0xC000}, Case{FADE_UPDATE, false, 0x8000},
                         Case{FADE_UPDATE, true, 0}}) {
        SCOPED_TRACE(c.type * 100 + c.persist);
        // Two devices of the same fixture keep the sides apart: side 0 runs the common linear
        // fade, side 1 the general steps.
        std::unique_ptr<PlayDevice> const sides[2] = {show.Device(1), show.Device(1)};
        PartTimer* timers[2] = {};
        PlayBack* backs[2] = {};
        std::vector<FadePlayel*> fades[2];
        for (unsigned int side = 0; side < 2; ++side) {
            PlayDevice& d = *sides[side];
            backs[side] = &Playback(100);
            backs[side]->m_faderLevel = c.fader;
            timers[side] = &Timer(*backs[side], c.type);
            timers[side]->m_persist = c.persist;
            // Path 7 must have no entry in the crossfade table, or side 1 would follow a curve and
            // the sides would differ. The test of missing tables puts its own under 8 and 9.
            unsigned int const path = side ? 7 : 1;
            auto const element = [&](unsigned int index, unsigned int value) {
                return testsupport::TimedElement(
                    testsupport::ValueElement(d.m_fixture, d.m_params[index].Config().m_funcId, 0, value),
                    Lumadex::Timing({1000, 0, path}, {1000, 0, path}));
            };
            fades[side] = {&Add<HtpFadePlayel>(d, *backs[side], DimmerOf, element(DimmerOf, 0xE000), timers[side]),
                           &Add<LtpFadePlayel>(d, *backs[side], CyanOf, element(CyanOf, 0xA000), timers[side]),
                           &Add<LtpFadePlayel>(d, *backs[side], MappedOf, element(MappedOf, 0x2345), timers[side])};
        }
        // The positions cover the time before the start, both edges and their neighbours, and
        // frames after the end, when a timer that does not persist has already been given back.
        for (std::int32_t const position : {-40, 0, 1, 333, 500, 999, 1000, 1001, 1500}) {
            SCOPED_TRACE(position);
            for (unsigned int side = 0; side < 2; ++side) {
                timers[side]->m_position = position;
                // Cleared for every frame, so a bit left from an earlier position cannot hide a
                // difference in this one.
                backs[side]->m_feedbackFlags = 0;
                sides[side]->Refresh();
            }
            for (unsigned int index : {DimmerOf, CyanOf, MappedOf}) {
                PlayParam const& direct = sides[0]->m_params[index];
                PlayParam const& general = sides[1]->m_params[index];
                EXPECT_EQ(direct.m_totalVal, general.m_totalVal) << index;
                EXPECT_EQ(direct.m_mapProgress, general.m_mapProgress) << index;
                EXPECT_EQ(direct.m_htpLevel, general.m_htpLevel) << index;
                EXPECT_EQ(direct.m_heldLevel, general.m_heldLevel) << index;
            }
            EXPECT_EQ(backs[0]->m_feedbackFlags, backs[1]->m_feedbackFlags);
            // Each side has timers of its own, so the pointers can't be equal; what has to agree
            // is whether a fade still holds one.
            for (std::size_t k = 0; k < fades[0].size(); ++k)
                EXPECT_EQ(fades[0][k]->m_timer == nullptr, fades[1][k]->m_timer == nullptr) << k;
        }
        // The same end value is expected for every fader level in the cases, 0 included: the fader
        // does not scale this fade's level.
        EXPECT_EQ(sides[0]->m_params[CyanOf].m_totalVal, 0xA000u);
        EXPECT_EQ(fades[0][1]->m_timer == nullptr, !c.persist) << "the timer given back at the end";
    }
}

TEST_F(FadePlayelTest, AMissingOrInvalidCrossfadeTableRunsLinearly)
{
    // The table is global and may already hold entries, so the size is compared with what it was
    // before the lookup.
    std::size_t const cached = _hCrossfadeTable.size();
    // The arguments are path, start, end and fraction. Halfway from 0 to 0x8000 is 0x4000, the
    // linear answer that both fallbacks must give.
    EXPECT_EQ(FadePlayel::Crossfade(7, 0, 0x8000, 0x8000), 0x4000u);
    EXPECT_EQ(_hCrossfadeTable.size(), cached) << "the lookup inserts nothing";
    _hCrossfadeTable[8] = Comm::ConstObjectRef<Lumadex::CrossfadeTable>(new Lumadex::CrossfadeTable);
    const_cast<Lumadex::CrossfadeTable&>(*_hCrossfadeTable[8]).order = 4;
    EXPECT_EQ(FadePlayel::Crossfade(8, 0, 0x8000, 0x8000), 0x4000u) << "a table of another shape";
    // A flat table makes its use visible: at the half a linear fade would give 0x4000 and at
    // 0x10000 the full 0x8000, but this table gives 0x2000 at both.
    _hCrossfadeTable[9] =
        Comm::ConstObjectRef<Lumadex::CrossfadeTable>(merrowtest::FlatTable<Lumadex::CrossfadeTable>(0x1000));
    EXPECT_EQ(FadePlayel::Crossfade(9, 0, 0x8000, 0x8000), 0x2000u) << "a quarter of the way, through the table";
    EXPECT_EQ(FadePlayel::Crossfade(9, 0, 0x8000, 0x10000), 0x2000u) << "the last entry serves 0x10000";
}

TEST_F(FadePlayelTest, CyanStartsFromWhatRedShows)
{
    PlayBack& colour = Playback(100);
    PlayBack& playback = Playback(100);
    PlayParam& red = device->m_params[RedOf];
    red.m_owner = &colour;
    red.m_heldLevel = 0xC000;
    PlayParam& cyan = device->m_params[CyanOf];
    // A value unlike the expected one, so that a fade starting from cyan's own level fails. Red at
    // 0xC000 corresponds to cyan at 0xFFFF - 0xC000 = 0x3FFF.
    cyan.m_heldLevel = cyan.m_baseLevel = 0x9999;
    PartTimer& timer = Timer(playback);
    LtpFadePlayel& fade = Add<LtpFadePlayel>(*device, playback, CyanOf, Value(*device, CyanOf, 0xFFFF, 1000), &timer);
    FrameAt(timer, 0, CyanOf);
    EXPECT_EQ(fade.m_startVal, 0xFFFF - 0xC000) << "red's equivalent, not cyan's last value";
}

// A fake pixel map: plot 5 shows a grey at the fixture, and a colour's
// red amount is its channel's value, in percent.
std::uint32_t GreyOnPlotFive(std::uint32_t plot, std::uint32_t)
{
    // Any plot but 5 gives opaque black, which is how the tests stand for a plot that is gone.
    return plot == 5 ? 0xFF808080 : FadePlayel::OpaqueBlack;
}
std::int32_t RedPercentPlusTen(std::uint32_t colour, std::int32_t)
{
    // The result is a percentage with 14 fractional bits. A red of 0x80 gives 128 * 100 / 255 = 50
    // in whole numbers, plus 10 is 60. The added 10 keeps black apart from a plain zero, so a fade
    // towards black still has a level to check.
    return static_cast<std::int32_t>(((colour >> 16 & 0xFF) * 100 / 255 + 10) << 14);
}

TEST_F(FadePlayelTest, AMapFadeWhosePlotIsGoneFadesTowardsOpaqueBlack)
{
    FadePlayel::SetMapHooks({&GreyOnPlotFive, &RedPercentPlusTen});
    Lumadex::Unit const& percent = *_hUnit[PercentUnit];
    struct Case {
        unsigned int plot;
        std::uint32_t target;
    };
    for (Case const c : {Case{5, percent.ActVal2UnitVal((50 + 10) << 14)}, Case{9, percent.ActVal2UnitVal(10 << 14)}}) {
        SCOPED_TRACE(c.plot);
        // A fresh device for each case, so that the fade starts from 0 and the half-time level is
        // exactly half the target.
        device = show.Device(1);
        PlayBack& playback = Playback(100);
        PartTimer& timer = Timer(playback);
        Lumadex::Lkel element = testsupport::PlotElement(1, 50, c.plot);
        element.SetSetting(Lumadex::Lkel::Map::ColourChannel, Lumadex::RedChannel);
        element = testsupport::TimedElement(element, 1000);
        auto* fade = new LtpFadePlayel;
        // Initialised by hand because the fixture's Add passes false as the last argument, which
        // is true for a map fade.
        fade->Init(*device, MappedOf, 50, &timer, element, false, 0, 1, false, true);
        device->AddPlayel(*fade, playback);
        EXPECT_EQ(FrameAt(timer, 500, MappedOf), c.target / 2);
        EXPECT_EQ(FrameAt(timer, 1000, MappedOf), c.target);
        EXPECT_TRUE(device->m_states[MappedOf].m_map & ParamState::MapSourced);
        EXPECT_TRUE(playback.m_feedbackFlags & 0x20000);
    }
}

TEST_F(FadePlayelTest, AValueFadeOverAMapFadeStartsFromTheMapsLevel)
{
    FadePlayel::SetMapHooks({&GreyOnPlotFive, &RedPercentPlusTen});
    std::uint32_t const mapLevel = _hUnit[PercentUnit]->ActVal2UnitVal((50 + 10) << 14);
    PlayBack& playback = Playback(100);
    PartTimer& mapTimer = Timer(playback);
    Lumadex::Lkel element = testsupport::PlotElement(1, 50, 5);
    element.SetSetting(Lumadex::Lkel::Map::ColourChannel, Lumadex::RedChannel);
    auto* map = new LtpFadePlayel;
    map->Init(*device, MappedOf, 50, &mapTimer, testsupport::TimedElement(element, 1000), false, 0, 1, false, true);
    device->AddPlayel(*map, playback);
    // The map fade has to be complete first, as its level is the start expected of the value fade.
    ASSERT_EQ(FrameAt(mapTimer, 1000, MappedOf), mapLevel);

    // A second timer lets the value fade move while the map fade's timer stays at 1000.
    PartTimer& timer = Timer(playback);
    LtpFadePlayel& fade =
        Add<LtpFadePlayel>(*device, playback, MappedOf, Value(*device, MappedOf, 0x1000, 1000), &timer);
    // The newer fade keeps the replaced one in m_heldPlayel instead of dropping it, and a lookup
    // in the tier finds only the newer.
    ASSERT_EQ(fade.m_heldPlayel, map) << "the map fade is held, out of the tier";
    EXPECT_EQ(device->FindPlayel(device->FindPlayelTier(playback), MappedOf, 0), &fade);
    EXPECT_EQ(FrameAt(timer, 0, MappedOf), mapLevel);
    EXPECT_EQ(FrameAt(timer, 500, MappedOf), (mapLevel + 0x1000) / 2);
    EXPECT_EQ(FrameAt(timer, 1000, MappedOf), 0x1000u);
    // The mark of a map source must go once the plain value has taken over completely.
    EXPECT_FALSE(device->m_states[MappedOf].m_map & ParamState::MapSourced);
}

} // namespace
