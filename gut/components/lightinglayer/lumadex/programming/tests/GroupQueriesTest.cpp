/*
 * Asks one Group object about the fixtures of other groups: default values, bumped and wrapped
 * values, the features on offer and the closest value in range. The fixture class builds a small
 * show of parameters, fixtures and five group bodies, opens it and points the static
 * GroupBody::parray at its bodies. Each question then passes a group id, which picks the selection
 * that answers. Some answers come from the fixture with the lowest id, some from the first that
 * has the function, and some are combined over the selection.
 */
#include "lightinglayer/lumadex/programming/lumadex_group.h"

#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/lumadex_res_body.h"
#include "testsupport/lumadex/FeatureShow.h"
#include "testsupport/lumadex/FixtureSelection.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>

namespace {

using namespace Lumadex;
using testsupport::Feature;
using testsupport::SelectionOf;

constexpr unsigned int dimmer = 20;
constexpr unsigned int zoom = 25;

// Group 1: fixtures 7 and 3, of which only 7 has the zoom. Group 2: none.
// Group 3: fixtures clamped to 0-40 and 60-100. Group 4: one clamped to
// 0-45, one with ranges [0, 45] and [60, 70]. Group 5: a fixture that is
// not there.
class GroupQueriesTest : public ::testing::Test {
protected:
    GroupQueriesTest()
    {
        m_show.AddFunction(dimmer, {0, 1});
        m_show.AddFunction(zoom, {0});
        Parameter& first = m_show.AddParameter(203, dimmer, {Feature(0, {{10, 20}, {30, 40}, {50, 60}})});
        // Set by hand, so that fixture 3 can be told by its default of 33.
        first.paramFeatures[0].defaultVal.data = 33;
        m_show.AddParameter(207, dimmer, {Feature(0, {{0, 100}})});
        m_show.AddParameter(257, zoom, {Feature(0, {{5, 50}})});
        m_show.AddParameter(210, dimmer, {Feature(0, {{0, 40}})});
        m_show.AddParameter(211, dimmer, {Feature(0, {{60, 100}})});
        m_show.AddParameter(212, dimmer, {Feature(0, {{0, 45}})});
        m_show.AddParameter(213, dimmer, {Feature(0, {{0, 45}, {60, 70}})});
        m_show.AddFixture(3, 1, {{203, dimmer}});
        m_show.AddFixture(7, 1, {{207, dimmer}, {257, zoom}});
        m_show.AddFixture(10, 1, {{210, dimmer}});
        m_show.AddFixture(11, 1, {{211, dimmer}});
        m_show.AddFixture(12, 1, {{212, dimmer}});
        m_show.AddFixture(13, 1, {{213, dimmer}});
        // Fixture 7 is named first although 3 has the lower id, so an answer taken in the order
        // given here would differ from the expected one.
        m_show.Store(GroupBody::ArrayId, 1, new GroupBody(SelectionOf({7, 3})));
        m_show.Store(GroupBody::ArrayId, 2, new GroupBody);
        m_show.Store(GroupBody::ArrayId, 3, new GroupBody(SelectionOf({11, 10})));
        m_show.Store(GroupBody::ArrayId, 4, new GroupBody(SelectionOf({12, 13})));
        m_show.Store(GroupBody::ArrayId, 5, new GroupBody(SelectionOf({99})));
        m_show.Open();
        // Static, and so shared by all tests of the program; the destructor empties it again so
        // that no later test sees this show's array.
        GroupBody::parray = m_show.Show().Array(GroupBody::ArrayId);
    }
    ~GroupQueriesTest() override
    {
        // Runs while the show still stands, since m_show is destroyed only after this body has
        // ended.
        ResGroupBodyArray::Cleanup();
        GroupBody::parray = Comm::ArrayRef();
    }

    struct Closest {
        bool ok;
        unsigned int result;
        bool atMin;
        bool atMax;
    };
    Closest CalculateValueInRange(unsigned int group, unsigned int feature, unsigned int value) const
    {
        // 1234 is a marker: when it is still there afterwards, the call has written no result.
        Closest c{false, 1234, false, false};
        // Passed because the call needs it; its value afterwards is not reported.
        bool wrapped = true;
        c.ok = m_group.CalculateValueInRange(dimmer, feature, value, c.result, c.atMin, c.atMax, wrapped, group);
        return c;
    }

    testsupport::FeatureShow m_show{GroupBody::ArrayId};
    // The group the questions are asked of names none of them.
    Group const m_group;
};

TEST_F(GroupQueriesTest, TheFirstFixtureIsTheLowestId)
{
    EXPECT_EQ(m_group.GetParamFeatureDefaultVal(1, dimmer, 0), 33u);
    unsigned int value = 35;
    // 35 lies in fixture 3's range 30 to 40, and the bump leads to 50, where its next range
    // starts. Fixture 7 has the single range 0 to 100 and no such step.
    m_group.BumpFeatureValue(dimmer, 0, value, true, 1);
    EXPECT_EQ(value, 50u);
    unsigned int out = 0;
    m_group.WrapFeature(dimmer, 0, 5, true, out, 1);
    EXPECT_EQ(out, 15u);
    // The zoom of fixture 7 is not the first fixture's.
    EXPECT_EQ(m_group.GetParamFeatureDefaultVal(1, zoom, 0), 0u);
    // An empty group answers as a fixture without the function.
    EXPECT_EQ(m_group.GetParamFeatureDefaultVal(2, dimmer, 0), 0u);
    SettingComboList list;
    EXPECT_TRUE(m_group.CorrectInvalidCombo(dimmer, 0, 15, 0, list, 2));
    m_group.GetInvalidComboFuncs(dimmer, 0, 15, list, 2);
    EXPECT_TRUE(list.empty());
    // These two take no group id, so they ask about m_group itself, which has no fixtures.
    EXPECT_TRUE(m_group.CheckMutexFuncs(dimmer).empty());
    EXPECT_TRUE(m_group.CheckUnmutexFuncs(dimmer).empty());
}

TEST_F(GroupQueriesTest, AnyFixtureOrTheFirstWithADefaultAnswersForTheGroup)
{
    EXPECT_TRUE(m_group.CheckFeatureExists(0, zoom, 1));
    EXPECT_FALSE(m_group.CheckFeatureExists(1, zoom, 1));
    EXPECT_FALSE(m_group.CheckFeatureExists(0, zoom, 2));
    // Fixture 3 comes first but has no zoom, so it is passed over and fixture 7 answers. When no
    // fixture has the function, the answer is 0xFFFFFFFF.
    EXPECT_EQ(m_group.GetParamDefaultFeatureId(zoom, 1), 0u);
    EXPECT_EQ(m_group.GetParamDefaultFeatureId(zoom, 2), 0xFFFFFFFFu);
    EXPECT_EQ(m_group.GetParamDefaultFeatureId(zoom, 3), 0xFFFFFFFFu);
    // 9 is a marker too: the zoom of group 1 replaces it with 0, while the empty group 2 leaves it
    // alone.
    unsigned int feature = 9;
    UnitValue value(1, 2);
    m_group.GetParamDefaultValue(zoom, 1, feature, value);
    EXPECT_EQ(feature, 0u);
    EXPECT_EQ(value, UnitValue(0, 5));
    feature = 9;
    m_group.GetParamDefaultValue(zoom, 2, feature, value);
    EXPECT_EQ(feature, 9u);

    // The query adds to the set it is given, so the 4 stays beside the 0 that was found.
    std::set<unsigned int> features{4};
    m_group.GetAvailableContinuousFeatures(zoom, features, 1);
    EXPECT_EQ(features, (std::set<unsigned int>{0, 4}));
    std::set<unsigned int> untouched{4};
    m_group.GetAvailableContinuousFeatures(dimmer, untouched, 2);
    m_group.GetAvailableDiscreteFeatures(dimmer, untouched, 1);
    m_group.GetAvailableUnaryFeatures(dimmer, untouched, 1);
    EXPECT_EQ(untouched, (std::set<unsigned int>{4}));
    qor::vector<UnitValue> settings;
    m_group.GetAvailableDiscreteFeatureSettings(dimmer, 0, settings, 1);
    // Three ranges of fixture 3 and one of fixture 7 make four.
    EXPECT_EQ(settings.size(), 4u);
}

TEST_F(GroupQueriesTest, TheClosestResultWinsAndEqualOnesAndTheirFlags)
{
    // In group 3 the value 50 is clamped to 40 by fixture 10 and to 60 by fixture 11, both 10
    // away, so the lower fixture's 40 wins with its atMax. In group 4 both fixtures give 45: it is
    // the top for fixture 12, but fixture 13 reaches 70, so atMax is false once the flags are
    // ANDed. An empty group succeeds with 0xFFFF and both flags set.
    struct Case {
        char const* what;
        unsigned int group;
        unsigned int feature;
        unsigned int value;
        Closest expected;
    } const cases[] = {
        {"40 and 60 for 50: the lower fixture's", 3, 0, 50, {true, 40, false, true}},
        {"45 and 45: the flags ANDed", 4, 0, 50, {true, 45, false, false}},
        {"an empty group", 2, 0, 50, {true, 0xFFFF, true, true}},
        {"a discrete feature", 3, 1, 50, {false, 1234, false, false}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Closest const got = CalculateValueInRange(c.group, c.feature, c.value);
        EXPECT_EQ(got.ok, c.expected.ok);
        EXPECT_EQ(got.result, c.expected.result);
        EXPECT_EQ(got.atMin, c.expected.atMin);
        EXPECT_EQ(got.atMax, c.expected.atMax);
    }
}

TEST_F(GroupQueriesTest, AFixtureThatIsGoneRaisesTheDatabasesError)
{
    unsigned int value = 0;
    // The body of group 5 exists, but fixture 99, which it names, was never added.
    EXPECT_ANY_THROW(m_group.BumpFeatureValue(dimmer, 0, value, true, 5));
    EXPECT_ANY_THROW(CalculateValueInRange(5, 0, 50));
}

} // namespace
