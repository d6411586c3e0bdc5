/*
 * Checks how a fixture answers questions about a function's features: which exist, their defaults
 * and limits, and how a value is stepped, clamped, wrapped or moved to the nearest range. A single
 * fixture carries one function with eight features, each of a different kind, and a second
 * function that has no parameter and is known to the library alone. The tests call the fixture's
 * methods directly. Most output arguments start with a recognisable value, so a test can also see
 * when a call leaves them alone.
 */
#include "lightinglayer/lumadex/library/lumadex_fixture.h"

#include "testsupport/lumadex/FeatureShow.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using Lumadex::Fixture;
using Lumadex::UnitValue;

// The fixture has a parameter for 20 only. Function 4 is in the library without a parameter, and
// 21 is in neither, so it takes the failure path of each method.
constexpr unsigned int dimmer = 20;
constexpr unsigned int virtual_function = 4;
constexpr unsigned int missing = 21;

// Feature indexes of the test function.
enum : unsigned int {
    // The values are positions in the two lists of the constructor, units in AddFunction and
    // features in AddParameter, so all three must keep one order.
    turning,   // 0 to 360, wrapping
    clamped,   // 100 to 200
    twoRanges, // [10, 20] and [40, 50]
    wheel,     // discrete: 5, 10 and 10 to 12
    unary,     // unit 8, whose unit object is continuous
    empty,     // no ranges
    tailGap,   // [10, 20] and [40, 50] up to 100
    tailWrap,  // the same, wrapping
};

// One fixture whose function 20 has a feature of every kind.
class FixtureFeaturesTest : public ::testing::Test {
protected:
    FixtureFeaturesTest()
    {
        // One unit for each feature in the order of the enum: the 1 makes wheel discrete and the 8
        // makes unary unary.
        m_show.AddFunction(dimmer, {0, 0, 0, 1, 8, 0, 0, 0});
        Lumadex::Function& calibration = m_show.AddFunction(virtual_function, {0, 0}, 1);
        // Feature 1 is the default of this function, so 77 is the value that a lookup in the
        // library has to return.
        calibration.features[1].defaultValue = UnitValue(0, 77);
        // The last two features give their limits, 0 and 100, apart from their ranges, which
        // leaves room after 50. For the others the limits follow from the ranges.
        Lumadex::Parameter& parameter = m_show.AddParameter(
            100, dimmer,
            {testsupport::Feature(0, {{0, 360}}, true), testsupport::Feature(0, {{100, 200}}),
             testsupport::Feature(0, {{10, 20}, {40, 50}}), testsupport::Feature(1, {{5, 5}, {10, 10}, {10, 12}}),
             testsupport::Feature(8, {{0, 0xFFFF}}), testsupport::Feature(0, {}),
             testsupport::Feature(0, {{10, 20}, {40, 50}}, false, 0, 100),
             testsupport::Feature(0, {{10, 20}, {40, 50}}, true, 0, 100)});
        // A default other than feature 0 shows that the parameter is really asked.
        parameter.defaultFeatureId = clamped;
        m_show.Open();
        m_fixture.reset(testsupport::FeatureShow::MakeFixture(1, {{100, dimmer}}));
    }

    testsupport::FeatureShow m_show;
    std::unique_ptr<Fixture> m_fixture;
};

TEST_F(FixtureFeaturesTest, TheAvailableFeaturesAreSortedByTheirUnits)
{
    // Seeded with an id that no feature has, to show that the call adds to the set and does not
    // clear it.
    std::set<unsigned int> unaryFeatures{99};
    std::set<unsigned int> continuous;
    std::set<unsigned int> discrete;
    m_fixture->GetAvailableUnaryFeatures(dimmer, unaryFeatures);
    m_fixture->GetAvailableContinuousFeatures(dimmer, continuous);
    m_fixture->GetAvailableDiscreteFeatures(dimmer, discrete);
    // What the set held stays; a feature without ranges is in none.
    EXPECT_EQ(unaryFeatures, (std::set<unsigned int>{99, unary}));
    // The unary feature is listed here too, since its unit is continuous: the two sets may
    // overlap.
    EXPECT_EQ(continuous, (std::set<unsigned int>{turning, clamped, twoRanges, unary, tailGap, tailWrap}));
    EXPECT_EQ(discrete, (std::set<unsigned int>{wheel}));

    std::set<unsigned int> untouched{7};
    m_fixture->GetAvailableUnaryFeatures(missing, untouched);
    m_fixture->GetAvailableContinuousFeatures(missing, untouched);
    m_fixture->GetAvailableDiscreteFeatures(missing, untouched);
    EXPECT_EQ(untouched, (std::set<unsigned int>{7}));
}

TEST_F(FixtureFeaturesTest, DiscreteSettingsAreTheRangeStartsEachOnce)
{
    qor::vector<UnitValue> settings;
    m_fixture->GetAvailableDiscreteFeatureSettings(dimmer, wheel, settings);
    // The range starts are 5, 10 and 10, so the third range adds nothing.
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0], UnitValue(1, 5));
    EXPECT_EQ(settings[1], UnitValue(1, 10));

    qor::vector<UnitValue> held;
    // Duplicates are also checked against what the caller passes in: 10 is held already, so 5
    // alone is appended and comes second.
    held.push_back(UnitValue(1, 10));
    m_fixture->GetAvailableDiscreteFeatureSettings(dimmer, wheel, held);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[1], UnitValue(1, 5));

    qor::vector<UnitValue> none;
    m_fixture->GetAvailableDiscreteFeatureSettings(dimmer, empty, none);
    m_fixture->GetAvailableDiscreteFeatureSettings(dimmer, 40, none);
    m_fixture->GetAvailableLabelValueSettings(dimmer, wheel, none);
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(m_fixture->LabelValuesAvailable(dimmer, wheel));
}

TEST_F(FixtureFeaturesTest, DefaultsComeFromTheParameterOrForAVirtualFunctionTheLibrary)
{
    EXPECT_EQ(m_fixture->GetParamDefaultFeatureId(dimmer), unsigned{clamped});
    EXPECT_EQ(m_fixture->GetParamDefaultFeatureId(missing), 0xFFFFFFFFu);
    EXPECT_EQ(m_fixture->GetParamFeatureDefaultVal(dimmer, clamped), 100u);
    // A feature or function that is not there gives 0, which cannot be told from a real default of
    // 0.
    EXPECT_EQ(m_fixture->GetParamFeatureDefaultVal(dimmer, 40), 0u);
    EXPECT_EQ(m_fixture->GetParamFeatureDefaultVal(missing, 0), 0u);

    UnitValue value(5, 5);
    m_fixture->GetParamFeatureDefaultValue(missing, 0, value);
    // For a missing function this call leaves the value as it was, unlike GetParamDefaultValue
    // below, which makes it invalid.
    EXPECT_EQ(value, UnitValue(5, 5));
    m_fixture->GetParamFeatureDefaultValue(dimmer, twoRanges, value);
    // The default is the start of the first range.
    EXPECT_EQ(value, UnitValue(0, 10));

    unsigned int feature = 0;
    m_fixture->GetParamDefaultValue(dimmer, feature, value);
    EXPECT_EQ(feature, unsigned{clamped});
    EXPECT_EQ(value, UnitValue(0, 100));
    m_fixture->GetParamDefaultValue(virtual_function, feature, value);
    EXPECT_EQ(feature, 1u);
    EXPECT_EQ(value.data, 77u);
    // Both outputs are overwritten, so nothing of the calibration function's 1 and 77 remains.
    m_fixture->GetParamDefaultValue(missing, feature, value);
    EXPECT_EQ(feature, 0xFFFFFFFFu);
    EXPECT_FALSE(value.IsValid());

    EXPECT_EQ(m_fixture->GetRange(dimmer, clamped).data, 0u);
    EXPECT_FALSE(m_fixture->GetRange(missing, 0).IsValid());
}

TEST_F(FixtureFeaturesTest, AFeatureExistsWithRangesOrInTheLibraryForAVirtualFunction)
{
    struct {
        unsigned int feature;
        unsigned int function;
        bool exists;
    } const cases[] = {
        {turning, dimmer, true}, {empty, dimmer, false},      {40, dimmer, false},
        {0, missing, false},     {1, virtual_function, true}, {2, virtual_function, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.feature << " of " << c.function);
        EXPECT_EQ(m_fixture->CheckFeatureExists(c.feature, c.function), c.exists);
    }
    // 45 lies in [40, 50], the range at index 1; 30 lies in the gap between the ranges and gets
    // the invalid id.
    EXPECT_EQ(m_fixture->Unitval2RangeId(dimmer, twoRanges, 45), 1u);
    EXPECT_EQ(m_fixture->Unitval2RangeId(dimmer, twoRanges, 30), 0xFFFFFFFFu);
    EXPECT_EQ(m_fixture->Unitval2RangeId(missing, 0, 0), 0xFFFFFFFFu);
}

TEST_F(FixtureFeaturesTest, SteppingIsCyclicAndAValueInNoRangeIsRefused)
{
    testsupport::ScopedLogRecorder log;
    // Steps go by range, not by value: 12 is in the third range, so forward wraps to the first, 5.
    // From 5 backward wraps to the third range and returns its start, 10. 7 is in no range and
    // becomes the invalid value.
    struct {
        unsigned int from;
        bool forward;
        unsigned int to;
    } const cases[] = {{12, true, 5}, {5, false, 10}, {5, true, 10}, {10, false, 5}, {7, true, 0xFFFFFFFF}};
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << (c.forward ? " forward" : " backward"));
        unsigned int value = c.from;
        m_fixture->BumpFeatureValue(dimmer, wheel, value, c.forward);
        EXPECT_EQ(value, c.to);
    }
    EXPECT_EQ(log->Count(Os::Log::Error, "Invalid range id for value 7"), 1u);
    unsigned int value = 12;
    m_fixture->BumpFeatureValue(missing, 0, value, true);
    // Without a parameter the value stays, whereas a value in no range is overwritten.
    EXPECT_EQ(value, 12u);
}

TEST_F(FixtureFeaturesTest, FeatureDataOfContinuousAndDiscreteFeatures)
{
    // Each output starts with a value that the first call should change, apart from several, which
    // a discrete feature does not set.
    unsigned int minimum = 1;
    unsigned int maximum = 1;
    bool canWrap = true;
    bool several = true;
    ASSERT_TRUE(m_fixture->GetFeatureData(dimmer, wheel, minimum, maximum, canWrap, several));
    EXPECT_EQ(minimum, 0xFFFFu);
    EXPECT_EQ(maximum, 0xFFFFu);
    EXPECT_FALSE(canWrap);
    EXPECT_TRUE(several) << "left alone for a discrete feature";
    ASSERT_TRUE(m_fixture->GetFeatureData(dimmer, turning, minimum, maximum, canWrap, several));
    EXPECT_EQ(minimum, 0u);
    EXPECT_EQ(maximum, 360u);
    EXPECT_TRUE(canWrap);
    EXPECT_FALSE(several);
    EXPECT_FALSE(m_fixture->GetFeatureData(dimmer, empty, minimum, maximum, canWrap, several));
    EXPECT_FALSE(m_fixture->GetFeatureData(missing, 0, minimum, maximum, canWrap, several));
    // The two failed calls left the limits of the turning feature in place.
    EXPECT_EQ(maximum, 360u);
}

// Both flags set by the caller: one left set names the limit clamped to.
TEST_F(FixtureFeaturesTest, CalculateValueInRangeClampsWrapsAndPicksTheNearestRange)
{
    // A turn of 360 takes 1000 to 1000 - 720 = 280, and 360 itself to 0. In the gap from 20 to 40
    // the middle, 30, goes down and 31 goes up. With tailWrap, 95 is nearer to the end of the turn
    // than to 50 and wraps to 10, while 70 goes back to 50.
    struct Case {
        char const* what;
        unsigned int feature;
        unsigned int value;
        bool ok;
        unsigned int result;
        bool atMin;
        bool atMax;
        bool wrapped;
        // Placed last with a default, so only the row for a missing function has to name one.
        unsigned int function = dimmer;
    } const cases[] = {
        {"over the top of a turn", turning, 370, true, 10, false, false, true},
        {"the top itself", turning, 360, true, 0, false, false, true},
        {"more than one turn over", turning, 1000, true, 280, false, false, true},
        {"inside a turn", turning, 359, true, 359, false, false, false},
        {"below a clamped span", clamped, 50, true, 100, true, false, false},
        {"above a clamped span", clamped, 250, true, 200, false, true, false},
        {"inside a clamped span", clamped, 150, true, 150, false, false, false},
        {"the middle of a gap goes down", twoRanges, 30, true, 20, false, false, false},
        {"past the middle goes up", twoRanges, 31, true, 40, false, false, false},
        {"before the first range", twoRanges, 5, true, 10, true, false, false},
        {"inside the second range", twoRanges, 45, true, 45, false, false, false},
        {"after the last range", tailGap, 60, true, 50, false, false, false},
        {"after the last range, wrapping, near the end", tailWrap, 95, true, 10, false, false, true},
        {"after the last range, wrapping, near the range", tailWrap, 70, true, 50, false, false, false},
        {"above every range and the maximum", tailGap, 150, true, 100, false, true, false},
        {"a discrete start", wheel, 10, true, 10, true, true, false},
        {"a discrete value that is no start", wheel, 11, false, 1234, true, true, false},
        {"a feature without ranges", empty, 10, false, 1234, true, true, false},
        {"a function without a parameter", 0, 10, false, 1234, true, true, false, missing},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // 1234 is no valid result in the table, so finding it again shows that a refused value
        // wrote nothing; the flags then stay set as well.
        unsigned int result = 1234;
        bool atMin = true;
        bool atMax = true;
        bool wrapped = false;
        EXPECT_EQ(m_fixture->CalculateValueInRange(c.function, c.feature, c.value, result, atMin, atMax, wrapped),
                  c.ok);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(atMin, c.atMin);
        EXPECT_EQ(atMax, c.atMax);
        EXPECT_EQ(wrapped, c.wrapped);
    }
}

TEST_F(FixtureFeaturesTest, WrappingLandsInsideTheSpanWhateverTheOvershoot)
{
    // The overshoot is the distance past the limit: 725 upward is two turns and 5, so it lands on
    // 5; 370 downward is one turn and 10, so it lands on 360 - 10 = 350.
    struct {
        unsigned int overshoot;
        bool upward;
        unsigned int out;
    } const cases[] = {
        {10, true, 10},   {0, true, 0},  {360, true, 0},    {725, true, 5},
        {10, false, 350}, {0, false, 0}, {370, false, 350}, {0xFFFF - 360, true, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.overshoot << (c.upward ? " up" : " down"));
        unsigned int out = 1234;
        m_fixture->WrapFeature(dimmer, turning, c.overshoot, c.upward, out);
        EXPECT_EQ(out, c.out);
    }
}

} // namespace
