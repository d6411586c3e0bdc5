// What a fixture offers of a function's features: their kinds, defaults and
// settings, and values stepped, wrapped and brought into the ranges.

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"

#include <algorithm>

namespace Lumadex {

namespace {

// Features of this unit are told apart by the number alone, without looking up a Unit; the
// discrete list leaves them out.
constexpr unsigned int unary_unit = 8;
// Returned as range id by Unitval2RangeId when the parameter lacks the feature.
constexpr unitval no_value = 0xFFFFFFFF;

// The parameter's feature at that index; null past the features.
ParamFeature const* FeatureAt(Comm::ConstObjectRef<Parameter> const& parameter, unsigned int feature)
{
    if (!parameter || feature >= parameter->paramFeatures.size())
        return nullptr;
    return &parameter->paramFeatures[feature];
}

// The feature when it has ranges, which is what makes it usable.
ParamFeature const* UsableFeature(Comm::ConstObjectRef<Parameter> const& parameter, unsigned int feature)
{
    ParamFeature const* found = FeatureAt(parameter, feature);
    return found && !found->paramRanges.empty() ? found : nullptr;
}

// Gives an empty reference for an id that isn't found; the callers test it before use.
Comm::ConstObjectRef<Unit> FindUnit(unsigned int unitId)
{
    return FindObject<Unit>(Unit::parray.get(), unitId);
}

Comm::ConstObjectRef<Function> FindFunction(unsigned int funcId)
{
    return FindObject<Function>(Function::parray.get(), funcId);
}

// Such functions have no parameter in the fixture to ask, so their defaults and features come from
// the Function object instead.
bool IsVirtual(unsigned int funcId)
{
    return (FuncId(funcId).GetStatus() & FUNC_NOT_CARRIED) != 0;
}

// Adds the index of every usable feature whose unit `accept` takes.
template <class Accept>
void AddFeaturesWhere(Comm::ConstObjectRef<Parameter> const& parameter, std::set<unsigned int>& features, Accept accept)
{
    if (!parameter)
        return;
    for (unsigned int i = 0; i < parameter->paramFeatures.size(); ++i) {
        ParamFeature const& feature = parameter->paramFeatures[i];
        if (!feature.paramRanges.empty() && accept(feature.defaultVal.GetUnitId()))
            features.insert(i);
    }
}

// Keeps the order in which values were first seen and compares against everything already in the
// vector, including what the caller put there.
void AppendNew(qor::vector<UnitValue>& settings, UnitValue const& value)
{
    if (std::find(settings.begin(), settings.end(), value) == settings.end())
        settings.push_back(value);
}

} // namespace

// Like its two siblings below, it adds to the set without clearing it, so the results of several
// functions can be gathered in one set.
void Fixture::GetAvailableUnaryFeatures(unsigned int funcId, std::set<unsigned int>& features) const
{
    AddFeaturesWhere(FuncId2Param(funcId), features, [](unsigned int unit) { return unit == unary_unit; });
}

void Fixture::GetAvailableContinuousFeatures(unsigned int funcId, std::set<unsigned int>& features) const
{
    AddFeaturesWhere(FuncId2Param(funcId), features, [](unsigned int unit) {
        Comm::ConstObjectRef<Unit> const found = FindUnit(unit);
        return found && found->IsCont();
    });
}

void Fixture::GetAvailableDiscreteFeatures(unsigned int funcId, std::set<unsigned int>& features) const
{
    AddFeaturesWhere(FuncId2Param(funcId), features, [](unsigned int unit) {
        // Decided before the unit is looked up, so a unary feature stays out of this list whatever
        // its Unit says.
        if (unit == unary_unit)
            return false;
        Comm::ConstObjectRef<Unit> const found = FindUnit(unit);
        return found && found->IsDiscrete();
    });
}

// Offers the start of each range as the setting. Ranges that begin at the same value give one
// entry.
void Fixture::GetAvailableDiscreteFeatureSettings(unsigned int funcId, unsigned int feature,
                                                  qor::vector<UnitValue>& settings) const
{
    Comm::ConstObjectRef<Parameter> const parameter = FuncId2Param(funcId);
    if (ParamFeature const* found = UsableFeature(parameter, feature))
        for (ParamRange const& range : found->paramRanges)
            AppendNew(settings, range.unitMin);
}

bool Fixture::LabelValuesAvailable(unsigned int funcId, unsigned int feature) const
{
    ParamFeature const* found = UsableFeature(FuncId2Param(funcId), feature);
    return found && found->LabelValuesExist();
}

void Fixture::GetAvailableLabelValueSettings(unsigned int funcId, unsigned int feature,
                                             qor::vector<UnitValue>& settings) const
{
    Comm::ConstObjectRef<Parameter> const parameter = FuncId2Param(funcId);
    if (ParamFeature const* found = UsableFeature(parameter, feature))
        for (UnitValue const& value : found->GetValuesWithLabels())
            AppendNew(settings, value);
}

unsigned int Fixture::GetParamDefaultFeatureId(unsigned int funcId) const
{
    Comm::ConstObjectRef<Parameter> const parameter = FuncId2Param(funcId);
    return parameter ? parameter->GetDefaultFeatureId() : Parameter::NoFeature;
}

// Gives 0 for a missing parameter or feature, which can't be told from a real default of 0;
// CheckFeatureExists tells whether a feature is usable.
unsigned int Fixture::GetParamFeatureDefaultVal(unsigned int funcId, unsigned int feature) const
{
    ParamFeature const* found = FeatureAt(FuncId2Param(funcId), feature);
    return found ? found->defaultVal.data : 0;
}

// Leaves the caller's value as it was when the feature is missing, unlike GetParamDefaultValue,
// which resets its outputs first.
void Fixture::GetParamFeatureDefaultValue(unsigned int funcId, unsigned int feature, UnitValue& value) const
{
    if (ParamFeature const* found = FeatureAt(FuncId2Param(funcId), feature))
        value = found->defaultVal;
}

// Both outputs are reset first, so a function that isn't found leaves NoFeature and an empty
// value. A virtual function takes its default from the Function, a carried one from the fixture's
// own parameter, and the two may differ.
void Fixture::GetParamDefaultValue(unsigned int funcId, unsigned int& feature, UnitValue& value) const
{
    feature = Parameter::NoFeature;
    value = UnitValue();
    if (IsVirtual(funcId)) {
        if (Comm::ConstObjectRef<Function> const function = FindFunction(funcId)) {
            feature = function->defaultFeature.id;
            value = function->FindFeature(feature).defaultValue;
        }
        return;
    }
    Comm::ConstObjectRef<Parameter> const parameter = FuncId2Param(funcId);
    if (!parameter)
        return;
    feature = parameter->GetDefaultFeatureId();
    if (ParamFeature const* found = FeatureAt(parameter, feature))
        value = found->defaultVal;
}

UnitRange Fixture::GetRange(unsigned int funcId, unsigned int feature) const
{
    ParamFeature const* found = FeatureAt(FuncId2Param(funcId), feature);
    return found ? found->unitRange : UnitRange();
}

// A carried feature must have at least one range to count as existing. A virtual function has no
// parameter, so the Function itself is asked.
bool Fixture::CheckFeatureExists(unsigned int feature, unsigned int funcId) const
{
    if (IsVirtual(funcId)) {
        Comm::ConstObjectRef<Function> const function = FindFunction(funcId);
        return function && function->FeatureIsValid(feature);
    }
    return UsableFeature(FuncId2Param(funcId), feature) != nullptr;
}

unsigned int Fixture::Unitval2RangeId(unsigned int funcId, unsigned int feature, unitval value) const
{
    ParamFeature const* found = FeatureAt(FuncId2Param(funcId), feature);
    return found ? found->Val2RangeId(value).id : no_value;
}

// The value stays unchanged when the feature is missing.
void Fixture::BumpFeatureValue(unsigned int funcId, unsigned int feature, unitval& value, bool forward) const
{
    if (ParamFeature const* found = FeatureAt(FuncId2Param(funcId), feature))
        value = found->BumpRangeValue(value, forward);
}

// Supplies the span and wrapping that WrapFeature and CalculateValueInRange work from; false means
// the function or a usable feature is missing. For a discrete feature both limits are 0xFFFF,
// which CalculateValueInRange takes as the sign to compare with range starts instead of limits.
bool Fixture::GetFeatureData(unsigned int funcId, unsigned int feature, unitval& minimum, unitval& maximum,
                             bool& canWrap, bool& severalRanges) const
{
    Comm::ConstObjectRef<Function> const function = FindFunction(funcId);
    Comm::ConstObjectRef<Parameter> const parameter = FuncId2Param(funcId);
    ParamFeature const* found = UsableFeature(parameter, feature);
    if (!function || !found)
        return false;
    if (function->IsFeatureDiscrete(feature, *Database::Get())) {
        minimum = 0xFFFF;
        maximum = 0xFFFF;
        canWrap = false;
        return true;
    }
    minimum = found->minVal.data;
    maximum = found->maxVal.data;
    canWrap = found->canWrap;
    severalRanges = found->paramRanges.size() >= 2;
    return true;
}

// Overshoot is the distance by which the value passed the limit, not the value itself. With limits
// 100 and 300, a value of 350 has an overshoot of 50 and lands on 150, and a value of 70 has an
// overshoot of 30 and lands on 270.
void Fixture::WrapFeature(unsigned int funcId, unsigned int feature, unitval overshoot, bool upward, unitval& out) const
{
    unitval minimum = 0;
    unitval maximum = 0;
    bool canWrap = false;
    bool severalRanges = false;
    GetFeatureData(funcId, feature, minimum, maximum, canWrap, severalRanges);
    // The top of the whole unit and a value of 0 below the span stand for
    // its start, as the callers pass them.
    if (upward ? maximum + overshoot == 0xFFFF : overshoot == minimum) {
        out = minimum;
        return;
    }
    // Modulo the span, so that an overshoot of more than one turn still
    // lands inside.
    unitval const span = maximum > minimum ? maximum - minimum : 0;
    // An overshoot of 250 over a span of 200 leaves 50. The test for a zero span keeps the modulo
    // from dividing by zero.
    unitval const within = span ? overshoot % span : 0;
    out = upward ? minimum + within : maximum - within;
}

// Brings a value into the feature's ranges by keeping, clamping, snapping or wrapping it. The
// flags atMin and atMax are only ever cleared here, so the caller has to set them beforehand to
// learn which limit was reached. False means that the feature can't be used or that a discrete
// value matches no range.
bool Fixture::CalculateValueInRange(unsigned int funcId, unsigned int feature, unitval const& value, unitval& result,
                                    bool& atMin, bool& atMax, bool& wrapped) const
{
    unitval minimum = 0;
    unitval maximum = 0;
    bool canWrap = false;
    bool severalRanges = false;
    if (!GetFeatureData(funcId, feature, minimum, maximum, canWrap, severalRanges))
        return false;
    wrapped = false;
    // Read once before anything is written, since value is a reference and the caller may pass the
    // same variable as result.
    unitval const v = value;
    // Ends a case that goes round the limits: neither limit counts as reached, and the caller is
    // told of the wrap.
    auto const wrapTo = [&](unitval overshoot, bool upward) {
        WrapFeature(funcId, feature, overshoot, upward, result);
        atMin = false;
        atMax = false;
        wrapped = true;
        return true;
    };
    // Ends a case whose result lies in a range, so neither limit counts as reached.
    auto const settle = [&](unitval to) {
        result = to;
        atMin = false;
        atMax = false;
        return true;
    };

    // Discrete feature: the value has to be the exact start of a range, and nothing is rounded to
    // a neighbour.
    if (minimum == 0xFFFF) {
        Comm::ConstObjectRef<Parameter> const parameter = FuncId2Param(funcId);
        ParamFeature const* found = FeatureAt(parameter, feature);
        if (!found)
            return false;
        for (ParamRange const& range : found->paramRanges)
            if (range.Low() == v) {
                result = v;
                return true;
            }
        return false;
    }

    if (!severalRanges) {
        if (v < minimum || v > maximum) {
            if (canWrap)
                return v < minimum ? wrapTo(minimum - v, false) : wrapTo(v - maximum, true);
            // Clamping to the minimum clears atMax and leaves atMin as the caller set it, and the
            // other way round. With limits 10 and 20, a value of 5 gives 10.
            result = v < minimum ? minimum : maximum;
            (v < minimum ? atMax : atMin) = false;
            return true;
        }
        // On a wrapping feature both limits are one place, so the maximum itself becomes the
        // minimum: with 100 to 300, a value of 300 gives 100.
        if (canWrap && v == maximum)
            return wrapTo(0, true);
        Comm::ConstObjectRef<Parameter> const parameter = FuncId2Param(funcId);
        ParamFeature const* found = FeatureAt(parameter, feature);
        if (!found)
            return false;
        found->CorrectValueToRange(v, result);
        atMin = false;
        atMax = false;
        return true;
    }

    Comm::ConstObjectRef<Parameter> const parameter = FuncId2Param(funcId);
    ParamFeature const* found = FeatureAt(parameter, feature);
    if (!found)
        return false;
    ParamRange const* previous = nullptr;
    // Relies on the ranges being in ascending order: the first one that starts above the value
    // shows that the value lies in the gap before it.
    for (ParamRange const& range : found->paramRanges) {
        if (range.Holds(v))
            return settle(v);
        if (range.Low() > v) {
            // Below the first range there is no lower neighbour to compare with, so the value goes
            // up to that range's start.
            if (!previous) {
                result = range.Low();
                atMax = false;
                return true;
            }
            unitval const below = previous->High();
            // The value goes to the nearer edge of the gap and to the lower one on a tie. Between
            // 10 and 20 the middle is 15, so 15 gives 10 and 16 gives 20. Halving the difference,
            // not the sum, keeps large values from overflowing.
            unitval const mid = below + (range.Low() - below) / 2;
            return settle(v > mid ? range.Low() : below);
        }
        previous = &range;
    }
    // Between the last range and the maximum lies no value of the feature:
    // the nearer of the last range's end and, round the wrap, the first
    // range's start, the lower one on a tie.
    if (previous && v <= maximum) {
        unitval const below = previous->High();
        if (canWrap) {
            unitval const first = found->paramRanges[0].Low();
            // The way up to the maximum plus the way from the minimum to the first range. With
            // limits 0 and 100, a first range from 5 and a last one up to 90, a value of 98 is 7
            // away round the wrap and 8 away from 90, so it goes to 5; 97 is 8 and 7 away and goes
            // to 90.
            unitval const around = (maximum - v) + (first > minimum ? first - minimum : 0);
            if (around < v - below) {
                settle(first);
                wrapped = true;
                return true;
            }
        }
        return settle(below);
    }
    // The value lies outside the limits here, so without wrapping it is clamped, and the flag of
    // the opposite limit is cleared.
    if (!canWrap) {
        if (v > minimum) {
            result = maximum;
            atMin = false;
        } else {
            result = minimum;
            atMax = false;
        }
        return true;
    }
    return v < minimum ? wrapTo(minimum - v, false) : wrapTo(v - maximum, true);
}

} // namespace Lumadex
