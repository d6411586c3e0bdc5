/*
 * Checks how the ranges of a parameter are walked, combined and turned into a Lumadex::Parameter.
 * The helpers build a MetaParam from bare ranges, and the fixture opens a small show whose library
 * supplies the names, units and defaults behind the expected values. MetaParamIterator steps
 * through one parameter, while MultiMetaParamIterator steps through several together and is what a
 * DmxQualifier is evaluated against. The later tests cover feature defaults and
 * MakeLumadexParameter, which hands its result back through a raw pointer that the caller must
 * own.
 */
#include "lightinglayer/lumadex/library/lumadex_meta_param_iterator.h"

#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/CompilerShow.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using Lumadex::ActValRange;
using Lumadex::DmxQualifier;
using Lumadex::DmxQualifierEl;
using Lumadex::MetaDmxEntry;
using Lumadex::MetaParam;
using Lumadex::MetaParamFeature;
using Lumadex::MetaParamIterator;
using Lumadex::MultiMetaParamIterator;
using testsupport::CompilerShow;

// As the second argument of ActValRange this makes a single value instead of a span.
constexpr int metaParamIteratorInvalid = Lumadex::ActVal::invalid;
constexpr unsigned int Dimmer = 1;
constexpr unsigned int Zoom = 40; // "Zoom": "Width" on the span unit, "Preset" on the modes
constexpr unsigned int Locked = 1018;

// A parameter of the function whose features hold these ranges.
MetaParam Param(unsigned int funcId, std::vector<std::vector<ActValRange>> const& features)
{
    MetaParam param;
    param.funcId = funcId;
    // Feature ids follow the position in the outer list, so for Zoom the first list is Width and
    // the second is Preset. The null entry passed with each range means these features hold values
    // but no DMX entries.
    unsigned int id = 0;
    for (auto const& ranges : features) {
        MetaParamFeature& feature = param.FindOrAddMetaParamFeature(id++, false);
        for (ActValRange const& r : ranges)
            feature.AddMetaParamRange(r, nullptr);
    }
    return param;
}

// Single values ten apart, starting at 0: Singles(3) gives 0, 10 and 20. Expectations below depend
// on this spacing.
std::vector<ActValRange> Singles(int count)
{
    std::vector<ActValRange> ranges;
    for (int i = 0; i < count; ++i)
        ranges.emplace_back(i * 10, metaParamIteratorInvalid);
    return ranges;
}

// googletest constructs the fixture anew for each test, so no test sees changes another one made
// to the show. Functions are added before Open, and the library is already open when a test body
// starts.
class MetaParamIteratorTest : public testing::Test {
protected:
    MetaParamIteratorTest()
    {
        // The third value of each feature is its library default: 0x8000 for Width, 1 for Preset.
        // The default value tests depend on both.
        show.AddFunction(Dimmer, L"Dimmer", {{L"Level", CompilerShow::Span, 0x8000, 0}});
        show.AddFunction(Zoom, L"Zoom",
                         {{L"Width", CompilerShow::Span, 0x8000, 0}, {L"Preset", CompilerShow::Modes, 1, 0}});
        show.AddFunction(Locked, L"Locked", {{L"Level", CompilerShow::Span, 0, 0}});
        show.Open();
    }

    CompilerShow show;
};

TEST_F(MetaParamIteratorTest, OneParameterIsWalkedFeatureByFeature)
{
    MetaParam const param = Param(Zoom, {Singles(2), Singles(3)});
    MetaParamIterator it(param);
    EXPECT_EQ(it.TotalRanges(), 5u);
    // The iterator stands on a valid position from construction, so that one is recorded before
    // the first Next. Four successful steps then complete the five positions.
    std::vector<std::pair<unsigned int, unsigned int>> visited{{it.FeatureIndex(), it.RangeIndex()}};
    while (it.Next())
        visited.emplace_back(it.FeatureIndex(), it.RangeIndex());
    EXPECT_EQ(visited, (std::vector<std::pair<unsigned int, unsigned int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}}));
    // A failed Next neither wraps round nor moves: the iterator stays on feature 1, range 2, whose
    // value is 20, until Reset takes it back.
    EXPECT_FALSE(it.Next());
    EXPECT_EQ(it.FeatureIndex(), 1u);
    EXPECT_EQ(it.RangeIndex(), 2u);
    EXPECT_EQ(it.CurrentRange().actValRange, ActValRange(20, metaParamIteratorInvalid));
    it.Reset();
    EXPECT_EQ(it.FeatureIndex(), 0u);

    MetaParam const single = Param(Dimmer, {Singles(1)});
    MetaParamIterator one(single);
    EXPECT_FALSE(one.Next());
}

TEST_F(MetaParamIteratorTest, CombinationsTurnTheFirstParameterFastest)
{
    qor::vector<MetaParam> params;
    params.push_back(Param(Dimmer, {Singles(2)}));
    params.push_back(Param(Zoom, {Singles(1), Singles(2)}));
    MultiMetaParamIterator combo(params);
    std::vector<std::pair<int, unsigned int>> seen;
    // The starting combination counts too, so the body has to run before the first Next; a plain
    // while loop would lose {0, 0}.
    do {
        unsigned int feature = 0;
        ActValRange dimmer;
        ActValRange zoom;
        ASSERT_TRUE(combo.CurrentFuncState(Dimmer, feature, dimmer));
        // This overwrites the feature id left by the Dimmer lookup, so the one recorded below is
        // Zoom's.
        ASSERT_TRUE(combo.CurrentFuncState(Zoom, feature, zoom));
        seen.emplace_back(dimmer.baseOrVal.data, feature * 100 + static_cast<unsigned int>(zoom.baseOrVal.data));
    } while (combo.Next());
    // Dimmer has two positions and Zoom three, one in feature 0 and two in feature 1, which makes
    // six combinations. Zoom advances when Dimmer starts over. The hundreds of the second number
    // are Zoom's feature and the rest is its value, so 110 means feature 1 at 10.
    EXPECT_EQ(seen,
              (std::vector<std::pair<int, unsigned int>>{{0, 0}, {10, 0}, {0, 100}, {10, 100}, {0, 110}, {10, 110}}));
    // Count follows the successful steps, not the combinations: six combinations take five steps,
    // and a failed Next adds nothing.
    EXPECT_EQ(combo.Count(), 5u);
    EXPECT_FALSE(combo.Next());
    EXPECT_EQ(combo.Count(), 5u);

    EXPECT_EQ(combo.FindParamIdx(params[1]), 1u);
    EXPECT_EQ(combo.FindParamIdx(Param(Locked, {Singles(1)})), MultiMetaParamIterator::NoParam);
    // An arbitrary marker: a lookup that fails must leave the caller's feature id alone.
    unsigned int untouched = 77;
    ActValRange range(1, 2);
    EXPECT_FALSE(combo.CurrentFuncState(Locked, untouched, range));
    EXPECT_EQ(untouched, 77u);

    EXPECT_EQ(combo.InputParamsString(), L"Dimmer#Zoom");
    // The expected value text comes from the library's own formatting, so the test pins down only
    // how the pieces are put together.
    auto text = [this](unsigned int unitId, ActValRange r) {
        Comm::ConstObjectRef<Lumadex::Unit> const unit(
            show.Show().Array(Lumadex::Unit::ArrayId)->GetObject(unitId, throw_off));
        return std::wstring(Lumadex::RangeToText(r, *unit).c_str());
    };
    // The walk has ended on the last combination, Dimmer at 10 and Zoom's second feature at 10.
    // This string uses feature names, whereas InputParamsString uses function names.
    EXPECT_EQ(std::wstring(combo.CurrentComboString()),
              L"Level " + text(CompilerShow::Span, ActValRange(10, metaParamIteratorInvalid)) + L"#Preset " +
                  text(CompilerShow::Modes, ActValRange(10, metaParamIteratorInvalid)));
}

TEST_F(MetaParamIteratorTest, QualifiersAreReadAgainstTheCombination)
{
    qor::vector<MetaParam> params;
    params.push_back(Param(Dimmer, {Singles(2)}));
    params.push_back(Param(Zoom, {Singles(2)}));
    // Next is not called here, so each case is read against the first combination: Dimmer at 0 and
    // Zoom's feature 0 at 0.
    MultiMetaParamIterator const combo(params);
    auto el = [](unsigned int funcId, unsigned int featureId, ActValRange range, bool touched = false) {
        DmxQualifierEl e;
        e.funcId = funcId;
        e.featureId = featureId;
        e.actValRange = range;
        e.isTouched = touched;
        return e;
    };
    DmxQualifierEl const dimmerAt0 = el(Dimmer, 0, ActValRange(0, metaParamIteratorInvalid));
    DmxQualifierEl const dimmerAt10 = el(Dimmer, 0, ActValRange(10, metaParamIteratorInvalid));
    DmxQualifierEl const anyZoom = el(Zoom, DmxQualifierEl::AnyFeature, ActValRange());
    // Zoom has neither feature 5 nor the value 99 here, yet this element holds, because the
    // touched flag outweighs both.
    DmxQualifierEl const touched = el(Zoom, 5, ActValRange(99, metaParamIteratorInvalid), true);
    DmxQualifierEl const otherFeature = el(Zoom, 1, ActValRange());
    DmxQualifierEl const missing = el(Locked, DmxQualifierEl::AnyFeature, ActValRange());
    auto q = [](std::initializer_list<DmxQualifierEl> elements, bool isOr) {
        DmxQualifier qualifier;
        qualifier.elements.assign(elements.begin(), elements.end());
        qualifier.isOr = isOr;
        return qualifier;
    };
    struct {
        char const* what;
        DmxQualifier qualifier;
        bool satisfied;
    } const cases[] = {
        {"empty AND", q({}, false), true},
        {"empty OR", q({}, true), false},
        {"AND of holding elements", q({dimmerAt0, anyZoom, touched}, false), true},
        {"AND with one failing", q({dimmerAt0, dimmerAt10}, false), false},
        {"OR with one holding", q({dimmerAt10, otherFeature, anyZoom}, true), true},
        {"OR of failing elements", q({dimmerAt10, otherFeature}, true), false},
        {"a function not iterated", q({missing}, false), false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.qualifier.SatisfiesCombo(combo), c.satisfied) << c.what;

    EXPECT_TRUE(q({}, false).AllElementsContainedInSet(qor::vector<MetaParam>()));
    EXPECT_TRUE(q({dimmerAt0, anyZoom}, false).AllElementsContainedInSet(params));
    // Containment needs every element's function in the set even for an OR: Dimmer is there,
    // Locked is not.
    EXPECT_FALSE(q({dimmerAt0, missing}, true).AllElementsContainedInSet(params));
    EXPECT_FALSE(q({dimmerAt0}, false).AllElementsContainedInSet(qor::vector<MetaParam>()));
}

TEST_F(MetaParamIteratorTest, TheDefaultValueFallsBackToTheFirstRange)
{
    // The library default, unit value 0x8000, is 50 on the span unit.
    MetaParam param = Param(Zoom, {{ActValRange(10, 20), ActValRange(50, metaParamIteratorInvalid)},
                                   {ActValRange(3, metaParamIteratorInvalid)}});
    EXPECT_EQ(param.GetFeatureDefaultActVal(0), 50);
    param.metaParamFeatures.front().metaParamRanges[1].actValRange = ActValRange(60, metaParamIteratorInvalid);
    // The ranges now cover 10 to 30 and the value 60. The library default 50 lies in neither, so
    // the base of the first range is used.
    EXPECT_EQ(param.GetFeatureDefaultActVal(0), 10);
    param.metaParamFeatures.front().defaultActVal.data = 15;
    // A default set on the feature itself goes before the library's 50.
    EXPECT_EQ(param.GetFeatureDefaultActVal(0), 15);
    // A discrete library default is taken as it stands: 1 lies in no range.
    EXPECT_EQ(param.GetFeatureDefaultActVal(1), 3);
}

TEST_F(MetaParamIteratorTest, AShowParameterHasAFeaturePerLibraryFeature)
{
    Lumadex::MetaType type;
    MetaParam& zoom =
        type.metaParams.emplace_back(Param(Zoom, {{ActValRange(10, 20), ActValRange(50, metaParamIteratorInvalid)}}));
    zoom.FindOrAddMetaParamFeature(1, false).AddMetaParamRange(ActValRange(2, metaParamIteratorInvalid), nullptr);
    zoom.metaParamFeatures.front().offsetActVal.data = 0;
    // These lists hold function ids, but the finished parameter has one bit per entry of
    // type.metaParams: Zoom is 0, Dimmer 1 and Locked 2. Function 7 has no parameter in the type
    // and therefore gets no bit.
    zoom.mutexFuncIds = {Dimmer, Locked};
    zoom.unmutexFuncIds = {Locked, 7};
    zoom.dmxDriverId = 4;
    type.metaParams.push_back(Param(Dimmer, {Singles(2)}));
    type.metaParams.push_back(Param(Locked, {{ActValRange(0, 100)}}));

    Lumadex::Parameter* made = nullptr;
    zoom.MakeLumadexParameter(type, made);
    std::unique_ptr<Lumadex::Parameter> const parameter(made);
    ASSERT_TRUE(parameter);
    EXPECT_EQ(parameter->funcId, Zoom);
    EXPECT_TRUE(parameter->releasable);
    EXPECT_EQ(parameter->defaultFeatureId, Lumadex::Parameter::NoFeature);
    EXPECT_EQ(parameter->driverId.data, 4u);
    ASSERT_EQ(parameter->paramFeatures.size(), 2u);
    Lumadex::ParamFeature const& width = parameter->paramFeatures[0];
    EXPECT_EQ(width.offset, 0u);
    ASSERT_EQ(width.paramRanges.size(), 2u);
    // The 10 and 20 of the first range become about a tenth and a fifth of the 16-bit scale on
    // which 0x8000 stands for 50.
    EXPECT_EQ(width.paramRanges[0].unitMin.data, 6553u);
    EXPECT_EQ(width.paramRanges[0].unitRange.data, 13107u);
    EXPECT_EQ(width.paramRanges[1].unitRange.data, 0u);
    EXPECT_EQ(width.unitMin.data, 6553u);
    EXPECT_EQ(width.convCurveId, 1u);
    EXPECT_EQ(width.defaultVal.data, 32768u);
    EXPECT_EQ(width.maxSpeed.GetUnitId(), CompilerShow::Seconds);
    Lumadex::ParamFeature const& preset = parameter->paramFeatures[1];
    // Only the first feature was given an offset above. This one comes out with 2, the value of
    // its single range, and its default is 2 as well because the library's 1 lies outside that
    // range.
    EXPECT_EQ(preset.offset, 2u);
    EXPECT_EQ(preset.paramRanges[0].unitMin.data, 2u);
    EXPECT_EQ(preset.defaultVal.data, 2u);
    // Only the exclusion bit where a parameter is both.
    EXPECT_EQ(parameter->mutexParams.size(), 3u);
    EXPECT_TRUE(parameter->mutexParams.test(1));
    EXPECT_TRUE(parameter->mutexParams.test(2));
    EXPECT_FALSE(parameter->unmutexParams.test(2));
    EXPECT_EQ(parameter->unmutexParams.count(), 0u);

    MetaParam locked = type.metaParams.back();
    locked.defaultFeatureId = 0;
    // The pointer can be reused because the first object already belongs to the unique_ptr above.
    locked.MakeLumadexParameter(type, made);
    std::unique_ptr<Lumadex::Parameter> const lockedParameter(made);
    EXPECT_FALSE(lockedParameter->releasable);
    EXPECT_EQ(lockedParameter->defaultFeatureId, 0u);
}

TEST_F(MetaParamIteratorTest, IntensityOfSingleValuesSnaps)
{
    Lumadex::MetaType type;
    struct {
        char const* what;
        std::vector<ActValRange> ranges;
        bool snaps;
    } const cases[] = {
        {"single values", Singles(3), true},
        {"a span", {ActValRange(0, 50), ActValRange(60, metaParamIteratorInvalid)}, false},
    };
    for (auto const& c : cases) {
        Lumadex::Parameter* made = nullptr;
        Param(Dimmer, {c.ranges}).MakeLumadexParameter(type, made);
        std::unique_ptr<Lumadex::Parameter> const parameter(made);
        // Path 3 is expected only if all ranges are single values; one span among them, here 0 to
        // 50, is enough to rule it out.
        EXPECT_EQ(parameter->paramFeatures[0].crossfadePathId == 3u, c.snaps) << c.what;
    }
}

TEST_F(MetaParamIteratorTest, AFailedParameterLeavesNoResult)
{
    Lumadex::MetaType type;
    // A non-null marker that is never dereferenced. Starting from null, the check after the throw
    // could not tell whether the call had cleared the pointer.
    Lumadex::Parameter* made = reinterpret_cast<Lumadex::Parameter*>(&type);
    // The function has no third feature.
    MetaParam broken = Param(Zoom, {Singles(1), Singles(1), Singles(1)});
    EXPECT_THROW(broken.MakeLumadexParameter(type, made), qor::exception);
    EXPECT_EQ(made, nullptr);
    MetaParam unknown = Param(77, {Singles(1)});
    made = reinterpret_cast<Lumadex::Parameter*>(&type);
    EXPECT_ANY_THROW(unknown.MakeLumadexParameter(type, made));
    EXPECT_EQ(made, nullptr);
}

} // namespace
