#include "lightinglayer/lumadex/library/lumadex_param_feature.h"

#include "lightinglayer/lumadex/library/lumadex_bare_values.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/qorlib/file_stream.h"
#include "system/xtti/containers.h"
#include "system/xtti/data_tree_iterator.h"
#include "system/xtti/row_buffer.h"

#include <algorithm>

namespace Lumadex {

namespace {

// Limits on the 16-bit scale: a lower limit shifted below 0 is 0, never a
// wrapped 65535.
std::int64_t Clamp16(std::int64_t v)
{
    return std::clamp<std::int64_t>(v, 0, 0xFFFF);
}

// The units whose values select settings; their ids alone tell.
bool IsDiscreteUnit(unsigned int unitId)
{
    return unitId == 8 || (unitId >= 10 && unitId <= 13);
}

// The status bits of functions whose continuous features take path 3.
constexpr std::uint16_t pathThreeStatus = FUNC_OFFSET | FUNC_PATH_3;
constexpr unsigned int pathTwo = 2;
constexpr unsigned int pathThree = 3;
// The only function whose features without widths take path 3 whatever its status.
constexpr unsigned int firstFunction = 1;

// A cell state that shows the property as not offered.
constexpr std::uint16_t notOfferedFlags = 18;

// The value the current field's cell holds, when it is exactly of T's
// registration and that registration can assign it.
template <class T>
bool TakeCell(DataTreeIterator const& it, RowBuffer const& row, T& out)
{
    variant const& cell = row.cells[it.fieldIndex];
    xtti::type_reg const* type = cell.type();
    if (!type || type != xtti::find_type(get_type_code(static_cast<T const*>(nullptr))) || !type->ass || cell.empty())
        return false;
    type->ass(&out, cell.value(), *type);
    return true;
}

// Each member that holds a setting index, for `visit`.
template <class Feature, class Visit>
void ForEachIndexValue(Feature& feature, Visit&& visit)
{
    visit(feature.defaultVal);
    visit(feature.minVal);
    visit(feature.maxVal);
    visit(feature.unitMin);
    for (auto& range : feature.paramRanges)
        visit(range.unitMin);
    for (auto& label : feature.valueLabels)
        visit(label.unitMin);
}

} // namespace

Os::Log::Context const& ParamFeatureLogContext()
{
    static Os::Log::Context const context("ParamFeature", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

ParamRangeId ParamFeature::Val2RangeId(unitval value) const
{
    for (unsigned int i = 0; i < paramRanges.size(); ++i)
        if (paramRanges[i].Holds(value))
            return ParamRangeId{i};
    return ParamRangeId{NoValue};
}

void ParamFeature::CorrectValueToRange(unitval value, unitval& corrected) const
{
    // Ends and offsets lie within -65536 to 131071, and so within 32 bits.
    int const shift = offsetVal.GetOffset();
    std::int64_t const v = value;
    std::int64_t best = 0xFFFF;
    for (ParamRange const& range : paramRanges) {
        int const lo = std::clamp(int{range.unitMin.data} - shift, 0, 0xFFFF);
        int const hi = std::clamp(int{range.unitMin.data} + int{range.unitRange.data} - shift, 0, 0xFFFF);
        std::int64_t const below = lo - v;
        std::int64_t const above = v - hi;
        if (below <= 0 && above <= 0) {
            corrected = value;
            return;
        }
        std::int64_t const distance = below > 0 ? below : above;
        if (distance < best) {
            best = distance;
            corrected = static_cast<unitval>(below > 0 ? lo : hi);
        }
    }
}

unitval ParamFeature::BumpRangeValue(unitval value, bool up) const
{
    unsigned int const id = Val2RangeId(value).id;
    if (id == NoValue) {
        OS_LOG(ParamFeatureLogContext(), Os::Log::Error, "Invalid range id for value " << value);
        return NoValue;
    }
    unsigned int const last = paramRanges.size() - 1;
    unsigned int const next = up ? (id == last ? 0 : id + 1) : (id == 0 ? last : id - 1);
    return paramRanges[next].unitMin.data;
}

bool ParamFeature::IsDiscrete() const
{
    return !paramRanges.empty() && IsDiscreteUnit(paramRanges[0].unitMin.GetUnitId());
}

qor::gstring ParamFeature::GetLabelForValue(unitval value) const
{
    for (ValueLabelLookup const& entry : valueLabels) {
        unitval const low = entry.unitMin.data;
        bool const matches =
            entry.unitRange.IsInvalid() ? value == low : low <= value && value <= low + entry.unitRange.data;
        if (matches)
            return entry.label;
    }
    return qor::gstring();
}

qor::vector<UnitValue> ParamFeature::GetValuesWithLabels() const
{
    qor::vector<UnitValue> values;
    for (ValueLabelLookup const& entry : valueLabels)
        values.push_back(entry.unitMin);
    return values;
}

void ParamFeature::FixUpCrossfadePath(Comm::Database const& database, FuncId funcId, unsigned int featureIndex)
{
    if (crossfadePathId != PlaceholderPath)
        return;
    if (!IsDiscrete()) {
        crossfadePathId = funcId.GetStatus() & pathThreeStatus ? pathThree : pathTwo;
        if (funcId == firstFunction && std::none_of(paramRanges.begin(), paramRanges.end(),
                                                    [](ParamRange const& range) { return range.unitRange.data != 0; }))
            crossfadePathId = pathThree;
        return;
    }
    Comm::ArrayRef const functions = database.GetArray(Function::ArrayId);
    if (!functions) {
        OS_LOG(ParamFeatureLogContext(), Os::Log::Error, "Function array not found");
        return;
    }
    Comm::ConstObjectRef<Function> const function(functions->get_edit(funcId, throw_off));
    if (!function) {
        OS_LOG(ParamFeatureLogContext(), Os::Log::Error,
               "Function object for ID " << static_cast<unsigned int>(funcId) << " not found");
        return;
    }
    if (featureIndex >= function->features.size()) {
        OS_LOG(ParamFeatureLogContext(), Os::Log::Error,
               "Feature ID " << featureIndex << " not found in " << function->name.c_str() << " function");
        return;
    }
    unsigned int const path = function->features[featureIndex].defaultPathId;
    crossfadePathId = path == pathTwo ? pathThree : path;
}

bool ParamFeature::IsUnitMapped(UnitRemap const& map) const
{
    bool found = false;
    ForEachIndexValue(*this, [&](UnitValue const& value) { found = found || map.contains(value.GetValNoM()); });
    return found;
}

bool ParamFeature::RemapUnits(UnitRemap const& map)
{
    bool changed = false;
    ForEachIndexValue(*this, [&](UnitValue& value) {
        auto const moved = map.find(value.GetValNoM());
        if (moved == map.end())
            return;
        value.SetValNoM(moved->second);
        changed = true;
    });
    return changed;
}

unitval ParamFeature::LowerLimit() const
{
    return static_cast<unitval>(Clamp16(std::int64_t{unitMin.data} - offsetVal.GetOffset()));
}

unitval ParamFeature::UpperLimit() const
{
    return static_cast<unitval>(
        Clamp16(std::int64_t{unitMin.data} + std::int64_t{unitRange.data} - offsetVal.GetOffset()));
}

void ParamFeature::save_text(qor::file_ostream& s) const
{
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    s.save_element_start(reg.name, reg.code);
    s.save_attribute_end();
    SaveBareText(s, paramRanges);
    if (!paramRanges.empty()) {
        SaveBareText(s, offset);
        SaveBareText(s, defaultVal);
        SaveBareText(s, unitMin);
        SaveBareText(s, unitRange);
        SaveBareText(s, canWrap);
        SaveBareText(s, minVal);
        SaveBareText(s, maxVal);
        SaveBareText(s, maxSpeed);
        SaveBareText(s, offsetVal);
        SaveBareText(s, convCurveId);
    }
    s.save_element_end(reg.name);
}

void ParamFeature::load_text(qor::file_istream& s)
{
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    s.load_element_start(reg.name, reg.code);
    s.load_attribute_end();
    if (!LoadBareText(s, paramRanges))
        return;
    if (!paramRanges.empty() && !(LoadBareText(s, offset) && LoadBareText(s, defaultVal) && LoadBareText(s, unitMin) &&
                                  LoadBareText(s, unitRange) && LoadBareText(s, canWrap) && LoadBareText(s, minVal) &&
                                  LoadBareText(s, maxVal) && LoadBareText(s, maxSpeed) && LoadBareText(s, offsetVal) &&
                                  LoadBareText(s, convCurveId)))
        return;
    s.load_element_end(reg.name);
}

template <class T>
void ParamFeature::GetProperty(T const& member, DataTreeIterator& it, RowBuffer& row) const
{
    variant& cell = row.cells[it.fieldIndex];
    cell._clean();
    cell.status() = cell_status();
    if (IsDiscrete())
        cell.status().flags = notOfferedFlags;
    else
        cell.Set(member);
}

template <class T>
void ParamFeature::SetProperty(T& member, DataTreeIterator& it, RowBuffer const& row)
{
    T value;
    if (!IsDiscrete() && TakeCell(it, row, value))
        member = value;
}

void ParamFeature::get_Min(DataTreeIterator& it, RowBuffer& row) const
{
    GetProperty(minVal, it, row);
}

void ParamFeature::get_Max(DataTreeIterator& it, RowBuffer& row) const
{
    GetProperty(maxVal, it, row);
}

void ParamFeature::get_Offset(DataTreeIterator& it, RowBuffer& row) const
{
    GetProperty(offsetVal, it, row);
}

void ParamFeature::get_MaxSpeed(DataTreeIterator& it, RowBuffer& row) const
{
    GetProperty(maxSpeed, it, row);
}

void ParamFeature::get_ConvCurveId(DataTreeIterator& it, RowBuffer& row) const
{
    GetProperty(convCurveId, it, row);
}

void ParamFeature::get_CrossfadePathId(DataTreeIterator& it, RowBuffer& row) const
{
    GetProperty(crossfadePathId, it, row);
}

void ParamFeature::set_Min(DataTreeIterator& it, RowBuffer const& row)
{
    UnitValue value;
    if (IsDiscrete() || !TakeCell(it, row, value))
        return;
    unitval const lower = LowerLimit();
    if (value.data <= lower)
        value.SetValue(lower);
    else if (value.data > maxVal.data)
        value.SetValue(maxVal.data);
    minVal = value;
}

void ParamFeature::set_Max(DataTreeIterator& it, RowBuffer const& row)
{
    UnitValue value;
    if (IsDiscrete() || !TakeCell(it, row, value))
        return;
    unitval const upper = UpperLimit();
    if (value.data >= upper)
        value.SetValue(upper);
    else if (value.data < minVal.data)
        value.SetValue(minVal.data);
    maxVal = value;
}

void ParamFeature::set_Offset(DataTreeIterator& it, RowBuffer const& row)
{
    UnitOffset value;
    if (IsDiscrete() || !TakeCell(it, row, value))
        return;
    std::int64_t const delta = std::int64_t{value.GetOffset()} - offsetVal.GetOffset();
    std::int64_t const newMin = Clamp16(std::int64_t{minVal.data} - delta);
    std::int64_t const newMax = Clamp16(std::int64_t{maxVal.data} - delta);
    if (newMin > defaultVal.data || newMax < defaultVal.data)
        return;
    offsetVal = value;
    minVal.SetValue(static_cast<unsigned int>(newMin));
    maxVal.SetValue(static_cast<unsigned int>(newMax));
}

void ParamFeature::set_MaxSpeed(DataTreeIterator& it, RowBuffer const& row)
{
    SetProperty(maxSpeed, it, row);
}

void ParamFeature::set_ConvCurveId(DataTreeIterator& it, RowBuffer const& row)
{
    SetProperty(convCurveId, it, row);
}

void ParamFeature::set_CrossfadePathId(DataTreeIterator& it, RowBuffer const& row)
{
    SetProperty(crossfadePathId, it, row);
}

void ParamFeatureLinkControl()
{
    ValueLabelLookupLinkControl();
}

xtti::member_map const ParamRange::member_list =
    XTTI_MEMBERS(ParamRange, XTTI_MEMBER(unitMin, 203, 195), XTTI_MEMBER(unitRange, 204, 196),
                 XTTI_MEMBER(isInInvalidCombo, 18, 197));

} // namespace Lumadex

// The registry reaches the properties through these.
#define LUMADEX_PARAM_FEATURE_PROPERTY_(property)                                                                      \
    void ParamFeature_##property##_get(void const* object, DataTreeIterator& it, RowBuffer& row)                       \
    {                                                                                                                  \
        static_cast<Lumadex::ParamFeature const*>(object)->get_##property(it, row);                                    \
    }                                                                                                                  \
    void ParamFeature_##property##_set(void* object, DataTreeIterator& it, RowBuffer const& row)                       \
    {                                                                                                                  \
        static_cast<Lumadex::ParamFeature*>(object)->set_##property(it, row);                                          \
    }
LUMADEX_PARAM_FEATURE_PROPERTY_(Min)
LUMADEX_PARAM_FEATURE_PROPERTY_(Max)
LUMADEX_PARAM_FEATURE_PROPERTY_(Offset)
LUMADEX_PARAM_FEATURE_PROPERTY_(MaxSpeed)
LUMADEX_PARAM_FEATURE_PROPERTY_(ConvCurveId)
LUMADEX_PARAM_FEATURE_PROPERTY_(CrossfadePathId)
#undef LUMADEX_PARAM_FEATURE_PROPERTY_

namespace Lumadex {

namespace {

constexpr unsigned int minLabel = 997;
constexpr unsigned int maxLabel = 998;
constexpr unsigned int offsetLabel = 1091;
constexpr unsigned int maxSpeedLabel = 999;
constexpr unsigned int convCurveLabel = 1281;
constexpr unsigned int crossfadePathLabel = 2077;

xtti::calculated_member const paramFeatureProperties[] = {
    {minLabel, &ParamFeature_Min_get, &ParamFeature_Min_set},
    {maxLabel, &ParamFeature_Max_get, &ParamFeature_Max_set},
    {offsetLabel, &ParamFeature_Offset_get, &ParamFeature_Offset_set},
    {maxSpeedLabel, &ParamFeature_MaxSpeed_get, &ParamFeature_MaxSpeed_set},
    {convCurveLabel, &ParamFeature_ConvCurveId_get, &ParamFeature_ConvCurveId_set},
    {crossfadePathLabel, &ParamFeature_CrossfadePathId_get, &ParamFeature_CrossfadePathId_set},
    {0, nullptr, nullptr},
};

constexpr std::uint16_t hidden = xtti::member_no_field;

} // namespace

xtti::member_map const ParamFeature::member_list =
    XTTI_MEMBERS_EX(ParamFeature, paramFeatureProperties, nullptr, XTTI_MEMBER(offset, 22, 198),
                    XTTI_MEMBER_X(defaultVal, 202, 1088, hidden, 0), XTTI_MEMBER(paramRanges, 250, 199),
                    XTTI_MEMBER_X(unitMin, 203, 200, hidden, 0), XTTI_MEMBER_X(unitRange, 204, 201, hidden, 0),
                    XTTI_MEMBER_X(canWrap, 18, 202, hidden, 0), XTTI_MEMBER_X(needsVirtualScaling, 18, 1960, hidden, 0),
                    XTTI_MEMBER_X(minVal, 202, 203, hidden, 0), XTTI_MEMBER_X(maxVal, 202, 204, hidden, 0),
                    XTTI_MEMBER_X(maxSpeed, 202, 206, hidden, 0), XTTI_MEMBER_X(convCurveId, 109, 207, hidden, 0),
                    XTTI_MEMBER_X(crossfadePathId, 1001, 2070, hidden, 0),
                    XTTI_MEMBER_X(offsetVal, 205, 1089, hidden, 0), XTTI_MEMBER(valueLabels, 1081, 2313));

} // namespace Lumadex

void ParamFeature_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<Lumadex::ParamFeature const*>(p)->save_text(s);
}

void ParamFeature_load_text(qor::file_istream& s, void* p, xtti::type_reg const&)
{
    static_cast<Lumadex::ParamFeature*>(p)->load_text(s);
}

using ParamRangeVector = Lumadex::ParamRanges;
using ParamFeatureVector = Lumadex::ParamFeatures;

XTTI_CLASS(ParamRange, Lumadex::ParamRange, 249, "ParamRange", Lumadex::ParamRange::member_list, lifecycle);
XTTI_VECTOR(qor_vectorTParamRangeT, ParamRangeVector, 250, "qor::vector<ParamRange>", 249);
xtti::typedef_reg DefaultCrossfadePathId_reg(1001, 111);
xtti::data_label_reg ParamFeature_Min_label(Lumadex::minLabel, L"Min");
xtti::data_label_reg ParamFeature_Max_label(Lumadex::maxLabel, L"Max");
xtti::data_label_reg ParamFeature_Offset_label(Lumadex::offsetLabel, L"Offset");
xtti::data_label_reg ParamFeature_MaxSpeed_label(Lumadex::maxSpeedLabel, L"Max Speed");
xtti::data_label_reg ParamFeature_XfadeCurve_label(Lumadex::convCurveLabel, L"Xfade Curve");
xtti::data_label_reg ParamFeature_CrossfadePath_label(Lumadex::crossfadePathLabel, L"Crossfade Path");
XTTI_CLASS(ParamFeature, Lumadex::ParamFeature, 251, "ParamFeature", Lumadex::ParamFeature::member_list, lifecycle,
           user_save_text, user_load_text);
XTTI_VECTOR(qor_vectorTParamFeatureT, ParamFeatureVector, 252, "qor::vector<ParamFeature>", 251);
