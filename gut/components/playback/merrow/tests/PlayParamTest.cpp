// A play parameter turns the frame's claims into the value it shows and
// the total the outputs match against the feature's ranges.

#include "playback/merrow/playparam.h"

#include "playback/merrow/device.h"
#include "playback/merrow/playback.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "system/qorlib/fixed.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using merrowtest::DegreesUnit;
using merrowtest::PercentUnit;
using merrowtest::SlotUnit;
using merrowtest::WholeFeature;

// Parameter indexes of the test type.
enum : unsigned int {
    // These values index m_params and m_states, so their order has to be that of the parameter
    // list in the fixture's constructor: Dimmer is 0 with function 1, Wheel is 6 with function 42.
    Dimmer,
    Pan,
    Tilt,
    Cyan,
    Tint,
    Unranged,
    Wheel,
    Hue,
    Saturation,
    Count
};

// Takes the feature by value, so the caller's own is left alone. The mark is what makes cyan and
// tint follow the dimmer.
Lumadex::ParamFeature Scaling(Lumadex::ParamFeature feature)
{
    feature.needsVirtualScaling = true;
    return feature;
}

// Two ranges, 0x1000 to 0x2000 and 0x3000 to 0x4000, of the unit.
Lumadex::ParamFeature TwoRanges(unsigned int unit)
{
    // The limits set below are wider than the ranges, which leaves room for totals before the
    // first range, in the gap between the two and after the last.
    Lumadex::ParamFeature feature = testsupport::Feature(unit, {{0x1000, 0x2000}, {0x3000, 0x4000}});
    feature.unitMin = Lumadex::UnitValue(unit, 0);
    feature.unitRange.data = 0xFFFF;
    return feature;
}

class PlayParamTest : public ::testing::Test {
protected:
    PlayParamTest()
    {
        // Pan and Tilt share the limits 0 to 1000 and differ in the flag before them: with true a
        // total wraps round, with false it is held at the limit. Cyan and Tint both scale with the
        // intensity, but cyan's function makes it subtractive.
        show.AddType(20, {{1, {WholeFeature(PercentUnit)}},
                          {2, {WholeFeature(DegreesUnit, 0, true, 0, 1000)}},
                          {3, {WholeFeature(DegreesUnit, 0, false, 0, 1000)}},
                          {9, {Scaling(WholeFeature(PercentUnit))}},
                          {40, {Scaling(WholeFeature(PercentUnit))}},
                          {41, {testsupport::Feature(PercentUnit, {})}},
                          {42, {testsupport::Feature(SlotUnit, {{0, 0}, {10, 10}, {20, 20}})}},
                          {29, {WholeFeature(DegreesUnit)}},
                          {30, {WholeFeature(PercentUnit)}}});
        show.AddFixture(1, 20);
        show.AddFixture(2, 20).invertAxesStatus = Lumadex::InvertAxesStatus_Pan;
        // Types and fixtures are entered before Open, and devices are asked for after it; the
        // other tests here keep the same order.
        show.Open();
        device = show.Device(1);
    }

    PlayBack& Playback(std::int32_t priority)
    {
        playbacks.emplace_back(new PlayBack(
            merrowtest::Replicated(Lumadex::PlayBackType_List, 100 + std::uint32_t(playbacks.size()), 2, 3, priority)));
        return *playbacks.back();
    }

    // The parameter's total after a refresh of the LTP value with the offset.
    std::uint32_t LtpTotal(unsigned int index, std::uint32_t value, std::int32_t offset)
    {
        // Stands in for the claims of one frame: the state is cleared so that nothing of an
        // earlier call counts, then marked as taken by an LTP value. Refresh has to come before
        // CalculateTotalVal, which builds the total from what it chose. For a scaling parameter
        // the result also depends on the dimmer's current total.
        PlayParam& param = device->m_params[index];
        ParamState& state = device->m_states[index];
        state = ParamState();
        state.m_status = ParamState::LtpTaken;
        state.m_offset = offset;
        param.m_ltpVal = param.m_heldLtpLevel = value;
        param.Refresh(*device, state);
        param.CalculateTotalVal(*device, state);
        return param.m_totalVal;
    }

    PlayParam::MatchRes Match(PlayParam& param, std::uint32_t total, std::uint16_t unit)
    {
        // Total and unit are set by hand, so the match is tested apart from refresh and
        // arithmetic. Both stay in the parameter afterwards.
        param.m_totalVal = total;
        param.m_unit = unit;
        PlayParam::MatchRes res;
        param.Match(res);
        return res;
    }

    merrowtest::EngineClocks clocks;
    merrowtest::EngineShow show;
    std::unique_ptr<PlayDevice> device;
    std::vector<qor::counted_ref<PlayBack>> playbacks;
};

TEST_F(PlayParamTest, InitTakesTheParameterFromTheFixture)
{
    PlayParam const& dimmer = device->m_params[Dimmer];
    EXPECT_EQ(dimmer.Config().m_funcId, 1);
    EXPECT_TRUE(dimmer.IsIntensity());
    EXPECT_TRUE(dimmer.m_kindFlags & PlayParam::KindRangedIntensity);
    EXPECT_EQ(dimmer.Config().m_intensityScale, 0x10000);
    EXPECT_FALSE(dimmer.m_kindFlags & PlayParam::KindScaledOutput);
    EXPECT_TRUE(dimmer.m_statusFlags & PlayParam::StatusFresh);
    EXPECT_EQ(device->m_params[Hue].m_kindFlags & PlayParam::KindAbstract, PlayParam::KindAbstract);
    EXPECT_FALSE(device->m_params[Pan].m_kindFlags & PlayParam::KindInverted);
    // The mask takes two bits, and comparing with the mask itself asks for both; a plain truth
    // test would pass with one.
    EXPECT_EQ(show.Device(2)->m_params[Pan].m_kindFlags & 0xC0, 0xC0) << "inverted pan";
    PlayParamFeature const* cyan = device->m_params[Cyan].Feature(0);
    ASSERT_NE(cyan, nullptr);
    EXPECT_EQ(cyan->m_flags,
              PlayParamFeature::Ranged | PlayParamFeature::ScalesWithIntensity | PlayParamFeature::Subtractive);
    EXPECT_EQ(device->m_params[Unranged].Feature(0)->m_flags, 0u);
    EXPECT_EQ(device->m_feedback.params[Tilt].funcId, 3);
    EXPECT_EQ(show.m_typeMap[20].count(1), 1u);
    // Parameter ids in the test show are the type times 100 plus the index, so Pan of type 20 is
    // 2001. The entry under it names fixture 1.
    EXPECT_EQ(show.m_paramMap[20 * 100 + Pan].count(1), 1u);
}

TEST_F(PlayParamTest, ArithmeticOfTheShownValue)
{
    struct Case {
        char const* name;
        unsigned int param;
        std::uint32_t value;
        std::int32_t offset;
        std::uint32_t total;
    };
    // The wrap has a period of 1000: 1100 becomes 100 and -200 becomes 800. The sum has to be
    // signed and wider than 16 bits, since 0xFF00 + 0x200 is 0x10100 and 0x100 - 0x200 is below
    // zero; cut to 16 bits they would show 0x100 and 0xFF00.
    Case const cases[] = {
        {"900 + 200 wraps round 0..1000 to 100", Pan, 900, 200, 100},
        {"900 + 200 held at 1000", Tilt, 900, 200, 1000},
        {"100 - 300 wraps round to 800", Pan, 100, -300, 800},
        {"100 - 300 held at 0", Tilt, 100, -300, 0},
        {"within the limits as it is", Tilt, 500, 20, 520},
        {"a total past 0xFFFF shows 0xFFFF", Unranged, 0xFF00, 0x200, 0xFFFF},
        {"a negative total shows 0", Unranged, 0x100, -0x200, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LtpTotal(c.param, c.value, c.offset), c.total);
    }
}

TEST_F(PlayParamTest, HtpAgainstLtpByTheLtpOwnersPriority)
{
    struct Case {
        std::int32_t ltpPriority;
        std::uint32_t shown;
        bool htpOwns;
    };
    // At equal priority the HTP level of 0x8000 is shown. An LTP owner of higher priority keeps
    // its 0x4000 although the HTP level is greater.
    for (Case const c : {Case{100, 0x8000, true}, Case{200, 0x4000, false}}) {
        SCOPED_TRACE(c.ltpPriority);
        // New playbacks for each case, so a feedback flag set in the first cannot be mistaken for
        // one of the second.
        PlayBack& ltp = Playback(c.ltpPriority);
        PlayBack& htp = Playback(100);
        PlayParam& param = device->m_params[Dimmer];
        ParamState& state = device->m_states[Dimmer];
        state = ParamState();
        state.m_status = ParamState::LtpTaken | ParamState::HtpContributed;
        param.m_ltpVal = param.m_heldLtpLevel = 0x4000;
        param.m_ltpOwner = &ltp;
        param.m_htpLevel = param.m_unscaledHtpLevel = 0x8000;
        param.m_htpOwner = &htp;
        param.Refresh(*device, state);
        param.CalculateTotalVal(*device, state);
        EXPECT_EQ(param.m_totalVal, c.shown);
        EXPECT_EQ(param.m_owner, c.htpOwns ? &htp : &ltp);
        EXPECT_EQ((ltp.m_feedbackFlags & 0x400) != 0, c.htpOwns) << "the LTP owner overridden";
    }
}

TEST_F(PlayParamTest, ColoursScaleWithTheIntensity)
{
    std::int32_t const zero = PlaybackFader::zeroPercent;
    std::int32_t const hundred = PlaybackFader::hundredPercent;
    struct Case {
        char const* name;
        std::uint32_t dimmer;
        std::uint32_t cyan;
        std::uint32_t tint;
    };
    // Tint is multiplied by the intensity, cyan has its distance from full multiplied: at half,
    // 0x4000 becomes 0x2000 for tint, while cyan's distance of 0xC000 shrinks to 0x6000 and leaves
    // 0xA000.
    Case const cases[] = {
        {"at zero percent the tint goes down, the subtractive cyan up", std::uint32_t(zero), std::uint32_t(hundred),
         std::uint32_t(zero)},
        {"at full both stay", std::uint32_t(hundred), 0x4000, 0x4000},
        {"at half", std::uint32_t(zero + (hundred - zero) / 2), 0xA000, 0x2000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The colours read the dimmer's total, so it has to be set before theirs is calculated.
        device->m_params[Dimmer].m_totalVal = c.dimmer;
        EXPECT_NEAR(LtpTotal(Cyan, 0x4000, 0), c.cyan, 1);
        EXPECT_NEAR(LtpTotal(Tint, 0x4000, 0), c.tint, 1);
    }
}

TEST_F(PlayParamTest, AnEmptyPercentRangeScalesByOne)
{
    PlaybackFader::hundredPercent = PlaybackFader::zeroPercent;
    device->m_params[Dimmer].m_totalVal = 0x1234;
    // With both ends equal there is no width to divide by, so the scale is taken as 1 and the
    // dimmer's 0x1234 has no effect: 0x4000 + 0x10 = 0x4010.
    EXPECT_EQ(LtpTotal(Tint, 0x4000, 0x10), 0x4010u);
}

TEST_F(PlayParamTest, MatchFindsTheRangeAndFraction)
{
    PlayParam& param = device->m_params[Tilt];
    // The parameter reads its ranges through the show's own record, so the feature is swapped
    // there. The show is built anew for each test, which keeps the change from reaching others.
    Lumadex::Parameter& parameter = const_cast<Lumadex::Parameter&>(*param.Config().m_param);
    parameter.paramFeatures[0] = TwoRanges(DegreesUnit);
    param.m_feature = 0;
    struct Case {
        char const* name;
        std::uint32_t total;
        std::uint32_t range;
        std::uint32_t fraction;
    };
    // The fraction runs from 0 to 0x10000 within the range: (0x1800 - 0x1000) / 0x1000 is a half,
    // 0x8000. A total in the gap belongs to the range before it at its full end, and one outside
    // is held at the nearest end, so these cases all match.
    Case const cases[] = {
        {"below the first range", 0x0800, 0, 0},
        {"inside the first, halfway", 0x1800, 0, 0x8000},
        {"past the first range's end", 0x2800, 0, 0x10000},
        {"at the second's start", 0x3000, 1, 0},
        {"past the last", 0xF000, 1, 0x10000},
    };
    // Looking a table up must not insert an empty entry for a curve that has none, as operator[]
    // of a map would.
    std::size_t const cached = _hConvTable.size();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        PlayParam::MatchRes const res = Match(param, c.total, DegreesUnit);
        EXPECT_FALSE(res.noMatch);
        EXPECT_EQ(res.rangeId, c.range);
        EXPECT_EQ(res.fraction, c.fraction);
    }
    EXPECT_EQ(_hConvTable.size(), cached) << "a missing table is identity and leaves the cache as it was";

    _hConvTable[parameter.paramFeatures[0].convCurveId] =
        Comm::ConstObjectRef<Lumadex::ConvTable>(merrowtest::FlatTable<Lumadex::ConvTable>(0x2000));
    // The same total gave 0x8000 without a table, so the table is applied to the fraction after
    // the range has been found.
    EXPECT_EQ(Match(param, 0x1800, DegreesUnit).fraction, 0x4000u) << "through the conversion table";
    EXPECT_TRUE(Match(param, 0x1800, 77).noMatch) << "a unit the cache lacks";
}

TEST_F(PlayParamTest, MatchOfADiscreteUnitTakesOnlyARangeStart)
{
    PlayParam& wheel = device->m_params[Wheel];
    PlayParam::MatchRes res = Match(wheel, 10, SlotUnit);
    EXPECT_FALSE(res.noMatch);
    EXPECT_EQ(res.rangeId, 1u);
    // No nearest slot is taken: 11 lies between the starts 10 and 20 and matches nothing.
    EXPECT_TRUE(Match(wheel, 11, SlotUnit).noMatch);
    EXPECT_TRUE(Match(device->m_params[Unranged], 0, PercentUnit).noMatch) << "a feature without ranges";
}

TEST_F(PlayParamTest, InvertedPanMapsTheBottomLikeTheTop)
{
    std::unique_ptr<PlayDevice> inverted = show.Device(2);
    PlayParam& plain = device->m_params[Pan];
    PlayParam& mirrored = inverted->m_params[Pan];
    for (std::uint32_t const total : {0u, 0x4000u, 0x8000u, 0xFFFFu}) {
        SCOPED_TRACE(total);
        PlayParam::MatchRes const a = Match(mirrored, total, DegreesUnit);
        // A mirrored total must match where its distance from 0xFFFF does on the plain pan, so
        // 0x4000 pairs with 0xBFFF. Both devices have the same type, and only the fixture's invert
        // setting differs.
        PlayParam::MatchRes const b = Match(plain, 0xFFFF - total, DegreesUnit);
        EXPECT_EQ(a.rangeId, b.rangeId);
        EXPECT_NEAR(double(a.fraction), double(b.fraction), 2.0);
    }
    EXPECT_EQ(Match(mirrored, 0, DegreesUnit).fraction, 0x10000u);
}

TEST_F(PlayParamTest, AnUnheldParameterReturnsToItsDefault)
{
    PlayParam& tilt = device->m_params[Tilt];
    EXPECT_EQ(LtpTotal(Tilt, 700, 0), 700u);
    ParamState& state = device->m_states[Tilt];
    // Clearing the state leaves no claim for this frame, so the 700 shown before must give way to
    // the default, and no playback owns the parameter.
    state = ParamState();
    tilt.Refresh(*device, state);
    tilt.CalculateTotalVal(*device, state);
    EXPECT_EQ(tilt.m_totalVal, tilt.m_defaultVal) << "releasable";
    EXPECT_EQ(tilt.m_owner, nullptr);
}

// The hue reads through the degrees unit and the saturation through the
// percent unit, each by its own id.
TEST_F(PlayParamTest, HueAndSaturationBecomeCyanMagentaYellow)
{
    Lumadex::Unit const& degrees = *_hUnit[DegreesUnit];
    Lumadex::Unit const& percent = *_hUnit[PercentUnit];
    for (int const hueDegrees : {0, 120, 200}) {
        SCOPED_TRACE(hueDegrees);
        PlayParam& hue = device->m_params[Hue];
        PlayParam& saturation = device->m_params[Saturation];
        device->m_states[Hue] = ParamState();
        device->m_states[Hue].m_status = ParamState::LtpTaken;
        device->m_states[Saturation] = ParamState();
        device->m_states[Saturation].m_status = ParamState::LtpTaken;
        // Actual values carry 14 fraction bits, hence the shift. The expected colour below is
        // worked out from the stored unit value read back, so rounding in this conversion affects
        // both sides alike.
        hue.m_ltpVal = degrees.ActVal2UnitVal(hueDegrees << 14);
        saturation.m_ltpVal = percent.ActVal2UnitVal(100 << 14);
        LSetting out[3];
        DoAbstract_HS2CMY(*device, Hue, Saturation, out);
        Lumadex::XfHS hs;
        // Dividing by 360 first gives a part of the circle in 14 bits, and the shift makes it 24:
        // 120 degrees are 1966080 / 360 = 5461, then 5592064, about a third of 0x1000000. Shifting
        // first would pass 32 bits near a full turn. The mask brings 360 degrees back to 0.
        hs.h = ((degrees.UnitVal2ActVal(hue.m_ltpVal) / 360) << 10) & 0xFFFFFF;
        // Not masked like the hue: full saturation comes to 16384 << 10 = 0x1000000, which the
        // mask would turn into 0.
        hs.s = (percent.UnitVal2ActVal(saturation.m_ltpVal) / 100) << 10;
        Lumadex::RGB const rgb = Lumadex::XfHStoRGB(hs);
        // Cyan, magenta and yellow are what red, green and blue lack to full.
        int const expected[3] = {Lumadex::Res24One - rgb.r, Lumadex::Res24One - rgb.g, Lumadex::Res24One - rgb.b};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(out[i].feature, 0u);
            EXPECT_NEAR(double(out[i].value), double(expected[i]) / Lumadex::Res24One * 0xFFFF, 2.0) << i;
        }
    }
}

TEST(PlayParamInitTest, TheDependencyMaskStopsAtTheDevicesParameters)
{
    merrowtest::EngineClocks clocks;
    merrowtest::EngineShow show;
    show.AddType(30, {{2, {WholeFeature(DegreesUnit)}}, {3, {WholeFeature(DegreesUnit)}}});
    show.AddFixture(1, 30);
    show.Open();
    auto& parameter = const_cast<Lumadex::Parameter&>(
        *Comm::ConstObjectRef<Lumadex::Parameter>(Lumadex::Parameter::parray->GetObject(30 * 100 + 0, throw_off)));
    // The bits are changed before a device is made, since the mask is worked out during its setup.
    // Bit 1 names the second of two parameters; bit 39 names none and must be left out, not
    // written past the mask's two bytes.
    parameter.mutexParams.resize(40, false);
    parameter.mutexParams.set(1);
    parameter.mutexParams.set(39);
    testsupport::ScopedLogRecorder log;
    std::unique_ptr<PlayDevice> first = show.Device(1);
    std::unique_ptr<PlayDevice> second = show.Device(1);
    EXPECT_EQ(first->m_params[0].Config().m_dependencyMask, (std::vector<std::uint8_t>{0, 1}));
    std::size_t warnings = 0;
    for (std::string const& text : log->Texts())
        warnings += text.find("Dependency bits past the parameters of type 30") != std::string::npos;
    // Two devices of type 30 meet the same stray bit, but the second adds no warning.
    EXPECT_EQ(warnings, 1u) << "one a type";
}

TEST(PlayParamInitTest, AMissingParameterOrSlotPartnerFailsTheDevice)
{
    merrowtest::EngineClocks clocks;
    merrowtest::EngineShow show;
    show.AddType(31, {{139, {testsupport::Feature(SlotUnit, {{0, 0}, {1, 1}})}},
                      {164, {testsupport::Feature(PercentUnit, {{0, 0xFFFF}})}}});
    show.AddFixture(1, 31);
    // The id is changed in this fixture's own list and not in the type, so fixture 1 of the same
    // type still finds both its parameters.
    show.AddFixture(2, 31).sharedParamIds[0].paramId = 9999;
    show.AddFixture(3, 31).sharedParamIds[1].paramId = 9998;
    show.Open();
    std::unique_ptr<PlayDevice> paired = show.Device(1);
    // Masking with both flags and comparing with one shows that the slot is not also taken for an
    // offset.
    EXPECT_EQ(paired->m_params[0].m_kindFlags & (PlayParam::KindSlot | PlayParam::KindOffset), PlayParam::KindSlot);
    EXPECT_EQ(paired->m_params[0].Config().m_slotCount, 2);
    EXPECT_EQ(paired->m_params[0].Config().m_offsetMode, 0) << "the offset's first range has a size";
    EXPECT_EQ(paired->m_params[1].m_kindFlags & (PlayParam::KindSlot | PlayParam::KindOffset), PlayParam::KindOffset);
    EXPECT_THROW(show.Device(2), parameter_error);
    EXPECT_THROW(show.Device(3), parameter_error) << "the slot's offset partner is gone";
    // Fixture 4 was not added to the show, and that raises a different error from a fixture whose
    // parameter is missing.
    EXPECT_THROW(show.Device(4), fixture_error);
}

} // namespace
