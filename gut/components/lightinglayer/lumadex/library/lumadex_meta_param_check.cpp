// The checks and sorts that leave a definition's parameters ready to
// generate from.

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_meta_lookup.h"
#include "lightinglayer/lumadex/library/lumadex_meta_param.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Lumadex {

namespace {

constexpr unsigned int SlotUnitId = 13;

std::int64_t ExtentOf(ActValRange const& range)
{
    return range.range.data == ActVal::invalid ? 0 : range.range.data;
}

bool IsSingleValue(ActValRange const& range)
{
    return range.range.data == ActVal::invalid;
}

qor::gstring FeatureName(Function const& function, unsigned int featureId)
{
    return function.FindFeature(featureId).name;
}

qor::text_base<wchar_t> MetaWarningText(wchar_t const* text, std::initializer_list<qor::gstring> args)
{
    return qor::text_base<wchar_t>(MetaErrorText(text, args).c_str());
}

[[noreturn]] void ThrowFeatureFault(wchar_t const* text, Function const& function, unsigned int featureId)
{
    throw qor::exception(MetaErrorText(text, {function.name, FeatureName(function, featureId)}));
}

// A DMX value of a piece cut at `percent` of an entry's span; a fixed value
// stays what it is.
unsigned int CutDmxValue(MetaDmxEntry const& entry, std::int64_t percent)
{
    if (!entry.IsContinuous())
        return entry.field1;
    std::int64_t const d1 = entry.field1 & 0xFFFF;
    std::int64_t const d2 = entry.field2 & 0xFFFF;
    return static_cast<unsigned int>(d1 + percent * (d2 - d1) / 100) & 0xFFFF;
}

// Whether no pair of the ranges nests or overlaps, found by one sweep over
// them in order of start: then the pairwise scan would pass them all. Any
// doubt (equal starts, a falling extent) answers false and leaves the
// ranges to the scan.
bool PlainlyApart(MetaParamRanges const& ranges)
{
    struct Extent {
        std::int64_t start;
        std::int64_t end;
        bool span;
    };
    std::vector<Extent> extents;
    extents.reserve(ranges.size());
    for (MetaParamRange const& r : ranges) {
        if (r.actValRange.range.data < ActVal::invalid)
            return false;
        extents.push_back({r.actValRange.baseOrVal.data, MetaRangeEnd(r.actValRange.baseOrVal, r.actValRange.range),
                           !IsSingleValue(r.actValRange)});
    }
    std::sort(extents.begin(), extents.end(), [](Extent const& a, Extent const& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < extents.size(); ++i) {
        Extent const& p = extents[i - 1];
        Extent const& n = extents[i];
        // A span holds a value at its end, and an empty span there.
        if (p.start >= n.start || p.end > n.start || (p.span && n.end == p.end))
            return false;
    }
    return true;
}

} // namespace

void MetaParamFeature::CheckRangeOverlaps(unsigned int funcId)
{
    Comm::ConstObjectRef<Function> const function = MetaFunction(funcId);
    if (PlainlyApart(metaParamRanges))
        return;
    bool restart = true;
    while (restart) {
        restart = false;
        for (unsigned int x = 0; x < metaParamRanges.size() && !restart; ++x) {
            for (unsigned int y = 0; y < metaParamRanges.size(); ++y) {
                ActValRange const& a = metaParamRanges[x].actValRange;
                ActValRange const& b = metaParamRanges[y].actValRange;
                if (a == b)
                    continue;
                unsigned int outer = x;
                unsigned int inner = y;
                if (!a.Contains(b)) {
                    if (!b.Contains(a)) {
                        if (a.Overlaps(b))
                            ThrowFeatureFault(L"Error: Function %1, feature %2 contains partially overlapping real "
                                              L"world ranges\n",
                                              *function, genericFeatureId);
                        continue;
                    }
                    std::swap(outer, inner);
                }
                if (IsSingleValue(metaParamRanges[inner].actValRange))
                    ThrowFeatureFault(L"Error: Function %1, feature %2 contains real world range overlapped with "
                                      L"single value\n",
                                      *function, genericFeatureId);
                ActValRange const cut = metaParamRanges[inner].actValRange;
                SplitMetaParamRange(metaParamRanges[outer], cut);
                restart = true;
                break;
            }
        }
    }
}

void MetaParamFeature::SplitMetaParamRange(MetaParamRange outer, ActValRange inner)
{
    std::int64_t const s = outer.actValRange.baseOrVal.data;
    std::int64_t const l = ExtentOf(outer.actValRange);
    std::int64_t const e = s + l;
    std::int64_t const a = inner.baseOrVal.data;
    std::int64_t const b = a + ExtentOf(inner);
    if (l > 0) {
        for (std::int64_t p = s; p < e;) {
            std::int64_t const q = p < a ? a : p < b ? b : e;
            std::int64_t const p1 = (p - s) * 100 / l;
            std::int64_t const p2 = (q - s) * 100 / l;
            ActValRange const piece(static_cast<int>(p), static_cast<int>(q - p));
            for (MetaDmxEntry const& entry : outer.metaDmxEntries) {
                MetaDmxEntry cut(entry.outRecIdx, CutDmxValue(entry, p1),
                                 entry.IsContinuous() ? CutDmxValue(entry, p2) : MetaDmxEntry::FixedValue, entry.flags,
                                 entry.qualifier);
                AddMetaParamRange(piece, &cut);
            }
            p = q;
        }
    }
    unsigned int const found = ActValRange2RangeId(outer.actValRange);
    Trap(found == NoRange);
    MetaParamRanges kept;
    for (unsigned int i = 0; i < metaParamRanges.size(); ++i)
        if (i != found)
            kept.push_back(metaParamRanges[i]);
    metaParamRanges = std::move(kept);
}

void MetaParamFeature::SortByDmxValue()
{
    MetaParamRanges sorted;
    if (!metaParamRanges.empty()) {
        qor::value_list<unsigned short> const& wildcards = wildcardRange.outRecIdxs;
        qor::value_list<unsigned short> const& first = metaParamRanges[0].outRecIdxs;
        auto const key = std::find_if(first.begin(), first.end(), [&wildcards](unsigned short idx) {
            return std::find(wildcards.begin(), wildcards.end(), idx) == wildcards.end();
        });
        if (key != first.end()) {
            std::vector<MetaParamRange const*> remaining;
            for (MetaParamRange const& range : metaParamRanges)
                remaining.push_back(&range);
            while (!remaining.empty()) {
                std::size_t best = 0;
                unsigned int bestValue = 0x10000;
                for (std::size_t i = 0; i < remaining.size(); ++i) {
                    unsigned int const value = remaining[i]->MinDmxVal(*key) & 0xFFFF;
                    if (value <= bestValue) {
                        bestValue = value;
                        best = i;
                    }
                }
                sorted.push_back(*remaining[best]);
                remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(best));
            }
        }
    }
    metaParamRanges = std::move(sorted);
}

void MetaParamFeature::SortByStart(Function const& function, int unitMin, int unitMax)
{
    MetaParamRanges sorted;
    std::int64_t low = unitMin;
    while (sorted.size() < metaParamRanges.size()) {
        MetaParamRange const* next = nullptr;
        for (MetaParamRange const& range : metaParamRanges) {
            int const start = range.actValRange.baseOrVal.data;
            if (start >= low && start <= unitMax && (!next || start <= next->actValRange.baseOrVal.data))
                next = &range;
        }
        if (!next)
            throw qor::exception(MetaErrorText(L"Illegal unit value for function %1", {function.name}));
        sorted.push_back(*next);
        low = std::int64_t{next->actValRange.baseOrVal.data} + 1;
    }
    metaParamRanges = std::move(sorted);
}

void MetaParamFeature::CheckDefault(Function const& function, bool discrete, MetaType const& type) const
{
    int value = defaultActVal.data;
    if (value == ActVal::invalid) {
        if (genericFeatureId != function.defaultFeature.id)
            return;
        value = function.DefFeatureDefaultActVal();
    }
    if (discrete) {
        for (MetaParamRange const& range : metaParamRanges)
            if (range.actValRange.baseOrVal.data == value)
                return;
        type.AddWarning(MetaWarningText(L"Default value for %1 not present", {function.name}));
        return;
    }
    if (value < totalMin.data || value > MetaRangeEnd(totalMin, totalRange))
        type.AddWarning(MetaWarningText(L"Default value for %1 outside of specified bounds", {function.name}));
}

void MetaParamFeature::CheckStringMap(Function const& function, Unit const& unit) const
{
    std::vector<bool> labelled(metaParamRanges.size(), false);
    for (ValueLabelLookup const& label : valueLabels) {
        std::int64_t const value = unit.UnitVal2ActVal(label.unitMin.data);
        unsigned int holder = 0;
        for (; holder < metaParamRanges.size(); ++holder) {
            ActValRange const& r = metaParamRanges[holder].actValRange;
            if (IsSingleValue(r) ? value == r.baseOrVal.data
                                 : value >= r.baseOrVal.data && value <= r.baseOrVal.data + ExtentOf(r))
                break;
        }
        if (holder == metaParamRanges.size())
            throw qor::exception(MetaErrorText(L"Function %1 %2 has string %3 with value not in any range",
                                               {function.name, FeatureName(function, genericFeatureId), label.label}));
        if (labelled[holder])
            throw qor::exception(
                MetaErrorText(L"Multiple stringmap labels defined for paramrange %1 %2 %3",
                              {function.name, FeatureName(function, genericFeatureId),
                               qor::gstring(std::to_wstring(metaParamRanges[holder].actValRange.baseOrVal.data))}));
        labelled[holder] = true;
    }
}

void MetaParamFeature::CheckAndSort(unsigned int funcId, MetaType const& type)
{
    Comm::ConstObjectRef<Function> const function = MetaFunction(funcId);
    unsigned int const unitId = function->FindFeature(genericFeatureId).GetUnitId();
    Comm::ConstObjectRef<Unit> const unit = MetaUnit(unitId);
    if (metaParamRanges.empty())
        ThrowFeatureFault(L"Function %1 feature %2 has no real world entries\n", *function, genericFeatureId);
    CheckRangeOverlaps(funcId);
    if (unitId == SlotUnitId)
        SortByDmxValue();
    else if (unit->IsCont())
        SortByStart(*function, unit->actMin.data,
                    static_cast<int>(std::min<std::int64_t>(std::int64_t{unit->actMin.data} + unit->actRange.data,
                                                            std::numeric_limits<std::int32_t>::max())));
    if (metaParamRanges.empty())
        ThrowFeatureFault(L"ParamRange sorting error in Function %1 feature %2\n", *function, genericFeatureId);
    for (MetaParamRange& range : metaParamRanges)
        range.FillDisallowedMetaDmxEntries();
    CheckDefault(*function, !unit->IsCont(), type);
    CheckStringMap(*function, *unit);
}

void MetaParam::CheckAndSort(MetaType const& type)
{
    Comm::ConstObjectRef<Function> const function = MetaFunction(funcId);
    if (metaParamFeatures.empty())
        throw qor::exception(MetaErrorText(L"Error - function %1 has no feature entries\n", {function->name}));
    unsigned int const defaultId = defaultFeatureId == NoFeature ? function->defaultFeature.id : defaultFeatureId;
    bool hasDefault = false;
    for (MetaParamFeature& feature : metaParamFeatures) {
        feature.CheckAndSort(funcId, type);
        hasDefault = hasDefault || feature.genericFeatureId == defaultId;
    }
    if (!hasDefault)
        type.AddWarning(MetaWarningText(L"Missing default feature for %1", {function->name}));
    // A stable merge sort: equal ids keep their order.
    metaParamFeatures.sort(
        [](MetaParamFeature const& a, MetaParamFeature const& b) { return a.genericFeatureId < b.genericFeatureId; });
}

} // namespace Lumadex
