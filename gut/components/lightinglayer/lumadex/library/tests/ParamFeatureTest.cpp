/*
 * Checks the value rules of a ParamFeature: which range a value lies in, how it is corrected,
 * stepped and labelled, how the placeholder crossfade path is resolved and how setting indexes are
 * remapped. It also covers the stored forms and the properties offered to a data tree. Small
 * builders make features from plain numbers, and most tests run a table of such cases, giving each
 * one that changes a feature its own copy. The path tests look functions up in a show that is
 * filled and then opened. The property tests send values through one row whose cells follow the
 * order of the tree's leaves.
 */
#include "lightinglayer/lumadex/library/lumadex_param_feature.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/data_tree.h"
#include "system/xtti/row_access.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/LibraryServer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lumadex::Function;
using Lumadex::Kind;
using Lumadex::ParamFeature;
using Lumadex::ParamRange;
using Lumadex::UnitOffset;
using Lumadex::UnitRange;
using Lumadex::UnitValue;
using Lumadex::ValueLabelLookup;
using testsupport::ByteStream;
using xtti_test::Bytes;

// The range id and bump result that stand for "no such range".
constexpr unsigned int noId = 0xFFFFFFFF;
// The unit of a feature's first range decides whether it is discrete: 8 makes it so, 3 does not.
// The helpers below use 3 unless told otherwise.
constexpr unsigned int continuousUnit = 3;
constexpr unsigned int discreteUnit = 8;

// The range [low, high] of the unit.
ParamRange Range(unsigned int low, unsigned int high, unsigned int unit = continuousUnit)
{
    // A range is held as start and width: 10 to 20 becomes start 10 and width 10, with both ends
    // belonging to it. The low end must not exceed the high one, or the unsigned width wraps.
    ParamRange range;
    range.unitMin.Set(unit, low);
    range.unitRange.Set(unit, high - low);
    return range;
}

// An offset is stored in steps of two around 32768: 0 gives 32768, 4 gives 32770 and -4 gives
// 32766. Only even offsets survive, as 5 is also stored as 32770 and reads back as 4.
UnitOffset Offset(int offset)
{
    return UnitOffset(continuousUnit, static_cast<unsigned int>((offset + 65536) / 2));
}

// The offset is set even when it is 0, which is a valid value here, unlike the invalid offset of a
// new feature.
ParamFeature WithRanges(std::initializer_list<ParamRange> ranges, int offset = 0)
{
    ParamFeature f;
    for (ParamRange const& range : ranges)
        f.paramRanges.push_back(range);
    f.offsetVal = Offset(offset);
    return f;
}

// A negative width leaves the extent invalid, and the label then applies to its start value alone.
// Width 0 is a valid extent that also covers just the start.
ValueLabelLookup Label(wchar_t const* text, unsigned int start, int width)
{
    UnitRange extent;
    if (width >= 0)
        extent.Set(continuousUnit, static_cast<unsigned int>(width));
    return ValueLabelLookup(text, UnitValue(continuousUnit, start), extent);
}

TEST(ParamFeatureTest, NewFeatureDefaults)
{
    ParamFeature const f;
    EXPECT_EQ(f.offset, 0u);
    EXPECT_TRUE(f.defaultVal.IsInvalid());
    EXPECT_TRUE(f.paramRanges.empty());
    // The members have different unit types, so the loop reaches them through their common base.
    for (Lumadex::UnitBase const* v : std::initializer_list<Lumadex::UnitBase const*>{
             &f.unitMin, &f.unitRange, &f.minVal, &f.maxVal, &f.maxSpeed, &f.offsetVal})
        EXPECT_TRUE(v->IsInvalid());
    EXPECT_FALSE(f.canWrap);
    EXPECT_FALSE(f.needsVirtualScaling);
    EXPECT_EQ(f.convCurveId, 1u);
    // Path 1 is the placeholder, which FixUpCrossfadePath replaces later.
    EXPECT_EQ(f.crossfadePathId, 1u);
    EXPECT_TRUE(f.valueLabels.empty());
    EXPECT_FALSE(f.LabelValuesExist());
}

// Both ends of a range belong to it and the first match in list order wins, so 10, which lies in
// both adjacent ranges, gives id 0.
TEST(ParamFeatureTest, RangeOfAValue)
{
    ParamFeature const adjacent = WithRanges({Range(0, 10), Range(10, 20)});
    // A range may reach past 65535: its end does not wrap.
    ParamFeature top = WithRanges({Range(100, 200), Range(65530, 65535)});
    // The end becomes 65530 + 20 = 65550, so 65550 is still inside and 65551 is not. An end kept
    // in 16 bits would wrap to 14 and lose even 65535.
    top.paramRanges[1].unitRange.data = 20;
    struct Case {
        ParamFeature const* feature;
        unsigned int value;
        unsigned int id;
    } const cases[] = {
        {&adjacent, 0, 0}, {&adjacent, 10, 0}, {&adjacent, 11, 1}, {&adjacent, 20, 1},  {&adjacent, 21, noId},
        {&top, 99, noId},  {&top, 65535, 1},   {&top, 65550, 1},   {&top, 65551, noId},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.feature->Val2RangeId(c.value).id, c.id) << c.value;
    // A feature without ranges gives no id for a value instead of falling back to the first.
    EXPECT_EQ(ParamFeature().Val2RangeId(0).id, noId);

    // The offset shifts correction only.
    EXPECT_EQ(WithRanges({Range(10, 20)}, 4).Val2RangeId(20).id, 0u);
}

// The offset is subtracted from both ends before the comparison: 10 to 20 with offset 4 becomes 6
// to 16, so 20 is corrected to 16, and with -4 it becomes 14 to 24, so 12 is corrected to 14. A
// value inside stays; others go to the nearest end.
TEST(ParamFeatureTest, CorrectionToTheNearestRange)
{
    struct Case {
        char const* what;
        ParamFeature feature;
        unsigned int value;
        unsigned int corrected;
    } const cases[] = {
        {"tie goes to the earlier range", WithRanges({Range(10, 20), Range(30, 40)}), 25, 20},
        {"inside", WithRanges({Range(10, 20), Range(30, 40)}), 15, 15},
        {"below the first", WithRanges({Range(10, 20), Range(30, 40)}), 5, 10},
        {"above the last", WithRanges({Range(10, 20), Range(30, 40)}), 50, 40},
        {"nearer later range", WithRanges({Range(10, 20), Range(30, 40)}), 28, 30},
        {"offset: low end", WithRanges({Range(10, 20)}, 4), 6, 6},
        {"offset: high end", WithRanges({Range(10, 20)}, 4), 16, 16},
        {"offset: above", WithRanges({Range(10, 20)}, 4), 20, 16},
        {"offset: below", WithRanges({Range(10, 20)}, 4), 2, 6},
        {"negative offset", WithRanges({Range(10, 20)}, -4), 12, 14},
        // Ends shifted below 0 stop at 0 rather than wrapping far away.
        {"shifted below zero", WithRanges({Range(0, 10)}, 20), 5, 0},
        {"shifted past the top", WithRanges({Range(65530, 65535)}, -20), 100, 65535},
        {"no end within reach", WithRanges({Range(65535, 65535)}), 0, 777},
        {"no ranges", WithRanges({}), 5, 777},
    };
    for (Case const& c : cases) {
        // The start value 777 is no end of the ranges above, so finding it again proves that the
        // function did not write the result.
        unsigned int corrected = 777;
        c.feature.CorrectValueToRange(c.value, corrected);
        EXPECT_EQ(corrected, c.corrected) << c.what;
    }
}

// The result is the start of the neighbouring range, not the value moved along: 15 up gives 20, 25
// up wraps to 0 and 5 down wraps to 20. The feature's offset of 8 plays no part in it.
TEST(ParamFeatureTest, BumpingStepsThroughTheRangesCyclically)
{
    testsupport::ScopedLogRecorder log;
    // Lifts the limit on repeated log lines, so that the counts below are exact.
    testsupport::ScopedNoFloodControl const unlimited;
    ParamFeature const f = WithRanges({Range(0, 9), Range(10, 19), Range(20, 29)}, 8);
    struct Case {
        unsigned int value;
        bool up;
        unsigned int result;
    } const cases[] = {
        {5, true, 10}, {15, true, 20}, {25, true, 0}, {5, false, 20}, {15, false, 0}, {29, false, 10}, {30, true, noId},
    };
    for (Case const& c : cases)
        EXPECT_EQ(f.BumpRangeValue(c.value, c.up), c.result) << c.value << (c.up ? " up" : " down");
    // Only 30 lies outside the ranges, so it alone is reported. The feature without ranges is
    // asked after the counting and cannot disturb it.
    EXPECT_EQ(log->Count(Os::Log::Error, "Invalid range id for value 30"), 1u);
    EXPECT_EQ(log->Records().size(), 1u);
    EXPECT_EQ(ParamFeature().BumpRangeValue(0, true), noId);
}

TEST(ParamFeatureTest, DiscreteByTheUnitOfTheFirstRange)
{
    struct Case {
        // Units 8 and 10 to 13 are discrete; 9, between them, is not.
        unsigned int unit;
        bool discrete;
    } const cases[] = {{8, true},  {10, true},  {11, true}, {12, true}, {13, true},
                       {9, false}, {14, false}, {0, false}, {7, false}, {noId, false}};
    for (Case const& c : cases) {
        // The second range has a discrete unit in every case, so an answer of false shows that
        // only the first range is looked at.
        ParamFeature f = WithRanges({Range(0, 0, c.unit), Range(1, 1, 8)});
        EXPECT_EQ(f.IsDiscrete(), c.discrete) << c.unit;
    }
    EXPECT_FALSE(ParamFeature().IsDiscrete());
}

// The first label in list order that covers the value wins, not the narrowest. "Wide" runs from 5
// to 25, so 12 gives "Wide" although "Inner" starts there, and 10 gives "Exact" because that
// stands before it.
TEST(ParamFeatureTest, LabelsOfValues)
{
    ParamFeature f;
    f.valueLabels.push_back(Label(L"Exact", 10, -1));
    f.valueLabels.push_back(Label(L"Wide", 5, 20));
    f.valueLabels.push_back(Label(L"Inner", 12, 2));
    f.valueLabels.push_back(Label(L"Again", 10, 0));
    struct Case {
        unsigned int value;
        wchar_t const* label;
    } const cases[] = {{10, L"Exact"}, {11, L"Wide"}, {12, L"Wide"}, {5, L"Wide"}, {25, L"Wide"}, {26, L""}, {4, L""}};
    // A value that no label covers gives an empty text, as 26 and 4 do, not an error.
    for (Case const& c : cases)
        EXPECT_EQ(f.GetLabelForValue(c.value), qor::gstring(c.label)) << c.value;

    EXPECT_TRUE(f.LabelValuesExist());
    // Each label contributes its start, in list order and with repeats: 10 appears twice.
    qor::vector<UnitValue> const values = f.GetValuesWithLabels();
    ASSERT_EQ(values.size(), 4u);
    unsigned int const starts[] = {10, 5, 12, 10};
    for (unsigned int i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i].data, starts[i]) << i;
}

// Counts by severity whatever the text, so that a test can demand that no error at all was logged.
std::size_t ErrorCount(testsupport::RecordingLogWriter const& log)
{
    std::size_t n = 0;
    for (testsupport::LogRecord const& record : log.Records())
        n += record.severity == Os::Log::Error;
    return n;
}

// A show's functions, for the placeholder path's resolution.
class CrossfadePathTest : public ::testing::Test {
protected:
    // The show is a member declared below, so it exists before this body fills it. The functions
    // are stored first and the show is opened last.
    CrossfadePathTest()
    {
        // Functions 2 (no path status), 16 (an offset), 106 (path 3) and 1.
        for (unsigned int id : {1u, 2u, 16u, 106u})
            m_show.Store(Function::ArrayId, id, new Function(L"Plain", Kind::Beam, 0, 1));
        auto* gobo = new Function(L"Gobo", Kind::Beam, 0, 0);
        // The features get the ids 0, 1 and 2 in this order, with default paths 2, 5 and 1. The
        // discrete test asks for them by these ids.
        for (unsigned int path : {2u, 5u, 1u}) {
            Lumadex::Feature feature;
            feature.Set(L"Slot", discreteUnit, 0);
            feature.defaultPathId = path;
            gobo->AddFeature(feature, 0);
        }
        m_show.Store(Function::ArrayId, gobo_id, gobo);
        m_show.Open();
    }

    static constexpr unsigned int gobo_id = 40;

    testsupport::ScopedLogRecorder m_log;
    testsupport::CurrentShow m_show{Function::ArrayId};
};

// A feature with a continuous first range takes path 2 unless its function calls for 3. Functions
// 16 and 106 give 3 whatever the ranges are. Function 1 gives 3 only when no range has a width.
TEST_F(CrossfadePathTest, ContinuousFeaturesTakeTheFunctionsStatus)
{
    // Only the second range has a width, so function 1 gets the right answer only if all ranges
    // are examined and not just the first.
    ParamFeature const wide = WithRanges({Range(0, 0), Range(10, 20)});
    ParamFeature const narrow = WithRanges({Range(0, 0), Range(5, 5)});
    ParamFeature const empty;
    struct Case {
        char const* what;
        ParamFeature const& feature;
        unsigned int function;
        unsigned int path;
    } const cases[] = {
        {"no status", wide, 2, 2},
        {"offset function", wide, 16, 3},
        {"path-3 function", wide, 106, 3},
        {"function 1 with a width", wide, 1, 2},
        {"function 1 without widths", narrow, 1, 3},
        {"function 1 without ranges", empty, 1, 3},
        {"no widths elsewhere", narrow, 2, 2},
        {"a function the show lacks", wide, 500, 2},
    };
    for (Case const& c : cases) {
        // Works on a copy, as several cases share one feature and resolving changes it.
        ParamFeature f = c.feature;
        f.FixUpCrossfadePath(m_show.Database(), c.function, 0);
        EXPECT_EQ(f.crossfadePathId, c.path) << c.what;
        // Once resolved, never again.
        f.crossfadePathId = 4;
        f.FixUpCrossfadePath(m_show.Database(), c.function, 0);
        EXPECT_EQ(f.crossfadePathId, 4u) << c.what;
    }
    // Includes function 500, which the show lacks: a continuous feature then quietly takes path 2,
    // while a discrete one logs an error.
    EXPECT_EQ(ErrorCount(*m_log), 0u);
}

// A discrete feature copies the default path of the function's feature with the given id, except
// that 2 is turned into 3. If the function or the feature cannot be found, an error is logged and
// the placeholder 1 stays, so a later call may still resolve it.
TEST_F(CrossfadePathTest, DiscreteFeaturesTakeTheirFunctionFeaturesPath)
{
    ParamFeature const wheel = WithRanges({Range(0, 0, discreteUnit), Range(1, 1, discreteUnit)});
    struct Case {
        char const* what;
        unsigned int function;
        unsigned int feature;
        unsigned int path;
        char const* error;
    } const cases[] = {
        {"path 2 becomes 3", gobo_id, 0, 3, nullptr},
        {"another path is taken", gobo_id, 1, 5, nullptr},
        {"the placeholder stays", gobo_id, 2, 1, nullptr},
        {"no such feature", gobo_id, 3, 1, "Feature ID 3 not found in Gobo function"},
        {"no such function", 77, 0, 1, "Function object for ID 77 not found"},
    };
    for (Case const& c : cases) {
        // The recorder is shared by all cases, and the count of errors must cover this one alone.
        m_log->Clear();
        ParamFeature f = wheel;
        f.FixUpCrossfadePath(m_show.Database(), c.function, c.feature);
        EXPECT_EQ(f.crossfadePathId, c.path) << c.what;
        if (c.error)
            EXPECT_EQ(m_log->Count(Os::Log::Error, c.error), 1u) << c.what;
        else
            EXPECT_EQ(ErrorCount(*m_log), 0u) << c.what;
    }

    // This database has no function array at all, which has its own message and also leaves the
    // placeholder.
    qor::counted_ref<testsupport::MemoryDatabase> const bare(new testsupport::MemoryDatabase(0, false));
    ParamFeature f = wheel;
    f.FixUpCrossfadePath(*bare, gobo_id, 0);
    EXPECT_EQ(f.crossfadePathId, 1u);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Function array not found"), 1u);
}

// Resolving a path sees the edits of the selected session before they are stored: the stored
// function has path 2, which would give 3, and the pending one has 6.
TEST_F(CrossfadePathTest, ThePendingFunctionOfTheSelectedSessionCounts)
{
    Comm::EditSession session(m_show.Database());
    session.Select();
    Comm::ConstObjectRef<Function> const stored(m_show.Array(Function::ArrayId)->GetObject(gobo_id, throw_off));
    ASSERT_TRUE(stored);
    // The change is made to a clone, so that the stored function keeps its path and the two can be
    // told apart.
    auto* pending = static_cast<Function*>(stored->Clone());
    pending->features[0].defaultPathId = 6;
    ASSERT_TRUE(session.UpdateObject(Function::ArrayId, gobo_id, Comm::ObjectRef<Comm::Object>(pending), throw_off));

    ParamFeature f = WithRanges({Range(0, 0, discreteUnit)});
    f.FixUpCrossfadePath(m_show.Database(), gobo_id, 0);
    EXPECT_EQ(f.crossfadePathId, 6u);
}

// Setting indexes move; widths and speeds are no indexes.
TEST(ParamFeatureTest, RemappingRewritesTheIndexesOnly)
{
    // Pairs of old and new index: 5 moves to 7 and 0 moves to 3. Any other index stays.
    Lumadex::UnitRemap const map = {{5, 7}, {0, 3}};
    // Puts an index into the low 14 bits and a multiple into the two bits above them: index 5 with
    // multiple 1 is 5 + 16384 = 16389. Remapping must change the index and keep the multiple,
    // which gives 16391. A multiple above 3 would be cut off by the cast.
    auto indexed = [](unsigned int value, unsigned int multiple) {
        UnitValue v(discreteUnit, 0);
        v.SetValNoM(value);
        v.data = static_cast<unsigned short>(v.data | multiple << 14);
        return v;
    };
    struct Case {
        char const* what;
        std::function<void(ParamFeature&)> set;
        // Whether the map touches the feature, which is what both IsUnitMapped and RemapUnits have
        // to answer.
        bool mapped;
        std::function<unsigned int(ParamFeature const&)> get;
        unsigned int after;
    } const cases[] = {
        {"default with a multiple", [&](ParamFeature& f) { f.defaultVal = indexed(5, 1); }, true,
         [](ParamFeature const& f) { return f.defaultVal.data; }, 7 | 1 << 14},
        {"minimum", [&](ParamFeature& f) { f.minVal = indexed(5, 0); }, true,
         [](ParamFeature const& f) { return f.minVal.data; }, 7},
        {"maximum", [&](ParamFeature& f) { f.maxVal = indexed(0, 0); }, true,
         [](ParamFeature const& f) { return f.maxVal.data; }, 3},
        {"span start with a multiple", [&](ParamFeature& f) { f.unitMin = indexed(5, 2); }, true,
         [](ParamFeature const& f) { return f.unitMin.data; }, 7 | 2 << 14},
        {"range start", [&](ParamFeature& f) { f.paramRanges.push_back(Range(5, 5, discreteUnit)); }, true,
         [](ParamFeature const& f) { return f.paramRanges[0].unitMin.data; }, 7},
        {"label start", [&](ParamFeature& f) { f.valueLabels.push_back(Label(L"Five", 5, 5)); }, true,
         [](ParamFeature const& f) { return f.valueLabels[0].unitMin.data; }, 7},
        {"speed", [&](ParamFeature& f) { f.maxSpeed = indexed(5, 0); }, false,
         [](ParamFeature const& f) { return f.maxSpeed.data; }, 5},
        {"span width", [&](ParamFeature& f) { f.unitRange.Set(discreteUnit, 5); }, false,
         [](ParamFeature const& f) { return f.unitRange.data; }, 5},
        {"unmoved index", [&](ParamFeature& f) { f.defaultVal = indexed(6, 0); }, false,
         [](ParamFeature const& f) { return f.defaultVal.data; }, 6},
    };
    for (Case const& c : cases) {
        // Every other member holds an index the map leaves alone.
        ParamFeature f;
        // 9 is not in the map. Any change therefore comes from the one member that the case sets.
        for (UnitValue* v : {&f.defaultVal, &f.minVal, &f.maxVal, &f.unitMin})
            *v = indexed(9, 0);
        c.set(f);
        // Has to be asked before remapping: afterwards the index is 7, which the map does not
        // contain, and the answer would be false.
        EXPECT_EQ(f.IsUnitMapped(map), c.mapped) << c.what;
        EXPECT_EQ(f.RemapUnits(map), c.mapped) << c.what;
        EXPECT_EQ(c.get(f), c.after) << c.what;
    }

    // A discrete feature's ranges have width 0: the width stays when the
    // setting at index 0 moves.
    ParamFeature wheel = WithRanges({Range(0, 0, discreteUnit), Range(5, 5, discreteUnit)});
    wheel.valueLabels.push_back(Label(L"Open", 0, 0));
    for (UnitValue* v : {&wheel.defaultVal, &wheel.minVal, &wheel.maxVal, &wheel.unitMin})
        *v = indexed(9, 0);
    EXPECT_TRUE(wheel.RemapUnits(map));
    EXPECT_EQ(wheel.paramRanges[0].unitMin.data, 3);
    // Taken for an index, this 0 would become 3 and the single setting would grow into a range of
    // four values.
    EXPECT_EQ(wheel.paramRanges[0].unitRange.data, 0);
    EXPECT_EQ(wheel.paramRanges[1].unitMin.data, 7);
    EXPECT_EQ(wheel.paramRanges[1].unitRange.data, 0);
    EXPECT_EQ(wheel.valueLabels[0].unitMin.data, 3);
    EXPECT_EQ(wheel.valueLabels[0].unitRange.data, 0);
    EXPECT_EQ(wheel.defaultVal.data, 9);
}

// A feature with a value in every member, for the stored forms.
ParamFeature Full()
{
    // The values differ from those of a new feature, so a member that is not stored shows up as a
    // difference after reading back.
    ParamFeature f = WithRanges({Range(0, 10), Range(11, 20)}, 6);
    f.offset = 4;
    f.defaultVal.Set(continuousUnit, 12);
    f.unitMin.Set(continuousUnit, 0);
    f.unitRange.Set(continuousUnit, 20);
    f.canWrap = true;
    f.needsVirtualScaling = true;
    f.minVal.Set(continuousUnit, 2);
    f.maxVal.Set(continuousUnit, 18);
    f.maxSpeed.Set(continuousUnit, 300);
    f.convCurveId = 5;
    f.crossfadePathId = 4;
    // Only the second range carries the flag, so ranges that are mixed up on reading are noticed.
    f.paramRanges[1].isInInvalidCombo = true;
    // A label without a valid extent, to show that the invalid state survives storing as well.
    f.valueLabels.push_back(Label(L"Half", 10, -1));
    return f;
}

void ExpectSameUnit(Lumadex::UnitBase const& a, Lumadex::UnitBase const& b, char const* what)
{
    EXPECT_TRUE(a == b) << what;
}

// Everything but the labels, the virtual scaling and the path.
void ExpectSameCore(ParamFeature const& back, ParamFeature const& stored)
{
    EXPECT_EQ(back.offset, stored.offset);
    ExpectSameUnit(back.defaultVal, stored.defaultVal, "defaultVal");
    // The loop below indexes both lists up to the stored size. A failed ASSERT leaves only this
    // helper, and the calling test runs on.
    ASSERT_EQ(back.paramRanges.size(), stored.paramRanges.size());
    for (unsigned int i = 0; i < stored.paramRanges.size(); ++i) {
        ExpectSameUnit(back.paramRanges[i].unitMin, stored.paramRanges[i].unitMin, "range start");
        ExpectSameUnit(back.paramRanges[i].unitRange, stored.paramRanges[i].unitRange, "range width");
        EXPECT_EQ(back.paramRanges[i].isInInvalidCombo, stored.paramRanges[i].isInInvalidCombo);
    }
    ExpectSameUnit(back.unitMin, stored.unitMin, "unitMin");
    ExpectSameUnit(back.unitRange, stored.unitRange, "unitRange");
    EXPECT_EQ(back.canWrap, stored.canWrap);
    ExpectSameUnit(back.minVal, stored.minVal, "minVal");
    ExpectSameUnit(back.maxVal, stored.maxVal, "maxVal");
    ExpectSameUnit(back.maxSpeed, stored.maxSpeed, "maxSpeed");
    ExpectSameUnit(back.offsetVal, stored.offsetVal, "offsetVal");
    EXPECT_EQ(back.convCurveId, stored.convCurveId);
}

// The same list goes through an archive file and through a bare byte stream. Labels, virtual
// scaling and path are checked apart, as the shared comparison leaves them out.
TEST(ParamFeatureTest, BinaryFormsKeepEveryMember)
{
    testsupport::TempDir dir;
    Lumadex::ParamFeatures stored;
    stored.push_back(Full());
    // A new feature beside the full one shows that invalid values are stored as such and do not
    // read back as 0.
    stored.push_back(ParamFeature());
    xtti::type_reg const& reg = xtti::TypeReg(252);
    for (bool const tagged : {false, true}) {
        SCOPED_TRACE(tagged ? "tagged" : "plain");
        Lumadex::ParamFeatures back;
        if (tagged) {
            xtti_test::WriteArchive(dir, "features",
                                    [&](xtti::xtti_file_ostream& out) { reg.save(out, &stored, reg); });
            xtti_test::ReadArchive(dir / "features", [&](xtti::xtti_file_istream& in) {
                reg.load(in, &back, reg);
                EXPECT_TRUE(in.igood());
            });
        } else {
            ByteStream s;
            reg.save(s, &stored, reg);
            reg.load(s, &back, reg);
            EXPECT_TRUE(s.igood());
            // Loading must take exactly the bytes that saving wrote; a rest would shift whatever
            // follows the list in a larger record.
            EXPECT_TRUE(s.Rest().empty());
        }
        ASSERT_EQ(back.size(), 2u);
        ExpectSameCore(back[0], stored[0]);
        EXPECT_TRUE(back[0].needsVirtualScaling);
        EXPECT_EQ(back[0].crossfadePathId, 4u);
        ASSERT_EQ(back[0].valueLabels.size(), 1u);
        EXPECT_EQ(back[0].valueLabels[0].label, L"Half");
        EXPECT_TRUE(back[0].valueLabels[0].unitRange.IsInvalid());
        ExpectSameCore(back[1], stored[1]);
    }

    // A range: its start, its width and the flag, back to back.
    ParamRange range = Range(0x1234, 0x1244);
    range.isInInvalidCombo = true;
    ByteStream s;
    xtti::TypeReg(249).save(s, &range, xtti::TypeReg(249));
    // The 16 bits of a value are written high byte first: 0x12 0x34 is the start, and 0x00 0x10 is
    // the width 0x1244 - 0x1234. The last byte is the flag.
    EXPECT_EQ(s.Bytes(), (Bytes{3, 1, 0x12, 0x34, 3, 1, 0x00, 0x10, 1}.vec()));
}

TEST(ParamFeatureTest, TextFormDropsLabelsScalingAndPath)
{
    testsupport::LibraryServer library;
    testsupport::TempDir dir;
    ParamFeature const full = Full();
    ParamFeature empty = Full();
    // All other members keep their values, so what is missing after reading is missing because
    // there are no ranges.
    empty.paramRanges.clear();
    xtti::type_reg const& reg = xtti::TypeReg(ParamFeature::TypeCode);
    xtti_test::WriteArchive(
        dir, "features.txt",
        [&](xtti::xtti_file_ostream& out) {
            // The database is set as context 0 before anything is saved, and likewise on the input
            // below before loading.
            out.SetContext(0, &library.Database());
            reg.save_text(out, &full, reg);
            reg.save_text(out, &empty, reg);
        },
        true);
    ParamFeature back;
    ParamFeature backEmpty;
    xtti_test::ReadArchive(dir / "features.txt", [&](xtti::xtti_file_istream& in) {
        in.SetContext(0, &library.Database());
        // Both features come from one stream and are read in the order they were written. The
        // second comes back right only if the first read stops at its own end.
        reg.load_text(in, &back, reg);
        reg.load_text(in, &backEmpty, reg);
        EXPECT_TRUE(in.igood());
    });
    ExpectSameCore(back, full);
    EXPECT_TRUE(back.valueLabels.empty());
    EXPECT_FALSE(back.needsVirtualScaling);
    // The path reads back as the placeholder, so a feature loaded from text can be resolved by
    // FixUpCrossfadePath again.
    EXPECT_EQ(back.crossfadePathId, ParamFeature::PlaceholderPath);
    // Without ranges, nothing after them is written.
    ExpectSameCore(backEmpty, ParamFeature());
}

// The six properties, read and written through a data tree.
class ParamFeaturePropertiesTest : public ::testing::Test {
protected:
    // The leaves are added in the order of the properties array, and the row is filled in the
    // order of the leaves. That makes a position in the array the number of the cell.
    ParamFeaturePropertiesTest()
    {
        for (unsigned int code : properties)
            m_tree.AddLeaf(code, ParamFeature::TypeCode);
    }

    void Get(ParamFeature const& f)
    {
        // Every transfer starts with a new iterator at the beginning of the tree.
        DataTreeIterator it(m_tree);
        xtti::do_get_row(&f, it, m_row, xtti::TypeReg(ParamFeature::TypeCode));
    }
    void Set(ParamFeature& f)
    {
        DataTreeIterator it(m_tree);
        xtti::do_set_row(&f, it, m_row, xtti::TypeReg(ParamFeature::TypeCode));
    }
    // Writes a row that holds the value in the property's cell alone: the
    // others are empty, which their setters pass over.
    template <class T>
    void Put(ParamFeature& f, unsigned int cell, T const& value)
    {
        // The row outlives a single call. A value left in another cell by an earlier Put would be
        // written to the feature again along with this one.
        for (unsigned int i = 0; i < m_row.size(); ++i)
            m_row.cells[i]._clean();
        m_row.cells[cell] = value;
        Set(f);
    }

    // Min, Max, Offset, MaxSpeed, ConvCurveId, CrossfadePathId.
    static constexpr unsigned int properties[] = {997, 998, 1091, 999, 1281, 2077};
    // Cell numbers in the row. The order must stay that of the properties array above, and the two
    // have to be changed together.
    enum Cell {
        Min,
        Max,
        OffsetCell,
        MaxSpeed,
        Curve,
        Path
    };

    // A span of [100, 200] without offset, limits [120, 180] and default 150.
    static ParamFeature Continuous()
    {
        ParamFeature f = WithRanges({Range(100, 200)});
        f.unitMin.Set(continuousUnit, 100);
        f.unitRange.Set(continuousUnit, 100);
        f.minVal.Set(continuousUnit, 120);
        f.maxVal.Set(continuousUnit, 180);
        f.defaultVal.Set(continuousUnit, 150);
        f.maxSpeed.Set(continuousUnit, 9);
        return f;
    }

    DataTree m_tree;
    // One cell for each of the six properties.
    RowBuffer m_row{6};
};

TEST_F(ParamFeaturePropertiesTest, TheTreeOffersTheShownMembersThenTheProperties)
{
    DataTree tree;
    tree.AddAvailableFields(ParamFeature::TypeCode, DataTree::keep_aggregates);
    std::vector<unsigned int> codes;
    for (DataTreeNode const& node : tree)
        codes.push_back(node.dataCode);
    // The last six codes are those of the fixture's own list, in the same order.
    EXPECT_EQ(codes, (std::vector<unsigned int>{198, 199, 2313, 997, 998, 1091, 999, 1281, 2077}));
}

TEST_F(ParamFeaturePropertiesTest, GettersCopyTheMembersWithTheirTypes)
{
    ParamFeature f = Continuous();
    f.convCurveId = 7;
    f.crossfadePathId = 3;
    // An old value of another type and a set status flag, to show that reading replaces the
    // content and clears the status.
    m_row.cells[Min] = 1;
    m_row.cells[Min].status().flags = 5;
    Get(f);
    // The limits and the speed share type 202, while the offset, the curve and the path each have
    // a type of their own. The setters tell values apart by these types.
    unsigned int const codes[] = {202, 202, 205, 202, 109, 111};
    for (unsigned int i = 0; i < 6; ++i) {
        // Stops before a missing type would be dereferenced in the next line.
        ASSERT_TRUE(m_row.cells[i].type()) << i;
        EXPECT_EQ(m_row.cells[i].type()->code, codes[i]) << i;
        EXPECT_EQ(m_row.cells[i].status().word(), 0u) << i;
    }
    EXPECT_TRUE(*m_row.cells[Min].get<UnitValue>() == f.minVal);
    EXPECT_TRUE(*m_row.cells[OffsetCell].get<UnitOffset>() == f.offsetVal);
    EXPECT_EQ(*m_row.cells[Curve].get<Lumadex::ConvCurveId>(), 7u);
    EXPECT_EQ(*m_row.cells[Path].get<Lumadex::CrossfadePathId>(), 3u);
}

TEST_F(ParamFeaturePropertiesTest, ADiscreteFeatureOffersNone)
{
    ParamFeature f = Continuous();
    // One discrete unit in the first range is enough to make the whole feature discrete, although
    // its limits and its speed still hold the continuous unit.
    f.paramRanges[0] = Range(0, 0, discreteUnit);
    Get(f);
    for (unsigned int i = 0; i < 6; ++i) {
        EXPECT_TRUE(m_row.cells[i].empty()) << i;
        // The getter leaves the cell empty and marks it with this status word, where an offered
        // property has a status of 0.
        EXPECT_EQ(m_row.cells[i].status().word(), 0x00120000u) << i;
    }
    ParamFeature const before = f;
    // Every setter must pass over the value too, so a write to a discrete feature has no effect at
    // all.
    Put(f, Min, UnitValue(continuousUnit, 130));
    Put(f, Max, UnitValue(continuousUnit, 130));
    Put(f, OffsetCell, Offset(2));
    Put(f, MaxSpeed, UnitValue(continuousUnit, 1));
    Put(f, Curve, Lumadex::ConvCurveId(9));
    Put(f, Path, Lumadex::CrossfadePathId(9));
    ExpectSameCore(f, before);
    // Checked on its own, as the shared comparison does not look at the path.
    EXPECT_EQ(f.crossfadePathId, before.crossfadePathId);
}

// A new limit is held between the span end on its side and the other limit, and is moved there
// instead of being refused. The offset is subtracted from the span first: with -20 the span of 100
// to 200 becomes 120 to 220, so a minimum of 110 becomes 120. With 20 it becomes 80 to 180, so a
// maximum of 190 becomes 180.
TEST_F(ParamFeaturePropertiesTest, LimitsKeepWithinTheSpanAndEachOther)
{
    struct Case {
        char const* what;
        Cell cell;
        int offset;
        unsigned int value;
        unsigned int min, max;
    } const cases[] = {
        {"min inside", Min, 0, 130, 130, 180},
        {"min below the span", Min, 0, 50, 100, 180},
        {"min above the max", Min, 0, 190, 180, 180},
        {"max inside", Max, 0, 170, 120, 170},
        {"max above the span", Max, 0, 250, 120, 200},
        {"max below the min", Max, 0, 110, 120, 120},
        {"min with the span shifted up", Min, -20, 110, 120, 180},
        {"max with the span shifted down", Max, 20, 190, 120, 180},
        // A lower limit below 0 is 0, not a wrapped 65535.
        {"min with the span shifted below 0", Min, 150, 0, 0, 180},
    };
    for (Case const& c : cases) {
        ParamFeature f = Continuous();
        // Set on the member directly, as writing it through the property would shift the limits as
        // well.
        f.offsetVal = Offset(c.offset);
        UnitValue value(continuousUnit, c.value);
        Put(f, c.cell, value);
        EXPECT_EQ(f.minVal.data, c.min) << c.what;
        EXPECT_EQ(f.maxVal.data, c.max) << c.what;
        EXPECT_EQ(f.minVal.GetUnitId(), continuousUnit) << c.what;
    }
}

// A new offset is subtracted from both limits, and it is taken only if the default of 150 still
// lies between them. With 20 the limits of 120 and 180 become 100 and 160. With -30 the minimum
// lands on 150, which is still allowed; with -32 it would be 152, so the offset is refused and
// nothing changes.
TEST_F(ParamFeaturePropertiesTest, AnOffsetShiftsTheLimitsAroundTheDefault)
{
    struct Case {
        char const* what;
        int offset;
        bool taken;
        unsigned int min, max;
    } const cases[] = {
        {"within", 20, true, 100, 160},
        {"back again", 0, true, 120, 180},
        {"negative", -30, true, 150, 210},
        {"min past the default", -32, false, 120, 180},
        {"max past the default", 32, false, 120, 180},
    };
    for (Case const& c : cases) {
        ParamFeature f = Continuous();
        Put(f, OffsetCell, Offset(c.offset));
        // A refused offset leaves the former value of 0.
        EXPECT_EQ(f.offsetVal.GetOffset(), c.taken ? c.offset : 0) << c.what;
        EXPECT_EQ(f.minVal.data, c.min) << c.what;
        EXPECT_EQ(f.maxVal.data, c.max) << c.what;
    }
    // A minimum shifted below 0 stops at 0, below the default.
    ParamFeature f = Continuous();
    // The shifted minimum would be 10 - 30 = -20 and is held at 0, while the maximum becomes 180 -
    // 30 = 150. The default of 10 lies between them, so the offset is taken.
    f.minVal.Set(continuousUnit, 10);
    f.defaultVal.Set(continuousUnit, 10);
    Put(f, OffsetCell, Offset(30));
    EXPECT_EQ(f.offsetVal.GetOffset(), 30);
    EXPECT_EQ(f.minVal.data, 0);
    EXPECT_EQ(f.maxVal.data, 150);
}

// Speed, curve and path are assigned without any limits, but only from a cell of exactly the
// property's type.
TEST_F(ParamFeaturePropertiesTest, PlainPropertiesAreAssignedAndOtherTypesIgnored)
{
    ParamFeature f = Continuous();
    Put(f, MaxSpeed, UnitValue(continuousUnit, 44));
    Put(f, Curve, Lumadex::ConvCurveId(8));
    Put(f, Path, Lumadex::CrossfadePathId(6));
    EXPECT_EQ(f.maxSpeed.data, 44);
    EXPECT_EQ(f.convCurveId, 8u);
    EXPECT_EQ(f.crossfadePathId, 6u);

    ParamFeature const before = f;
    // Each cell holds a type that its property does not take. A curve cell with a path id is
    // ignored too, although both are plain ids, so no conversion between them can be counted on.
    Put(f, Min, 5u);
    Put(f, OffsetCell, UnitValue(continuousUnit, 0x8010));
    Put(f, Curve, Lumadex::CrossfadePathId(2));
    Put(f, Path, 3u);
    ExpectSameCore(f, before);
    EXPECT_EQ(f.crossfadePathId, 6u);
}

} // namespace
