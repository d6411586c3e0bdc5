/*
 * Checks how the ranges of a parameter's features are cut, validated, sorted and matched with
 * defaults and labels. The features are built by hand on a small show whose units decide the
 * rules: spans are ordered by value, slots by DMX value, and discrete modes stay as added. The
 * tests climb from CheckRangeOverlaps through the feature's CheckAndSort to the parameter's, which
 * checks and orders its features. Refusals are read back as exception text, while milder findings
 * collect in the warnings of the shared definition, so the order of calls within a test shows in
 * the expected text.
 */
#include "lightinglayer/lumadex/library/lumadex_meta_param.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"

#include "system/qorlib/exception.h"
#include "testsupport/lumadex/CompilerShow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lumadex::ActValRange;
using Lumadex::MetaDmxEntry;
using Lumadex::MetaParam;
using Lumadex::MetaParamFeature;
using Lumadex::MetaParamRange;
using testsupport::CompilerShow;

// "Spot": "Zoom" (default 50) and "Focus" on the span unit, "Wheel" on the
// wheel.
constexpr unsigned int Spot = 30;
constexpr unsigned int Shutter = 31; // "Shutter": "Mode" on the discrete unit
constexpr unsigned int Unnamed = 32; // no name: one feature on the span unit
// As the extent of a range this marks a single value instead of a span.
constexpr int invalid = Lumadex::ActVal::invalid;

// A flat copy of a range and the value pairs of its entries, so that whole features can be
// compared with one vector.
struct Piece {
    int start;
    int extent;
    std::vector<std::pair<unsigned int, unsigned int>> dmx;
    bool operator==(Piece const&) const = default;
};

// Makes a failed comparison print the pieces in readable form, for example "[0+40: (0,80)]".
std::ostream& operator<<(std::ostream& out, Piece const& p)
{
    out << "[" << p.start << "+" << p.extent << ":";
    for (auto const& [a, b] : p.dmx)
        out << " (" << a << "," << b << ")";
    return out << "]";
}

std::vector<Piece> Pieces(MetaParamFeature const& feature)
{
    std::vector<Piece> pieces;
    for (MetaParamRange const& r : feature.metaParamRanges) {
        Piece p{r.actValRange.baseOrVal.data, r.actValRange.range.data, {}};
        for (MetaDmxEntry const& e : r.metaDmxEntries)
            p.dmx.emplace_back(e.field1, e.field2);
        pieces.push_back(p);
    }
    return pieces;
}

std::wstring MetaParamCheckThrown(std::function<void()> const& run)
{
    try {
        run();
    } catch (qor::exception const& e) {
        return e.gwhat();
    }
    // Success has a text too, so accepted and refused cases can share one table.
    return L"no exception";
}

class MetaParamCheckTest : public testing::Test {
protected:
    MetaParamCheckTest()
    {
        // Features are numbered in this order: Zoom 0, Wheel 1, Focus 2. The last number of each
        // is its default: 50 lies inside Zoom's span, and Mode's default is 2.
        show.AddFunction(Spot, L"Spot",
                         {{L"Zoom", CompilerShow::Span, 0, 50},
                          {L"Wheel", CompilerShow::Slots, 0, 0},
                          {L"Focus", CompilerShow::Span, 0, 0}});
        show.AddFunction(Shutter, L"Shutter", {{L"Mode", CompilerShow::Modes, 0, 2}});
        // The null name is on purpose: messages about this function show an empty name.
        show.AddFunction(Unnamed, nullptr, {{L"Level", CompilerShow::Span, 0, 50}});
        show.Open();
    }

    // A feature of spans on the span unit, each with one entry on record 0.
    static MetaParamFeature Spans(std::vector<std::pair<int, int>> const& spans, unsigned int featureId = 0)
    {
        MetaParamFeature feature(featureId, false);
        // Each span gets its own DMX values on record 0: 0 to 10, 20 to 30, 40 to 50 and so on.
        unsigned int dmx = 0;
        for (auto const& [start, extent] : spans) {
            MetaDmxEntry const entry = testsupport::DmxEntry(0, dmx, dmx + 10);
            dmx += 20;
            feature.AddMetaParamRange(ActValRange(start, extent), &entry);
        }
        return feature;
    }

    CompilerShow show;
    // The definition gathers warnings over all calls within one test; the fixture makes a new one
    // for each test.
    Lumadex::MetaType type;
};

TEST_F(MetaParamCheckTest, NestedSpansAreCutAtWholePercentages)
{
    MetaParamFeature feature(0, false);
    MetaDmxEntry const outer = testsupport::DmxEntry(0, 0, 200);
    MetaDmxEntry const inner = testsupport::DmxEntry(0, 7, 9);
    // The outer span gives 2 DMX steps per unit, so the cuts at 40 and 60 fall on 80 and 120.
    feature.AddMetaParamRange(ActValRange(0, 100), &outer);
    feature.AddMetaParamRange(ActValRange(40, 20), &inner);
    feature.CheckRangeOverlaps(Spot);
    // The shared middle comes first and holds both entries, the inner one untouched and the outer
    // one cut to 80 to 120. The parts before and after it follow, and neighbours share their end
    // value.
    EXPECT_EQ(Pieces(feature),
              (std::vector<Piece>{{40, 20, {{7, 9}, {80, 120}}}, {0, 40, {{0, 80}}}, {60, 40, {{120, 200}}}}));

    // A falling entry falls in each piece; a fixed value stays fixed.
    MetaParamFeature falling(0, false);
    MetaDmxEntry const down = testsupport::DmxEntry(0, 200, 0);
    MetaDmxEntry const fixed = testsupport::DmxEntry(1, 42);
    falling.AddMetaParamRange(ActValRange(0, 100), &down);
    falling.AddMetaParamRange(ActValRange(0, 100), &fixed);
    // A range without an entry adds no values but still cuts. The two equal spans before it merge
    // into pieces with two entries each, and at 40 % the falling entry has come from 200 to 120.
    falling.AddMetaParamRange(ActValRange(0, 40), nullptr);
    falling.CheckRangeOverlaps(Spot);
    unsigned int const none = MetaDmxEntry::FixedValue;
    EXPECT_EQ(Pieces(falling),
              (std::vector<Piece>{{0, 40, {{200, 120}, {42, none}}}, {40, 60, {{120, 0}, {42, none}}}}));

    // A cut at 33.3 % of the span takes the values at 33 %.
    MetaParamFeature wide(0, false);
    MetaDmxEntry const full = testsupport::DmxEntry(0, 0, 1000);
    wide.AddMetaParamRange(ActValRange(0, 100000), &full);
    // The cut lies at 33.3 % of 100000, taken as 33 %, so the value is 330 and not 333. Both
    // pieces use the same rounded value and so still meet.
    wide.AddMetaParamRange(ActValRange(33300, 66700), nullptr);
    wide.CheckRangeOverlaps(Spot);
    EXPECT_EQ(Pieces(wide), (std::vector<Piece>{{33300, 66700, {{330, 1000}}}, {0, 33300, {{0, 330}}}}));

    // A span reaching to the largest actual values cuts without overflow.
    MetaParamFeature top(0, false);
    MetaDmxEntry const all = testsupport::DmxEntry(0, 0, 0xFFFF);
    top.AddMetaParamRange(ActValRange(0, 0x7FFFFFFF), &all);
    // The start times 100 does not fit in 32 bits, so the percentage needs wider arithmetic. It
    // comes to 50, and 50 % of 65535 is 32767 once the half is dropped.
    top.AddMetaParamRange(ActValRange(0x40000000, 0x10000000), nullptr);
    top.CheckRangeOverlaps(Spot);
    ASSERT_EQ(top.metaParamRanges.size(), 3u);
    EXPECT_EQ(Pieces(top)[1], (Piece{0, 0x40000000, {{0, 32767}}}));
}

TEST_F(MetaParamCheckTest, OverlapsAreRefusedAndTouchingSpansAccepted)
{
    std::wstring const single = L"Error: Function Spot, feature Zoom contains real world range overlapped with "
                                L"single value\n";
    std::wstring const partial = L"Error: Function Spot, feature Zoom contains partially overlapping real world "
                                 L"ranges\n";
    // Ends count for single values but not for neighbours: 100 lies inside 0 to 100, while 0 to 50
    // and 50 to 100 may share the 50. Two spans may nest, but 0 to 60 and 40 to 100 cross and are
    // refused.
    struct {
        char const* what;
        std::vector<std::pair<int, int>> ranges;
        std::wstring error;
    } const cases[] = {
        {"a single value inside", {{0, 100}, {50, invalid}}, single},
        {"a single value at the end", {{0, 100}, {100, invalid}}, single},
        {"a single value at the start, given first", {{0, invalid}, {0, 100}}, single},
        {"partly overlapping", {{0, 60}, {40, 60}}, partial},
        {"touching", {{0, 50}, {50, 50}}, L"no exception"},
        {"apart", {{0, 10}, {20, invalid}}, L"no exception"},
    };
    for (auto const& c : cases) {
        MetaParamFeature feature = Spans(c.ranges);
        EXPECT_EQ(MetaParamCheckThrown([&] { feature.CheckRangeOverlaps(Spot); }), c.error) << c.what;
    }
}

TEST_F(MetaParamCheckTest, SortingFollowsTheUnit)
{
    // Continuous: by start within the unit's span.
    MetaParamFeature ordered = Spans({{60, 40}, {0, 20}, {30, invalid}});
    // The single value 30 sorts among the spans by its own value.
    ordered.CheckAndSort(Spot, type);
    EXPECT_EQ(Pieces(ordered)[0].start, 0);
    EXPECT_EQ(Pieces(ordered)[1].start, 30);
    EXPECT_EQ(Pieces(ordered)[2].start, 60);
    // Single values far apart cannot overlap, so the refusal comes from 120 alone, which lies
    // beyond the unit's end at 100.
    MetaParamFeature outside = Spans({{50, invalid}, {10, invalid}, {120, invalid}});
    EXPECT_EQ(MetaParamCheckThrown([&] { outside.CheckAndSort(Spot, type); }), L"Illegal unit value for function Spot");

    // The slot unit: by the lowest DMX value on the key record, a range
    // without one last, equal ones reversed.
    MetaParamFeature wheel(1, false);
    MetaDmxEntry const high = testsupport::DmxEntry(2, 200);
    MetaDmxEntry const low = testsupport::DmxEntry(2, 10);
    MetaDmxEntry const elsewhere = testsupport::DmxEntry(3, 0);
    MetaDmxEntry const same = testsupport::DmxEntry(2, 10);
    wheel.AddMetaParamRange(ActValRange(0, invalid), &high);
    wheel.AddMetaParamRange(ActValRange(1, invalid), &low);
    wheel.AddMetaParamRange(ActValRange(2, invalid), &elsewhere);
    wheel.AddMetaParamRange(ActValRange(3, invalid), &same);
    // Record 2 is the key here. Ranges 1 and 3 tie at 10 and the later one goes first, then range
    // 0 at 200, and range 2, which has an entry on record 3 only, goes last although its value 0
    // is the lowest.
    wheel.CheckAndSort(Spot, type);
    std::vector<int> starts;
    for (Piece const& p : Pieces(wheel))
        starts.push_back(p.start);
    EXPECT_EQ(starts, (std::vector<int>{3, 1, 0, 2}));

    // Without a key record there is nothing to sort by.
    MetaParamFeature keyless(1, false);
    keyless.AddMetaParamRange(ActValRange(0, invalid), nullptr);
    EXPECT_EQ(MetaParamCheckThrown([&] { keyless.CheckAndSort(Spot, type); }),
              L"ParamRange sorting error in Function Spot feature Wheel\n");

    // Discrete: as added.
    MetaParamFeature modes(0, false);
    // The order 2, 0, 1 is neither rising nor falling, so any sorting would show.
    for (int v : {2, 0, 1})
        modes.AddMetaParamRange(ActValRange(v, invalid), nullptr);
    modes.CheckAndSort(Shutter, type);
    EXPECT_EQ(Pieces(modes)[0].start, 2);
    EXPECT_EQ(Pieces(modes)[2].start, 1);
    // This covers the earlier calls as well. Zoom's default 50 falls in the gap between 30 and 60
    // of the first feature, which gives no warning, and Mode's default 2 is among the values
    // added.
    EXPECT_TRUE(type.warnings.empty()) << std::wstring(type.warnings);

    MetaParamFeature empty(0, false);
    EXPECT_EQ(MetaParamCheckThrown([&] { empty.CheckAndSort(Spot, type); }),
              L"Function Spot feature Zoom has no real world entries\n");
}

TEST_F(MetaParamCheckTest, DefaultsOutsideTheRangesWarn)
{
    // The range runs from 60 to 100 and the function's default is 50, which gives the first
    // warning.
    MetaParamFeature below = Spans({{60, 40}});
    below.CheckAndSort(Spot, type);
    MetaParamFeature given = Spans({{0, 10}});
    // The feature's own default takes the place of the function's: 5 lies within 0 to 10, where 50
    // would have warned.
    given.defaultActVal.data = 5;
    given.CheckAndSort(Spot, type);
    MetaParamFeature absent(0, false);
    // Mode's default is 2 but only 0 is given. For a discrete unit the wording is "not present"
    // instead of "outside".
    absent.AddMetaParamRange(ActValRange(0, invalid), nullptr);
    absent.CheckAndSort(Shutter, type);
    // Not the default feature, and no default of its own: nothing to check.
    MetaParamFeature other = Spans({{60, 10}}, 2);
    other.CheckAndSort(Spot, type);
    MetaParamFeature unnamed = Spans({{60, 40}});
    unnamed.CheckAndSort(Unnamed, type);
    // Five features were checked and three warned, in the order of the calls. The double space in
    // the last line is where the missing name would stand.
    EXPECT_EQ(std::wstring(type.warnings), L"    Warning: Default value for Spot outside of specified bounds\n"
                                           L"    Warning: Default value for Shutter not present\n"
                                           L"    Warning: Default value for  outside of specified bounds\n");
}

TEST_F(MetaParamCheckTest, LabelsFallIntoOneRangeEach)
{
    auto label = [](wchar_t const* text, unsigned int value) {
        return Lumadex::ValueLabelLookup(text, Lumadex::UnitValue(CompilerShow::Span, value), Lumadex::UnitRange());
    };
    // The span unit maps unit value 0xFFFF to 100 and 0x8000 to 50.
    MetaParamFeature feature = Spans({{0, 50}, {60, 40}});
    // Half becomes 50, the end of the first range, which still belongs to it; Full becomes 100 in
    // the second. One label each is accepted.
    feature.valueLabels.push_back(label(L"Half", 0x8000));
    feature.valueLabels.push_back(label(L"Full", 0xFFFF));
    feature.CheckAndSort(Spot, type);

    MetaParamFeature twice = Spans({{0, 50}, {60, 40}});
    twice.valueLabels.push_back(label(L"Low", 0));
    // Low becomes 0 and Half 50, both within 0 to 50, and a range may carry one label at most.
    twice.valueLabels.push_back(label(L"Half", 0x8000));
    EXPECT_EQ(MetaParamCheckThrown([&] { twice.CheckAndSort(Spot, type); }),
              L"Multiple stringmap labels defined for paramrange Spot Zoom 0");
    MetaParamFeature gap = Spans({{0, 50}, {60, 40}});
    // 0x9000 comes to about 56 on the unit, between the end of the first range at 50 and the start
    // of the second at 60.
    gap.valueLabels.push_back(label(L"Gap", 0x9000));
    EXPECT_EQ(MetaParamCheckThrown([&] { gap.CheckAndSort(Spot, type); }),
              L"Function Spot Zoom has string Gap with value not in any range");
}

TEST_F(MetaParamCheckTest, AParameterChecksEveryFeatureAndSortsThem)
{
    MetaParam param;
    param.funcId = Spot;
    param.metaParamFeatures.push_back(Spans({{0, 10}}, 1));
    // Feature 1 is on the slot unit, so the span made by the helper is replaced by a single value;
    // its entry on record 0 stays and serves the sorting.
    param.metaParamFeatures.back().metaParamRanges[0].actValRange = ActValRange(0, invalid);
    param.metaParamFeatures.push_back(Spans({{0, 10}}, 2));
    // Features 1 and 2 are present but not 0, the function's default. That is only a warning, and
    // checking goes on.
    param.CheckAndSort(type);
    EXPECT_EQ(std::wstring(type.warnings), L"    Warning: Missing default feature for Spot\n");
    EXPECT_EQ(param.metaParamFeatures.front().genericFeatureId, 1u);

    MetaParam unsorted;
    unsorted.funcId = Spot;
    unsorted.metaParamFeatures.push_back(Spans({{0, 10}}, 2));
    // Feature 0 is added second, so finding it in front shows that the features were reordered.
    unsorted.metaParamFeatures.push_back(Spans({{0, 10}}, 0));
    unsorted.CheckAndSort(type);
    EXPECT_EQ(unsorted.metaParamFeatures.front().genericFeatureId, 0u);

    MetaParam bare;
    bare.funcId = Spot;
    // Having no feature at all is an error, unlike a missing default feature.
    EXPECT_EQ(MetaParamCheckThrown([&] { bare.CheckAndSort(type); }),
              L"Error - function Spot has no feature entries\n");
}

} // namespace
