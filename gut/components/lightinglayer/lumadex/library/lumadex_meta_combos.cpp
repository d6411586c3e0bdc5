// Invalid combinations of a definition and the clean-up parameters of the
// channels that nothing drives while the leading parameters are in force.

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_meta_lookup.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/comm/database/comm_database.h"
#include "system/qorlib/exception.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace Lumadex {

namespace {

// Features with this unit id count as escapable in SettingIsEscapable even at their default and
// without an escape setting.
constexpr unsigned int ComboSlotUnit = 13;

// The range id of a setting within its function's feature; Every for any
// range. Throws when the setting names no range of the parameter.
unsigned int SettingRangeId(MetaType const& type, MetaSettingComboEl const& setting)
{
    if (setting.actValRange.IsInvalid())
        return MetaSettingComboEl::Every;
    MetaParam const* const param = type.FindMetaParam(setting.funcId);
    // A missing parameter and a missing feature both end as NoRange, so the one throw below covers
    // them together with a range the feature cannot match.
    MetaParamFeature const* const feature = param ? param->GenericId2MetaParamFeature(setting.featureId) : nullptr;
    unsigned int const id = feature ? feature->ActValRange2RangeId(setting.actValRange) : MetaParamFeature::NoRange;
    if (id == MetaParamFeature::NoRange)
        throw qor::exception(L"Couldn't match real world range value");
    return id;
}

// Every as featureId reaches all features of the parameter; rangeId is handed on unchanged, so
// AllRanges passes straight through to each feature.
void FlagInvalidRanges(MetaParam& param, unsigned int featureId, unsigned int rangeId)
{
    for (MetaParamFeature& feature : param.metaParamFeatures)
        if (featureId == MetaSettingComboEl::Every || feature.genericFeatureId == featureId)
            feature.SetInvalidComboRangeFlag(rangeId);
}

// A setting off its default counts by itself; one at its default needs an escape setting for its
// function or a feature of the slot unit. Because of that lookup, ProcessInvalidCombos has to
// prune the escape settings before it counts.
bool SettingIsEscapable(MetaSettingCombo const& combo, MetaSettingComboEl const& setting)
{
    return !setting.IsAtDefaultVal() || combo.GetEscapeElement(setting.funcId) ||
           MetaFunction(setting.funcId)->FindFeature(setting.featureId).GetUnitId() == ComboSlotUnit;
}

// Parameters refer to out records by plain index, so the index is checked before use: with three
// records, 0 to 2 pass and 3 throws.
MetaDmxOutRec const& OutRecOf(MetaType const& type, unsigned short outRecIdx)
{
    if (outRecIdx >= type.outRecs.size())
        throw qor::exception(
            MetaErrorText(L"Output record %1 does not exist", {qor::gstring(std::to_wstring(outRecIdx))}));
    return type.outRecs[outRecIdx];
}

bool RecordHoldsChannel(MetaType const& type, unsigned short outRecIdx, unsigned short channel)
{
    qor::value_list<unsigned short> const& offsets = OutRecOf(type, outRecIdx).channelOffsets;
    return std::find(offsets.begin(), offsets.end(), channel) != offsets.end();
}

// False for a parameter without out records. The channel is an offset counted from zero, not the
// channel number shown in messages.
bool ParamDrivesChannel(MetaType const& type, MetaParam const& param, unsigned short channel)
{
    return std::any_of(param.outRecIdxs.begin(), param.outRecIdxs.end(),
                       [&](unsigned short o) { return RecordHoldsChannel(type, o, channel); });
}

// What a clean-up parameter copies: the donor's entry on the out record at
// the donor function's default, and where in its range that default lies.
struct CleanupDonor {
    unsigned short outRecIdx = 0;
    // Points into the type's own parameters, which keep ownership, so it has to be read before the
    // donor's ranges change.
    MetaDmxEntry const* entry = nullptr;
    std::int64_t base = 0;
    // Zero when the range ends where it begins, a case CleanupDmxValue must catch before it
    // divides.
    std::int64_t span = 0;
    std::int64_t defaultActVal = 0;
};

// The out record through which `param` drives the channel while a
// parameter before it, which excludes it and leaves the channel alone, is
// in force.
bool DisplacedRecord(MetaType const& type, MetaParam const& param, unsigned short channel, unsigned short& outRecIdx)
{
    for (unsigned short o : param.outRecIdxs) {
        if (!RecordHoldsChannel(type, o, channel))
            continue;
        for (unsigned int id : param.mutexFuncIds) {
            // The search ends at `param` itself, found by address, so that only parameters ahead
            // of it can lead. `param` must therefore be an element of type.metaParams; with a
            // copy, no address would match and the whole list would be searched.
            auto const end = std::find_if(type.metaParams.begin(), type.metaParams.end(),
                                          [&param](MetaParam const& p) { return &p == &param; });
            auto const leader =
                std::find_if(type.metaParams.begin(), end, [id](MetaParam const& p) { return p.funcId == id; });
            // A leader that drives the channel itself does not count, since the channel then has a
            // value while that leader is in force. outRecIdx is written only on success.
            if (leader != end && !ParamDrivesChannel(type, *leader, channel)) {
                outRecIdx = o;
                return true;
            }
        }
    }
    return false;
}

// The first parameter in list order that passes every step becomes the donor. One that lacks the
// default feature, a range holding the default, or an entry on the displaced record is passed
// over, not reported.
bool FindCleanupDonor(MetaType const& type, unsigned short channel, CleanupDonor& donor)
{
    for (MetaParam const& param : type.metaParams) {
        unsigned short outRecIdx = 0;
        if (!DisplacedRecord(type, param, channel, outRecIdx))
            continue;
        Comm::ConstObjectRef<Function> const function = MetaFunction(param.funcId);
        MetaParamFeature const* const feature = param.GenericId2MetaParamFeature(function->defaultFeature.id);
        if (!feature)
            continue;
        std::int64_t const d = function->DefFeatureDefaultActVal();
        // Both ends belong to the range, so a default of 100 is found in a range from 0 to 100.
        // Where two ranges share an end, the earlier one is taken.
        auto const holding = std::find_if(feature->metaParamRanges.begin(), feature->metaParamRanges.end(),
                                          [d](MetaParamRange const& r) {
                                              return r.actValRange.baseOrVal.data <= d &&
                                                     d <= MetaRangeEnd(r.actValRange.baseOrVal, r.actValRange.range);
                                          });
        if (holding == feature->metaParamRanges.end())
            continue;
        auto const entry = std::find_if(holding->metaDmxEntries.begin(), holding->metaDmxEntries.end(),
                                        [outRecIdx](MetaDmxEntry const& e) { return e.outRecIdx == outRecIdx; });
        if (entry == holding->metaDmxEntries.end())
            continue;
        donor.outRecIdx = outRecIdx;
        donor.entry = &*entry;
        donor.base = holding->actValRange.baseOrVal.data;
        donor.span = MetaRangeEnd(holding->actValRange.baseOrVal, holding->actValRange.range) - donor.base;
        donor.defaultActVal = d;
        return true;
    }
    return false;
}

// The donor's DMX value at its default, in 64 bits so that no wide field
// or span overflows, truncated toward zero.
unsigned int CleanupDmxValue(CleanupDonor const& donor)
{
    MetaDmxEntry const& e = *donor.entry;
    if (e.field2 == MetaDmxEntry::FixedValue || donor.span == 0)
        return e.field1;
    // The fields are unsigned, so they are widened before subtracting to let a falling span give a
    // negative difference. For base 0, span 100 and default 50, a rise from 0 to 255 gives 12750 /
    // 100 = 127, and a fall from 255 to 0 gives 255 - 127 = 128.
    std::int64_t const first = e.field1;
    std::int64_t const last = e.field2;
    return static_cast<unsigned int>(first + (last - first) * (donor.defaultActVal - donor.base) / donor.span);
}

} // namespace

// An AND qualifier becomes one combo holding the own setting and all elements; an OR becomes one
// combo per element, so three elements give three combos of two settings. An OR without elements
// adds nothing. Range ids stay unresolved until ProcessInvalidCombos runs.
void MetaType::AddInvalidCombo(unsigned int funcId, unsigned int featureId, ActValRange const& range,
                               DmxQualifier const& qualifier, MetaSettingComboEls const& escapeSettings)
{
    MetaSettingComboEl own;
    own.funcId = funcId;
    own.featureId = featureId;
    own.actValRange = range;
    auto const settingOf = [](DmxQualifierEl const& element, bool touched) {
        MetaSettingComboEl setting;
        setting.funcId = element.funcId;
        setting.isTouched = touched;
        setting.featureId = element.featureId;
        setting.actValRange = element.actValRange;
        return setting;
    };
    if (!qualifier.isOr) {
        MetaSettingCombo combo;
        combo.escapeSettings = escapeSettings;
        combo.invalidSettings.push_back(own);
        for (DmxQualifierEl const& element : qualifier.elements)
            combo.invalidSettings.push_back(settingOf(element, false));
        invalidCombos.push_back(combo);
        return;
    }
    for (DmxQualifierEl const& element : qualifier.elements) {
        MetaSettingCombo combo;
        combo.escapeSettings = escapeSettings;
        combo.invalidSettings.push_back(own);
        combo.invalidSettings.push_back(settingOf(element, element.isTouched));
        invalidCombos.push_back(combo);
    }
}

void MetaType::ProcessInvalidCombos()
{
    for (MetaSettingCombo& combo : invalidCombos) {
        // Sorting brings settings that were added in different orders into one sequence before the
        // combos are compared at the end.
        combo.invalidSettings.sort();
        combo.escapeSettings.sort();
        for (MetaSettingComboEl& setting : combo.invalidSettings) {
            MetaParam* const param = FindMetaParam(setting.funcId);
            if (!param)
                throw qor::exception(L"Couldn't match real world range value");
            if (setting.isTouched) {
                // A touched setting names no particular range, so every range of every feature is
                // flagged and its rangeId is left as it was.
                FlagInvalidRanges(*param, MetaSettingComboEl::Every, MetaParamFeature::AllRanges);
                continue;
            }
            setting.rangeId = SettingRangeId(*this, setting);
            FlagInvalidRanges(*param, setting.featureId, setting.rangeId);
        }
        for (auto it = combo.escapeSettings.begin(); it != combo.escapeSettings.end();) {
            // An escape setting for a function outside the invalid settings is dropped silently,
            // one at the function default with a warning. erase returns the next element, so the
            // iterator is advanced by hand only when a setting is kept.
            if (!combo.GetInvalidElement(it->funcId)) {
                it = combo.escapeSettings.erase(it);
            } else if (it->IsAtDefaultVal()) {
                it = combo.escapeSettings.erase(it);
                AddWarning(L"Warning: found combo escape setting set to function default - removing");
            } else {
                it->rangeId = SettingRangeId(*this, *it);
                ++it;
            }
        }
        auto const escapable =
            std::count_if(combo.invalidSettings.begin(), combo.invalidSettings.end(),
                          [&combo](MetaSettingComboEl const& s) { return SettingIsEscapable(combo, s); });
        // A combo with a single invalid setting always fails here. So does a pair in which one
        // setting is at its default with neither an escape setting nor the slot unit, since only
        // the other one counts.
        if (escapable < 2)
            throw qor::exception(MetaErrorText(L"Unescapable combo for function %1",
                                               {MetaFunction(combo.invalidSettings.front().funcId)->name}));
    }
    for (auto it = invalidCombos.begin(); it != invalidCombos.end(); ++it)
        for (auto later = std::next(it); later != invalidCombos.end();)
            later = it->HasIdenticalInvalidSettings(*later) ? invalidCombos.erase(later) : std::next(later);
}

// Walks the parameters in list order as if each leading one were in force, marks the channels they
// drive and those declared unused, and returns the rest.
void MetaType::GetUnassertedOnClearChans(qor::vector<unsigned short>& chans) const
{
    chans.clear();
    std::uint32_t footprint = 0;
    for (MetaPatchPoint const& point : metaPatchPoints)
        footprint += point.footprint;
    std::vector<bool> asserted(footprint, false);
    auto const mark = [&](unsigned short offset) {
        // Offsets index the flags directly, so one beyond the summed footprints of the patch
        // points would write past the end.
        if (offset >= footprint)
            throw qor::exception(
                MetaErrorText(L"Channel offset %1 outside the footprint", {qor::gstring(std::to_wstring(offset))}));
        asserted[offset] = true;
    };
    for (unsigned short offset : unusedChans)
        mark(offset);
    std::vector<bool> displaced(metaParams.size(), false);
    std::size_t index = 0;
    for (auto param = metaParams.begin(); param != metaParams.end(); ++param, ++index) {
        // A displaced parameter neither marks channels nor displaces others. If A excludes B and B
        // excludes C, then B is skipped and C still counts, unless A excludes it too.
        if (displaced[index])
            continue;
        for (unsigned short o : param->outRecIdxs)
            for (unsigned short offset : OutRecOf(*this, o).channelOffsets)
                mark(offset);
        std::size_t laterIndex = index + 1;
        for (auto later = std::next(param); later != metaParams.end(); ++later, ++laterIndex)
            if (param->IsMutexTo(later->funcId))
                displaced[laterIndex] = true;
    }
    // Offsets come out in ascending order, which fixes the channel that each numbered cleanup
    // function gets.
    for (std::uint32_t offset = 0; offset < footprint; ++offset)
        if (!asserted[offset])
            chans.push_back(static_cast<unsigned short>(offset));
}

// The channel list is taken once, before any parameter is added. Offsets 4 and 9 would go to
// "Cleanup 1" and "Cleanup 2". A channel without a donor returns false with the reason in
// errorText, while a missing function throws.
bool MetaType::CreateCleanupFuncs()
{
    qor::vector<unsigned short> chans;
    GetUnassertedOnClearChans(chans);
    for (unsigned int k = 0; k < chans.size(); ++k) {
        unsigned short const channel = chans[k];
        qor::gstring const number(std::to_wstring(k + 1));
        unsigned int const funcId = Function::Name2Id(*Database::Get(), (L"Cleanup " + number).c_str());
        if (funcId == Function::NoFunction)
            throw qor::exception(MetaErrorText(L"Couldn't find necessary Cleanup function %1", {number}));
        // Added before the donor is looked up, so that donor.entry points into the parameter list
        // as it stands after the addition.
        MetaParam& cleanup = FindOrAddMetaParam(*MetaFunction(funcId), funcId);
        MetaParamFeature& feature = cleanup.FindOrAddMetaParamFeature(0, false);

        CleanupDonor donor;
        if (!FindCleanupDonor(*this, channel, donor)) {
            errorText = L"Unable to create suitable cleanup function for dmx channel " + std::to_wstring(channel + 1);
            return false;
        }
        cleanup.outRecIdxs.push_back(donor.outRecIdx);
        // unique drops only neighbouring repeats, so the list has to be sorted first.
        cleanup.outRecIdxs.sort();
        cleanup.outRecIdxs.unique();
        // A fixed value without flags or qualifier elements, so the entry applies whatever the
        // other functions are doing.
        MetaDmxEntry const entry(donor.outRecIdx, CleanupDmxValue(donor), MetaDmxEntry::FixedValue, 0, DmxQualifier());
        feature.AddMetaParamRange(ActValRange(0, ActVal::invalid), &entry);
        // Each other parameter that drives the channel is made exclusive with the cleanup
        // parameter, which would otherwise compete with it for the same output. The cleanup
        // parameter drives the channel itself by now and has to be left out.
        for (MetaParam& param : metaParams)
            if (&param != &cleanup && ParamDrivesChannel(*this, param, channel))
                param.AddMutexMetaParam(cleanup);
    }
    return true;
}

} // namespace Lumadex
