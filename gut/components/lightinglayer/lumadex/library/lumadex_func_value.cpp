#include "lightinglayer/lumadex/library/lumadex_func_value.h"

#include "lightinglayer/lumadex/basics/lumadex_actval.h"
#include "lightinglayer/lumadex/library/lumadex_bare_values.h"
#include "lightinglayer/lumadex/library/lumadex_feature.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_unit_value.h"
#include "lightinglayer/lumadex/library/lumadex_value_archive.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/containers.h"

#include <span>
#include <tuple>

namespace Lumadex {

namespace {

// A valid record's plain form: its flag and four fields.
constexpr unsigned int plainBytes = 14;

// The unit a value is shown on: the percent unit, or the feature's.
Comm::ConstObjectRef<Unit> ShownUnit(FuncBase const& value, Feature const* feature)
{
    if (!value.GetIsPercent() && !feature)
        return {};
    return FindObject<Unit>(Unit::parray.get(), value.GetIsPercent() ? 0 : feature->GetUnitId());
}

// The feature and unit of a valid value in the current show; false when
// either is missing, for which the display and edit texts write nothing.
bool Shown(FuncBase const& value, Feature const*& feature, Comm::ConstObjectRef<Unit>& unit)
{
    if (value.IsInvalid())
        return false;
    feature = value.Resolve(Function::parray.get()).feature;
    unit = ShownUnit(value, feature);
    return feature && unit;
}

// The decimal places of the feature's control data entry; 0 without one.
unsigned int ShownPlaces(Unit const& unit, Feature const* feature)
{
    return feature ? unit.GetDecimalPlaces(feature->unitControlId) : 0;
}

} // namespace

Os::Log::Context const& FuncValueLogContext()
{
    static Os::Log::Context const context("FuncValue", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

bool FuncBase::operator==(FuncBase const& other) const
{
    if (m_invalid || other.m_invalid)
        return m_invalid == other.m_invalid;
    return m_funcId == other.m_funcId && m_featureId == other.m_featureId && m_percent == other.m_percent &&
           m_value == other.m_value;
}

bool FuncBase::operator<(FuncBase const& other) const
{
    if (m_invalid)
        return false;
    if (other.m_invalid)
        return true;
    return std::make_tuple(GetFuncId(), m_featureId, m_percent, m_value) <
           std::make_tuple(other.GetFuncId(), other.m_featureId, other.m_percent, other.m_value);
}

int compare(FuncBase const& a, FuncBase const& b)
{
    return a == b ? 0 : a < b ? -1 : 1;
}

FuncBase::Resolved FuncBase::Resolve(Comm::Array* functions) const
{
    Resolved resolved;
    resolved.function = FindObject<Function>(functions, GetFuncId());
    if (resolved.function && resolved.function->FeatureIsValid(m_featureId))
        resolved.feature = &resolved.function->features[m_featureId];
    return resolved;
}

void FuncBase::SaveTaggedHead(qor::ostream& s) const
{
    // No validity is stored: an invalid record names no function.
    SaveBare(s, m_invalid ? Function::NoFunction : GetFuncId());
    SaveBare(s, m_percent);
    SaveBare(s, FeatureId{m_featureId});
}

bool FuncBase::LoadTaggedHead(qor::istream& s, unsigned int& funcId, bool& percent, unsigned int& featureId)
{
    FeatureId feature;
    if (!(LoadBare(s, funcId) && LoadBare(s, percent) && LoadBare(s, feature)))
        return false;
    featureId = feature.id;
    return true;
}

void FuncBase::SetLoaded(unsigned int funcId, bool percent, unsigned int featureId, unsigned int value)
{
    Set(funcId, percent, featureId, value);
    if (funcId == Function::NoFunction)
        SetInvalid();
}

void FuncBase::save(qor::ostream& s) const
{
    if (s.m_tagged) {
        SaveTaggedHead(s);
        SaveBare(s, unsigned{m_value});
        return;
    }
    if (m_invalid) {
        s << static_cast<unsigned char>(0);
        return;
    }
    // One block: engine outputs pass through here for every frame they send.
    unsigned char bytes[plainBytes];
    bytes[0] = 1;
    qor::put_be32(bytes, 1, GetFuncId());
    bytes[5] = m_percent ? 1 : 0;
    qor::put_be32(bytes, 6, m_featureId);
    qor::put_be32(bytes, 10, m_value);
    s.put_bytes(bytes, plainBytes);
}

void FuncBase::load(qor::istream& s)
{
    if (s.m_tagged) {
        unsigned int funcId = 0, featureId = 0, value = 0;
        bool percent = false;
        if (LoadTaggedHead(s, funcId, percent, featureId) && LoadBare(s, value))
            SetLoaded(funcId, percent, featureId, value);
        return;
    }
    // A valid record whole from the stream's window, else byte by byte.
    if (unsigned char const* p = s.peek_room(plainBytes); p && p[0] != 0) {
        std::span<unsigned char const> const fields(s.get_room(plainBytes) + 1, plainBytes - 1);
        Set(qor::get_be32(fields, 0), fields[4] != 0, qor::get_be32(fields, 5), qor::get_be32(fields, 9));
        return;
    }
    unsigned char valid = 0;
    s >> valid;
    if (!s.igood())
        return;
    if (valid == 0) {
        m_invalid = true;
        return;
    }
    unsigned char bytes[plainBytes - 1];
    s.get_bytes(bytes, sizeof bytes);
    if (s.igood())
        Set(qor::get_be32(bytes, 0), bytes[4] != 0, qor::get_be32(bytes, 5), qor::get_be32(bytes, 9));
}

void FuncValue::save(qor::ostream& s) const
{
    if (!s.m_tagged) {
        FuncBase::save(s);
        return;
    }
    SaveTaggedHead(s);
    // The unit lets old archives' values convert as they load.
    Feature const* const feature = IsValid() ? Resolve(StreamArray(s, Function::ArrayId).get()).feature : nullptr;
    SaveBare(s, UnitValue(feature ? feature->GetUnitId() : Unit::NoUnit, GetValue()));
}

void FuncValue::load(qor::istream& s)
{
    if (!s.m_tagged) {
        FuncBase::load(s);
        return;
    }
    unsigned int funcId = 0, featureId = 0;
    bool percent = false;
    UnitValue value;
    if (LoadTaggedHead(s, funcId, percent, featureId) && LoadBare(s, value))
        SetLoaded(funcId, percent, featureId, value.data);
}

void FuncValue::save_text(qor::file_ostream& s) const
{
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    s.save_element_start(reg.name, reg.code);
    s.save_attribute_end();
    char const* failure = nullptr;
    Comm::ArrayRef const functions = StreamArray(s, Function::ArrayId, NoFunctionArray, failure);
    Comm::ArrayRef const units = StreamArray(s, Unit::ArrayId, NoUnitArray, failure);
    Feature const* const feature = IsValid() && units ? Resolve(functions.get()).feature : nullptr;
    if (feature) {
        SaveBareText(s, feature->name);
        unsigned int const unitId = GetIsPercent() ? 0 : feature->GetUnitId();
        if (FindObject<Unit>(units.get(), unitId))
            SaveBareText(s, UnitValue(unitId, GetValue()));
    }
    s.save_element_end(reg.name);
    if (failure)
        FailSave(s, failure, FuncValueLogContext());
}

void FuncValue::load_text(qor::file_istream& s)
{
    xtti::type_reg const& reg = xtti::TypeReg(TypeCode);
    s.load_element_start(reg.name, reg.code);
    s.load_attribute_end();
    int const level = s.m_depth;
    // An empty element: an invalid value, or one its library could not name.
    if (!s.igood() || !s.load_element()) {
        SetInvalid();
        return;
    }
    s.cache_tag();
    qor::gstring name;
    if (!LoadBareText(s, name))
        return;
    char const* failure = nullptr;
    Comm::ArrayRef const functions = StreamArray(s, Function::ArrayId, NoFunctionArray, failure);
    if (failure)
        OS_LOG(FuncValueLogContext(), Os::Log::Error, failure);
    Comm::ConstObjectRef<Function> const function = FindObject<Function>(functions.get(), GetFuncId());
    unsigned int const featureId = function ? function->FindFeatureId(name.c_str()) : Function::NoFeature;
    UnitValue value;
    bool const held = s.load_element();
    if (held) {
        s.cache_tag();
        if (!LoadBareText(s, value))
            return;
    }
    if (featureId == Function::NoFeature || value.IsInvalid())
        SetInvalid();
    else
        Set(GetFuncId(), value.GetUnitId() == 0, featureId, value.data);
    // Whatever else the element holds goes with it.
    if (held)
        s.skip_element(static_cast<unsigned int>(level), reg.name);
}

void FuncValue::ToDisplayText(qor::text_base<wchar_t>& text) const
{
    Feature const* feature = nullptr;
    Comm::ConstObjectRef<Unit> unit;
    if (!Shown(*this, feature, unit))
        return;
    if (!feature->hideName && !feature->name.empty())
        text << feature->name.c_str() << L" ";
    if (unit->IsDiscrete()) {
        text.append(unit->GetSettingName(GetValue()));
        return;
    }
    text << ActVal2Text(unit->UnitVal2ActVal(GetValue()), ShownPlaces(*unit, feature)) << unit->symbol.c_str();
}

void FuncValue::ToEditText(qor::text_base<wchar_t>& text) const
{
    Feature const* feature = nullptr;
    Comm::ConstObjectRef<Unit> unit;
    if (!Shown(*this, feature, unit))
        return;
    if (!unit->IsDiscrete()) {
        text << ActVal2Text(unit->UnitVal2ActVal(GetValue()), unit->GetDecimalPlaces(0)) << unit->symbol.c_str();
        return;
    }
    if (wchar_t const* setting = unit->GetSettingName(GetValue())) {
        text.erase();
        text << setting;
    }
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, FuncBase const& value)
{
    FuncBase::Resolved const resolved = value.Resolve(Function::parray.get());
    if (!value.GetIsPercent()) {
        if (!resolved.function)
            text << L"? ?";
        else if (!resolved.feature)
            text << resolved.function->name.c_str() << L" ?";
        else
            text << resolved.function->name.c_str() << L" " << resolved.feature->name.c_str() << L" ";
    }
    Comm::ConstObjectRef<Unit> const unit = ShownUnit(value, resolved.feature);
    if (!unit)
        return text << L"?";
    if (unit->IsDiscrete())
        text << L"+" << unit->GetSettingName(value.GetValue());
    else
        text << ActVal2Text(unit->UnitVal2ActVal(value.GetValue()), ShownPlaces(*unit, resolved.feature));
    return text << L" " << unit->name.c_str();
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, FuncBase& value)
{
    OS_LOG(FuncValueLogContext(), Os::Log::Error, "A function value is not read from plain text");
    value.SetInvalid();
    return text;
}

xtti::member_map const FuncValue::member_list =
    XTTI_MEMBERS(FuncValue, XTTI_BASE(FuncBase, FuncBase::TypeCode, 144, L"FuncBase"));

} // namespace Lumadex

namespace {

xtti::member_map const funcBaseMembers = XTTI_MEMBERS(Lumadex::FuncBase);

} // namespace

// A bare record has no text archive of its own: nothing stores one. Its
// element holds "?", which reads back invalid, and the save fails.
void FuncBase_save_text(qor::file_ostream& s, void const*, xtti::type_reg const&)
{
    Lumadex::SaveValueElement(s, Lumadex::FuncBase::TypeCode, nullptr, "A bare function record is not archived",
                              Lumadex::FuncValueLogContext());
}

void FuncBase_load_text(qor::file_istream& s, void* p, xtti::type_reg const& reg)
{
    xtti::load_value_element(s, reg);
    static_cast<Lumadex::FuncBase*>(p)->SetInvalid();
}

XTTI_CLASS(FuncBase, Lumadex::FuncBase, 215, "FuncBase", funcBaseMembers, lifecycle, compare, stream, user_save_text,
           user_load_text, text);
XTTI_CLASS(FuncValue, Lumadex::FuncValue, 216, "FuncValue", Lumadex::FuncValue::member_list, lifecycle, class_compare,
           stream, text_stream, text);
XTTI_STD_CONTAINER(std_vectorTFuncValueT, Lumadex::FuncValueVector, 1351, "std::vector< FuncValue >", 216);
xtti::typedef_reg FuncValueVector_reg(1352, 1351);
