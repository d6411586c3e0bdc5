/*
 * Checks how MetaParam, MetaParamFeature and MetaParamRange collect library data. Ranges are added
 * to a feature, which keeps running totals, and DMX entries are added to ranges, with wildcard
 * entries passed down from the parameter to its features and their ranges. Other tests cover the
 * mutex and twin relations between parameters, string maps, ordering and the registration of the
 * classes. A CompilerShow is opened only in the tests that need function names or library
 * priorities.
 */
#include "lightinglayer/lumadex/library/lumadex_meta_param.h"

#include "system/qorlib/exception.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CompilerShow.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using Lumadex::ActValRange;
using Lumadex::MetaDmxEntry;
using Lumadex::MetaParam;
using Lumadex::MetaParamFeature;
using Lumadex::MetaParamRange;
using testsupport::CompilerShow;

// Copies a container into a std::vector so that it can be compared with a literal list, order and
// duplicates included.
template <class List>
std::vector<typename List::value_type> Items(List const& list)
{
    return std::vector<typename List::value_type>(list.begin(), list.end());
}

TEST(MetaParamTest, TheClassesAreRegisteredWithTheirMembers)
{
    struct {
        xtti::type_code code;
        char const* name;
        std::vector<std::uint16_t> labels;
    } const classes[] = {
        {1042, "MetaParamRange", {2201, 2202, 2203, 2204}},
        {1043, "MetaParamFeature", {2205, 2206, 2310, 2207, 2208, 2209, 2210, 2211, 2212, 2213}},
        {1044, "MetaParam", {2214, 2215, 2216, 2217, 2218, 2219, 2220, 2221, 2222, 2223}},
    };
    // The labels are compared as a sequence, so swapping two members in the registration fails
    // just as a missing one does.
    for (auto const& c : classes) {
        SCOPED_TRACE(c.name);
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        EXPECT_STREQ(reg.name, c.name);
        std::vector<std::uint16_t> labels;
        for (xtti::member const& m : *reg.members)
            labels.push_back(m.data);
        EXPECT_EQ(labels, c.labels);
    }
    struct {
        xtti::type_code code;
        xtti::type_code element;
    } const containers[] = {{1055, 20}, {1056, 22}, {1057, 1041}, {1058, 1042}, {1059, 1043}};
    // Codes 1058 and 1059 have the range and feature classes from the table above as their
    // elements.
    for (auto const& c : containers)
        EXPECT_EQ(xtti::TypeReg(c.code).element_code, c.element) << c.code;

    // The totals start out invalid so that the first range can set them, while the offset starts
    // at 0.
    MetaParamFeature const feature;
    EXPECT_EQ(feature.totalMin.data, Lumadex::ActVal::invalid);
    EXPECT_EQ(feature.totalRange.data, Lumadex::ActVal::invalid);
    EXPECT_EQ(feature.offsetActVal.data, 0);
    EXPECT_TRUE(feature.wildcardRange.actValRange.IsInvalid());
    MetaParam const param;
    EXPECT_EQ(param.dmxDriverId, MetaParam::NoDriver);
    EXPECT_FALSE(param.hasNoOwnDriver);
}

TEST(MetaParamTest, RangesWidenTheTotalsAndKeepTheirEntriesOnce)
{
    MetaParamFeature feature(0, false);
    MetaDmxEntry const first = testsupport::DmxEntry(3, 0);
    feature.AddMetaParamRange(ActValRange(10, 20), &first);
    EXPECT_EQ(feature.totalMin.data, 10);
    EXPECT_EQ(feature.totalRange.data, 20);
    // The single value 5 moves the minimum down while the upper end stays at 30, so the total
    // grows from 20 to 25. Adding 40 below stretches it to 35.
    feature.AddMetaParamRange(ActValRange(5, -1), &first);
    EXPECT_EQ(feature.totalMin.data, 5);
    EXPECT_EQ(feature.totalRange.data, 25);
    // A range without an entry still widens the totals.
    feature.AddMetaParamRange(ActValRange(40, -1), nullptr);
    EXPECT_EQ(feature.totalMin.data, 5);
    EXPECT_EQ(feature.totalRange.data, 35);
    // The same entry again leaves everything as it was.
    feature.totalRange.data = 30;
    // The 30 set by hand is deliberately not the true total of 35, so any recalculation for the
    // repeated range would show.
    feature.AddMetaParamRange(ActValRange(10, 20), &first);
    EXPECT_EQ(feature.totalRange.data, 30);
    ASSERT_EQ(feature.metaParamRanges.size(), 3u);
    EXPECT_EQ(feature.metaParamRanges[0].metaDmxEntries.size(), 1u);

    MetaParamRange range;
    // The entry values include the number already stored, giving 30, 31, 52 and 33, so none is
    // dropped as a duplicate.
    for (unsigned short rec : {3, 3, 5, 3})
        range.AddMetaDmxEntry(
            testsupport::DmxEntry(rec, rec * 10u + static_cast<unsigned int>(range.metaDmxEntries.size())));
    // Only a record index equal to the one just before it is skipped; 3 appears again after 5.
    EXPECT_EQ(Items(range.outRecIdxs), (std::vector<unsigned short>{3, 5, 3}));
    EXPECT_EQ(range.AddMetaDmxEntry(range.metaDmxEntries.front()), nullptr);
    // The smallest of 30, 31 and 33, the values held for record 3. Record 4 has no entry and gives
    // the NoDmxVal marker.
    EXPECT_EQ(range.MinDmxVal(3), 30u);
    EXPECT_EQ(range.MinDmxVal(4), MetaParamRange::NoDmxVal);
    EXPECT_FALSE(range.HasContinuousMetaDmxEntry(3));
    range.AddMetaDmxEntry(testsupport::DmxEntry(3, 1, 200));
    EXPECT_TRUE(range.HasContinuousMetaDmxEntry(3));

    // The wrap flag does not tell ranges apart.
    ActValRange wrapping(10, 20);
    wrapping.isWrap = true;
    EXPECT_EQ(feature.ActValRange2RangeId(wrapping), 0u);
    // A range is found only by an exact match of base and width, so 21 does not match the stored
    // 20.
    EXPECT_EQ(feature.ActValRange2RangeId(ActValRange(10, 21)), MetaParamFeature::NoRange);
}

TEST(MetaParamTest, ASpanBeyondTheLargestActualValueIsRefused)
{
    MetaParamFeature feature(0, false);
    MetaDmxEntry const entry = testsupport::DmxEntry(0, 0, 255);
    int const top = std::numeric_limits<int>::max();
    // The end would be one past the largest int. The range is refused before anything is stored,
    // so the list stays empty and the totals stay invalid.
    EXPECT_THROW(feature.AddMetaParamRange(ActValRange(top - 10, 11), &entry), qor::exception);
    EXPECT_TRUE(feature.metaParamRanges.empty());
    EXPECT_EQ(feature.totalMin.data, Lumadex::ActVal::invalid);
    // This one ends exactly on the largest int and is accepted. Together with the next range the
    // total would be twice that value, which does not fit an int, so it is held at the maximum.
    feature.AddMetaParamRange(ActValRange(top - 10, 10), &entry);
    feature.AddMetaParamRange(ActValRange(-top, 5), &entry);
    // The total that reaches across every actual value stays the largest.
    EXPECT_EQ(feature.totalMin.data, -top);
    EXPECT_EQ(feature.totalRange.data, top);
}

TEST(MetaParamTest, WildcardEntriesReachEveryRangeAndFeature)
{
    MetaParam param;
    param.funcId = 7;
    MetaParamFeature& early = param.FindOrAddMetaParamFeature(1, false);
    MetaDmxEntry const own = testsupport::DmxEntry(0, 10);
    early.AddMetaParamRange(ActValRange(0, 10), &own);
    MetaDmxEntry everywhere = testsupport::DmxEntry(4, 99);
    // The feature that exists already receives the entry in its present range and in its
    // wildcardRange. The parameter must also remember it, because the feature created next gets it
    // too.
    param.AddWildCardMetaDmxEntry(everywhere);
    EXPECT_TRUE(early.metaParamRanges[0].IsPresent(everywhere));
    EXPECT_TRUE(early.wildcardRange.IsPresent(everywhere));

    MetaParamFeature& late = param.FindOrAddMetaParamFeature(2, true);
    EXPECT_TRUE(late.canWrap);
    EXPECT_TRUE(late.wildcardRange.IsPresent(everywhere));
    // New ranges take the wildcard entries only when they come with one.
    late.AddMetaParamRange(ActValRange(0, 5), &own);
    late.AddMetaParamRange(ActValRange(50, -1), nullptr);
    // Its own entry plus the wildcard one.
    EXPECT_EQ(late.metaParamRanges[0].metaDmxEntries.size(), 2u);
    EXPECT_TRUE(late.metaParamRanges[1].metaDmxEntries.empty());

    // A false wrap flag never clears a set one; a true one sets it.
    EXPECT_TRUE(param.FindOrAddMetaParamFeature(2, false).canWrap);
    EXPECT_FALSE(early.canWrap);
    EXPECT_TRUE(param.FindOrAddMetaParamFeature(1, true).canWrap);
    EXPECT_EQ(param.metaParamFeatures.size(), 2u);

    early.SetInvalidComboRangeFlag(MetaParamFeature::AllRanges);
    EXPECT_TRUE(early.metaParamRanges[0].isInInvalidCombo);
    MetaParamFeature none(3, false);
    none.SetInvalidComboRangeFlag(MetaParamFeature::AllRanges);
    // Neither the AllRanges marker on an empty feature nor an index past the end may create a
    // range.
    none.SetInvalidComboRangeFlag(5);
    EXPECT_TRUE(none.metaParamRanges.empty());
}

TEST(MetaParamTest, InvalidCombinationEntriesTakeTheAllowedValues)
{
    MetaParamRange range;
    range.AddMetaDmxEntry(testsupport::DmxEntry(1, 0xFFFFFFFF, 0xFFFFFFFF, MetaDmxEntry::Disallowed));
    range.AddMetaDmxEntry(testsupport::DmxEntry(2, 0xFFFFFFFF, 77, MetaDmxEntry::Disallowed));
    range.AddMetaDmxEntry(testsupport::DmxEntry(1, 20, 40));
    // The first entry takes 20 and 40 from the allowed entry of the same record 1. Record 2 has no
    // allowed entry, so its first field becomes 0, while the 77 it already had is kept.
    range.FillDisallowedMetaDmxEntries();
    auto it = range.metaDmxEntries.begin();
    EXPECT_EQ(it->field1, 20u);
    EXPECT_EQ(it->field2, 40u);
    ++it;
    EXPECT_EQ(it->field1, 0u);
    EXPECT_EQ(it->field2, 77u);
}

TEST(MetaParamTest, RelationsAreSymmetricOrderedAndNeverWithItself)
{
    CompilerShow show;
    show.AddFunction(1, L"Dimmer", {{L"Level", CompilerShow::Percent}});
    show.AddFunction(2, L"Pan", {{L"Angle", CompilerShow::Percent}});
    show.Open();

    MetaParam p;
    p.funcId = 5;
    MetaParam q;
    q.funcId = 3;
    MetaParam r;
    r.funcId = 9;
    r.AddMutexMetaParam(p);
    q.AddMutexMetaParam(p);
    q.AddMutexMetaParam(p);
    // Each call records the relation on both sides. The list is kept sorted by function id,
    // although 9 was added before 3, and the repeated call adds nothing.
    EXPECT_EQ(Items(p.mutexFuncIds), (std::vector<unsigned int>{3, 9}));
    EXPECT_EQ(Items(q.mutexFuncIds), (std::vector<unsigned int>{5}));

    MetaParam t;
    t.funcId = 4;
    MetaParam u;
    u.funcId = 2;
    t.AddTwinedMetaParam(r);
    t.AddTwinedMetaParam(u);
    t.AddTwinedMetaParam(u);
    // Twins keep the order in which they were added, unlike the mutex list, but are also stored
    // once.
    EXPECT_EQ(Items(t.twinedFuncIds), (std::vector<unsigned int>{9, 2}));
    EXPECT_EQ(Items(u.twinedFuncIds), (std::vector<unsigned int>{4}));

    // Library data can ask for either with the wrong partner: both
    // functions are named.
    MetaParam dimmer;
    dimmer.funcId = 1;
    MetaParam pan;
    pan.funcId = 2;
    // Two functions cannot be both twined and mutually exclusive, whichever relation comes first;
    // the two try blocks test one order each.
    dimmer.AddTwinedMetaParam(pan);
    try {
        dimmer.AddMutexMetaParam(pan);
        ADD_FAILURE() << "no exception";
    } catch (qor::exception const& e) {
        EXPECT_EQ(e.gwhat(), L"Error: Function Dimmer cannot be mutually exclusive with function Pan\n");
    }
    MetaParam other;
    other.funcId = 6;
    other.AddMutexMetaParam(dimmer);
    try {
        dimmer.AddTwinedMetaParam(other);
        ADD_FAILURE() << "no exception";
    } catch (qor::exception const& e) {
        // Function 6 is not in the show, so the message falls back to its number.
        EXPECT_EQ(e.gwhat(), L"Error: Function Dimmer cannot be twined with function 6\n");
    }
    EXPECT_THROW(dimmer.AddMutexMetaParam(dimmer), qor::exception);
    // The refused calls left no trace: neither 2 nor the function's own id 1 was added.
    EXPECT_EQ(Items(dimmer.mutexFuncIds), (std::vector<unsigned int>{6}));

    MetaParam gather;
    gather.funcId = 3;
    gather.mutexFuncIds = {9};
    MetaParam source;
    source.mutexFuncIds = {12, 3, 9, 1, 12};
    // Of 12, 3, 9, 1, 12 the call drops 3, which is the parameter itself, 9, which is already
    // exclusive, and the second 12. The rest is sorted.
    gather.AddUnmutexFuncIds(source);
    EXPECT_EQ(Items(gather.unmutexFuncIds), (std::vector<unsigned int>{1, 12}));

    // Pushing directly goes round the check for duplicates and leaves 3, 9, 3. Removal has to take
    // out both, and it changes this side only: q still lists 5.
    p.mutexFuncIds.push_back(3);
    p.RemoveMutexMetaParam(3);
    EXPECT_EQ(Items(p.mutexFuncIds), (std::vector<unsigned int>{9}));
    EXPECT_EQ(Items(q.mutexFuncIds), (std::vector<unsigned int>{5}));
}

TEST(MetaParamTest, AStringMapIsGivenOnce)
{
    CompilerShow show;
    show.AddFunction(12, L"Gobo", {{L"Slot", CompilerShow::Slots}});
    show.Open();
    MetaParamFeature feature(0, false);
    // An empty map does not count as given, otherwise the next call would already be refused as a
    // duplicate.
    feature.AddStringMap(12, {});
    qor::vector<Lumadex::ValueLabelLookup> labels;
    labels.push_back(Lumadex::ValueLabelLookup(L"Open", Lumadex::UnitValue(13, 0), Lumadex::UnitRange()));
    feature.AddStringMap(12, labels);
    try {
        feature.AddStringMap(12, labels);
        ADD_FAILURE() << "no exception";
    } catch (qor::exception const& e) {
        EXPECT_EQ(e.gwhat(), L"Error: Duplicate string map for Function Gobo, feature Slot\n");
    }
    EXPECT_EQ(feature.valueLabels.size(), 1u);
}

TEST(MetaParamTest, ParametersOrderByLibraryPriority)
{
    CompilerShow show;
    // The last arguments, 10 and 5, run against the function ids, so an ordering by id would fail
    // below.
    Lumadex::Function& dimmer = show.AddFunction(1, L"Dimmer", {{L"Level", CompilerShow::Percent}}, 10);
    Lumadex::Function& pan = show.AddFunction(2, L"Pan", {{L"Angle", CompilerShow::Percent}}, 5);
    dimmer.AddMutexFunc(1, pan, 2);
    show.Open();
    MetaParam const a(dimmer, 1);
    MetaParam const b(pan, 2);
    EXPECT_EQ(Items(a.mutexFuncIds), (std::vector<unsigned int>{2}));
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < b);
    MetaParam missing;
    missing.funcId = 40;
    // Function 40 is not in the library and so has no priority to compare; the comparison throws
    // instead of picking an order.
    EXPECT_ANY_THROW((void)(missing < a));
}

} // namespace
