/*
 * Gathers the features, real-world ranges and DMX entries of a definition's parameters, and the
 * relations between those parameters. Data goes down level by level: a parameter finds or adds a
 * feature, the feature finds or adds a range, and the range stores the entry unless it holds an
 * equal one. Wildcard entries are also kept aside at parameter and feature level, from where new
 * features, and new ranges that come with an entry, receive them. Exclusions and twinings added
 * here are written to both parameters. The tables at the end describe the classes to xtti.
 */
#include "lightinglayer/lumadex/library/lumadex_meta_param.h"

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_meta_lookup.h"
#include "system/qorlib/exception.h"
#include "system/xtti/containers.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace Lumadex {

namespace {

template <class T>
bool Contains(qor::value_list<T> const& list, T value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Appends the value and keeps the list ascending without repeats.
template <class T>
void InsertSorted(qor::value_list<T>& list, T value)
{
    list.push_back(value);
    list.sort();
    list.unique();
}

} // namespace

MetaDmxEntry* MetaParamRange::AddMetaDmxEntry(MetaDmxEntry const& entry)
{
    if (IsPresent(entry))
        return nullptr;
    metaDmxEntries.push_back(entry);
    // Only the last index is compared, so entries on records 1, 1, 2, 1 leave the list 1, 2, 1.
    if (outRecIdxs.empty() || outRecIdxs.back() != entry.outRecIdx)
        outRecIdxs.push_back(entry.outRecIdx);
    return &metaDmxEntries.back();
}

bool MetaParamRange::IsPresent(MetaDmxEntry const& entry) const
{
    return std::any_of(metaDmxEntries.begin(), metaDmxEntries.end(),
                       [&entry](MetaDmxEntry const& e) { return e.ExactMatch(entry); });
}

unsigned int MetaParamRange::MinDmxVal(unsigned short outRecIdx) const
{
    // NoDmxVal is the largest unsigned value, so it serves as the starting point and, when no
    // entry matches, as the answer.
    unsigned int lowest = NoDmxVal;
    for (MetaDmxEntry const& e : metaDmxEntries)
        if (e.outRecIdx == outRecIdx && e.field1 < lowest)
            lowest = e.field1;
    return lowest;
}

bool MetaParamRange::HasContinuousMetaDmxEntry(unsigned short outRecIdx) const
{
    return std::any_of(metaDmxEntries.begin(), metaDmxEntries.end(),
                       [outRecIdx](MetaDmxEntry const& e) { return e.outRecIdx == outRecIdx && e.IsContinuous(); });
}

void MetaParamRange::FillDisallowedMetaDmxEntries()
{
    for (MetaDmxEntry& flagged : metaDmxEntries) {
        if (!(flagged.flags & MetaDmxEntry::Disallowed))
            continue;
        // The search starts at the front, so the first allowed entry wins. The flags are not
        // changed, so an entry filled in here never becomes the source for another.
        auto const allowed = std::find_if(metaDmxEntries.begin(), metaDmxEntries.end(), [&](MetaDmxEntry const& e) {
            return !(e.flags & MetaDmxEntry::Disallowed) && e.outRecIdx == flagged.outRecIdx;
        });
        if (allowed != metaDmxEntries.end()) {
            flagged.field1 = allowed->field1;
            flagged.field2 = allowed->field2;
        } else {
            // Only the first value is reset; the second keeps what it had.
            flagged.field1 = 0;
        }
    }
}

void MetaParamFeature::AddMetaParamRange(ActValRange range, MetaDmxEntry const* entry)
{
    // Worked out in 64 bits and checked before anything is touched, so a throw leaves the feature
    // unchanged. A start of 2147483647 with a range of 1 is refused here, where 32 bits would
    // overflow.
    std::int64_t const end = MetaRangeEnd(range.baseOrVal, range.range);
    if (end > std::numeric_limits<std::int32_t>::max() || end < std::numeric_limits<std::int32_t>::min())
        throw qor::exception(MetaErrorText(
            L"Error: real world range from %1 over %2 ends beyond every real world "
            L"value\n",
            {qor::gstring(std::to_wstring(range.baseOrVal.data)), qor::gstring(std::to_wstring(range.range.data))}));
    MetaParamRange* target = ActValRange2MetaParamRange(range);
    if (!target) {
        MetaParamRange added;
        added.actValRange = range;
        // A range that arrives without an entry does not take the wildcard entries. Otherwise they
        // go in ahead of the range's own entry.
        if (entry)
            for (MetaDmxEntry const& e : wildcardRange.metaDmxEntries)
                added.AddMetaDmxEntry(e);
        metaParamRanges.push_back(added);
        target = &metaParamRanges.back();
    }
    if (entry && !target->AddMetaDmxEntry(*entry))
        return;

    // The totals only grow.
    std::int64_t const highest =
        totalMin.data == ActVal::invalid ? end : std::max(end, MetaRangeEnd(totalMin, totalRange));
    // The old end is already held in `highest`, so the start may move now without losing it.
    if (totalMin.data == ActVal::invalid || totalMin.data > range.baseOrVal.data)
        totalMin = range.baseOrVal;
    // Measured from the new start: totals of 10 over 20 end at 30, and adding 0 over 5 gives start
    // 0 and range 30.
    std::int64_t const span = highest - totalMin.data;
    // Start and end each fit 32 bits but their distance may not: from -2000000000 to 2000000000 it
    // is 4000000000, which is capped at 2147483647.
    if (totalRange.data == ActVal::invalid || span > totalRange.data)
        totalRange = ActVal(static_cast<int>(std::min<std::int64_t>(span, std::numeric_limits<std::int32_t>::max())));
}

MetaDmxEntry* MetaParamFeature::AddWildcardMetaDmxEntry(MetaDmxEntry entry)
{
    // The wildcard range is asked first. If it has the entry already, the ranges are not visited
    // again.
    MetaDmxEntry* const stored = wildcardRange.AddMetaDmxEntry(entry);
    if (stored)
        for (MetaParamRange& range : metaParamRanges)
            range.AddMetaDmxEntry(*stored);
    return stored;
}

// The id is the position in metaParamRanges, so it does not survive sorting or splitting. Start
// and extent must both be equal; a range that merely contains the given one is not found.
unsigned int MetaParamFeature::ActValRange2RangeId(ActValRange const& range) const
{
    for (unsigned int i = 0; i < metaParamRanges.size(); ++i)
        if (metaParamRanges[i].actValRange == range)
            return i;
    return NoRange;
}

// The pointer goes into the vector and is good only until a range is added or the ranges are
// rearranged.
MetaParamRange* MetaParamFeature::ActValRange2MetaParamRange(ActValRange const& range)
{
    unsigned int const id = ActValRange2RangeId(range);
    return id == NoRange ? nullptr : &metaParamRanges[id];
}

// AllRanges and NoRange are the same number, so a caller has to sort out a failed
// ActValRange2RangeId before passing its result on.
void MetaParamFeature::SetInvalidComboRangeFlag(unsigned int index)
{
    for (unsigned int i = 0; i < metaParamRanges.size(); ++i)
        if (index == AllRanges || index == i)
            metaParamRanges[i].isInInvalidCombo = true;
}

void MetaParamFeature::AddStringMap(unsigned int funcId, qor::vector<ValueLabelLookup> labels)
{
    // An empty list counts as no labels, so storing one does not bar a later map. The function is
    // looked up just for the error text, and that lookup itself throws if the show lacks the
    // function.
    if (!valueLabels.empty()) {
        Comm::ConstObjectRef<Function> const function = MetaFunction(funcId);
        throw qor::exception(MetaErrorText(L"Error: Duplicate string map for Function %1, feature %2\n",
                                           {function->name, function->FindFeature(genericFeatureId).name}));
    }
    valueLabels = std::move(labels);
}

// Copies the library's exclusions to this side only; the other parameters are not told. A pair may
// therefore be listed on one side, which is why TwineMetaParams asks both.
MetaParam::MetaParam(Function const& function, unsigned int id) : funcId(id)
{
    for (unsigned int mutex : function.MutexIds())
        mutexFuncIds.push_back(mutex);
}

bool MetaParam::IsMutexTo(unsigned int id) const
{
    return Contains(mutexFuncIds, id);
}

bool MetaParam::IsTwinedWith(unsigned int id) const
{
    return Contains(twinedFuncIds, id);
}

bool MetaParam::ContainsOutRecIdx(unsigned short outRecIdx) const
{
    return Contains(outRecIdxs, outRecIdx);
}

MetaParamFeature* MetaParam::GenericId2MetaParamFeature(unsigned int featureId)
{
    auto const it = std::find_if(metaParamFeatures.begin(), metaParamFeatures.end(),
                                 [featureId](MetaParamFeature const& f) { return f.genericFeatureId == featureId; });
    return it == metaParamFeatures.end() ? nullptr : &*it;
}

MetaParamFeature const* MetaParam::GenericId2MetaParamFeature(unsigned int featureId) const
{
    // The cast is used just to share the search, which changes nothing, and the result is const
    // again.
    return const_cast<MetaParam*>(this)->GenericId2MetaParamFeature(featureId);
}

MetaParamFeature& MetaParam::FindOrAddMetaParamFeature(unsigned int featureId, bool wraps)
{
    if (MetaParamFeature* const found = GenericId2MetaParamFeature(featureId)) {
        found->canWrap = found->canWrap || wraps;
        return *found;
    }
    MetaParamFeature added(featureId, wraps);
    // Passing them in as wildcards, before the feature is stored, puts them into its own wildcard
    // range, from where its later ranges inherit them.
    for (MetaDmxEntry const& entry : wildcardFeature.wildcardRange.metaDmxEntries)
        added.AddWildcardMetaDmxEntry(entry);
    metaParamFeatures.push_back(added);
    return metaParamFeatures.back();
}

void MetaParam::AddWildCardMetaDmxEntry(MetaDmxEntry& entry)
{
    // wildcardFeature keeps the entry for features still to come; the loop hands it to those that
    // exist.
    wildcardFeature.AddWildcardMetaDmxEntry(entry);
    for (MetaParamFeature& feature : metaParamFeatures)
        feature.AddWildcardMetaDmxEntry(entry);
}

void MetaParam::AddMutexMetaParam(MetaParam& other)
{
    // Checked before either list changes, so a throw leaves both parameters as they were.
    if (IsTwinedWith(other.funcId) || other.funcId == funcId)
        throw qor::exception(MetaErrorText(L"Error: Function %1 cannot be mutually exclusive with function %2\n",
                                           {MetaFunctionName(funcId), MetaFunctionName(other.funcId)}));
    // Only this side is looked at: if it already lists the other function, the other parameter is
    // left as it is.
    if (IsMutexTo(other.funcId))
        return;
    mutexFuncIds.push_back(other.funcId);
    mutexFuncIds.sort();
    other.mutexFuncIds.push_back(funcId);
    other.mutexFuncIds.sort();
}

void MetaParam::AddTwinedMetaParam(MetaParam& other)
{
    if (IsMutexTo(other.funcId) || other.funcId == funcId)
        throw qor::exception(MetaErrorText(L"Error: Function %1 cannot be twined with function %2\n",
                                           {MetaFunctionName(funcId), MetaFunctionName(other.funcId)}));
    if (IsTwinedWith(other.funcId))
        return;
    // Added at the end without sorting, because this list keeps the order of twining.
    twinedFuncIds.push_back(other.funcId);
    other.twinedFuncIds.push_back(funcId);
}

// Collects what the other parameter excludes and this one does not. If function 4 excludes 5 and
// 7, and 5 excludes 4, 6 and 7, then 4 gains just 6.
void MetaParam::AddUnmutexFuncIds(MetaParam const& other)
{
    for (unsigned int id : other.mutexFuncIds)
        if (id != funcId && !IsMutexTo(id))
            InsertSorted(unmutexFuncIds, id);
}

void MetaParam::RemoveMutexMetaParam(unsigned int id)
{
    mutexFuncIds.remove(id);
}

// Each comparison looks up both functions in the show. Equal priorities make neither parameter the
// smaller.
bool MetaParam::operator<(MetaParam const& other) const
{
    return MetaFunction(funcId)->Priority() < MetaFunction(other.funcId)->Priority();
}

// The first number of a member is its type code, as registered below for the lists: 1057 for
// metaDmxEntries, 1055 for outRecIdxs.
xtti::member_map const MetaParamRange::member_list =
    XTTI_MEMBERS(MetaParamRange, XTTI_MEMBER(actValRange, 1049, 2201), XTTI_MEMBER(metaDmxEntries, 1057, 2202),
                 XTTI_MEMBER(isInInvalidCombo, 18, 2203), XTTI_MEMBER(outRecIdxs, 1055, 2204));
xtti::member_map const MetaParamFeature::member_list = XTTI_MEMBERS(
    MetaParamFeature, XTTI_MEMBER(genericFeatureId, 22, 2205), XTTI_MEMBER(metaParamRanges, 1058, 2206),
    XTTI_MEMBER(valueLabels, 1081, 2310), XTTI_MEMBER(defaultActVal, 192, 2207), XTTI_MEMBER(offsetActVal, 192, 2208),
    XTTI_MEMBER(wildcardRange, 1042, 2209), XTTI_MEMBER(totalMin, 192, 2210), XTTI_MEMBER(totalRange, 192, 2211),
    XTTI_MEMBER(canWrap, 18, 2212), XTTI_MEMBER(needsVirtualScaling, 18, 2213));
// hasNoOwnDriver and isInDmxDriver are left out on purpose, being working flags of one
// compilation.
xtti::member_map const MetaParam::member_list =
    XTTI_MEMBERS(MetaParam, XTTI_MEMBER(funcId, 22, 2214), XTTI_MEMBER(dmxDriverId, 22, 2215),
                 XTTI_MEMBER(outRecIdxs, 1055, 2216), XTTI_MEMBER(metaParamFeatures, 1059, 2217),
                 XTTI_MEMBER(mutexFuncIds, 1056, 2218), XTTI_MEMBER(twinedFuncIds, 1056, 2219),
                 XTTI_MEMBER(unmutexFuncIds, 1056, 2220), XTTI_MEMBER(defaultFeatureId, 22, 2221),
                 XTTI_MEMBER(wildcardFeature, 1043, 2222), XTTI_MEMBER(isVirtual, 18, 2223));

// Empty, as the call alone is what matters: a reference to it makes the linker take in this unit
// together with its static registrations.
void MetaParamLinkControl() {}

} // namespace Lumadex

using Lumadex_UShortList = qor::value_list<unsigned short>;
using Lumadex_UIntList = qor::value_list<unsigned int>;
using Lumadex_MetaDmxEntryList = qor::value_list<Lumadex::MetaDmxEntry>;

// The last number of a container is the type code of its elements.
XTTI_STD_CONTAINER(qor_value_listTunsigned_shortT, Lumadex_UShortList, 1055, "qor::value_list<unsigned short>", 20);
XTTI_STD_CONTAINER(qor_value_listTunsigned_intT, Lumadex_UIntList, 1056, "qor::value_list<unsigned int>", 22);
XTTI_STD_CONTAINER(qor_value_listTMetaDmxEntryT, Lumadex_MetaDmxEntryList, 1057, "qor::value_list<MetaDmxEntry>", 1041);
// The code repeats MetaParamRange::TypeCode, which the object itself reports, so the two have to
// change together; the same holds for the other two classes.
XTTI_CLASS(MetaParamRange, Lumadex::MetaParamRange, 1042, "MetaParamRange", Lumadex::MetaParamRange::member_list,
           lifecycle, class_compare, class_text);
XTTI_VECTOR(qor_vectorTMetaParamRangeT, Lumadex::MetaParamRanges, 1058, "qor::vector<MetaParamRange>", 1042);
XTTI_CLASS(MetaParamFeature, Lumadex::MetaParamFeature, 1043, "MetaParamFeature",
           Lumadex::MetaParamFeature::member_list, lifecycle, class_compare, class_text);
XTTI_STD_CONTAINER(qor_value_listTMetaParamFeatureT, Lumadex::MetaParamFeatures, 1059,
                   "qor::value_list<MetaParamFeature>", 1043);
XTTI_CLASS(MetaParam, Lumadex::MetaParam, 1044, "MetaParam", Lumadex::MetaParam::member_list, lifecycle, class_compare,
           class_text);
