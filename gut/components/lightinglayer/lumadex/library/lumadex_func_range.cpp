#include "lightinglayer/lumadex/library/lumadex_func_range.h"

#include "lightinglayer/lumadex/basics/lumadex_actval.h"
#include "lightinglayer/lumadex/library/lumadex_feature.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_unit_value.h"
#include "lightinglayer/lumadex/library/lumadex_value_archive.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_text.h"

#include <cwctype>

namespace Lumadex {

namespace {

constexpr unsigned int percentUnit = 0;

// Where a number may begin: a feature name stops there.
bool StartsNumber(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || c == L'.' || c == L'+' || c == L'-';
}

qor::gstring Trimmed(qor::gstring const& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(static_cast<wint_t>(text[begin])))
        ++begin;
    while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// What a line names when split before the number at `at`: the feature, the
// unit and the actual value, and how many characters it took.
struct LineReading {
    unsigned int featureId = Function::NoFeature;
    unsigned int unitId = Unit::NoUnit;
    int actual = 0;
    unsigned int length = 0;
};

// The reading of the line split at `at`, or none when the parts do not name
// a feature of the function (or none at all, for a percent value) and a unit
// it may be on.
bool ReadSplit(qor::gstring const& line, std::size_t at, Function const& function, unsigned int ownFeature,
               Comm::Array* units, LineReading& reading)
{
    qor::gstring const name = Trimmed(line.substr(0, at));
    reading.featureId = name.empty() ? ownFeature : function.FindFeatureId(name.c_str());
    if (reading.featureId == Function::NoFeature)
        return false;
    qor::text_base<wchar_t> rest(line.substr(at).c_str());
    Text2ActVal actual;
    rest >> actual;
    reading.actual = actual;
    reading.unitId = extract_name<Unit>(rest, nullptr, units);
    reading.length = static_cast<unsigned int>(line.size() - rest.length());
    // A value on its feature's own unit, or on the percent unit; a line
    // without a feature holds a percent value.
    bool const own = !name.empty() && reading.unitId == function.FindFeature(reading.featureId).GetUnitId();
    if (reading.unitId != percentUnit && !own)
        return false;
    return static_cast<bool>(FindObject<Unit>(units, reading.unitId));
}

} // namespace

template <class Derived>
void FuncOnScale<Derived>::SaveLine(qor::text_base<wchar_t>& text, Comm::Array* units, Comm::Array* functions,
                                    bool archive) const
{
    Resolved const resolved = IsValid() ? Resolve(functions) : Resolved();
    unsigned int unitId = percentUnit;
    if (!GetIsPercent())
        unitId = resolved.feature ? resolved.feature->GetUnitId() : Unit::NoUnit;
    Comm::ConstObjectRef<Unit> const unit = FindObject<Unit>(units, unitId);
    if (!unit || IsInvalid()) {
        text << L"?";
        return;
    }
    if (!GetIsPercent() && !resolved.feature->name.empty())
        text << resolved.feature->name.c_str() << L" ";
    int const actual = Derived::Scale::ToActual(*unit, GetValue());
    if (archive)
        AppendArchived(text, actual);
    else
        text << ActVal2Text(actual, resolved.feature ? unit->GetDecimalPlaces(resolved.feature->unitControlId) : 0);
    text << L" " << unit->name.c_str();
}

template <class Derived>
void FuncOnScale<Derived>::save_text(qor::text_base<wchar_t>& text, Comm::Array* units, Comm::Array* functions) const
{
    SaveLine(text, units, functions, false);
}

template <class Derived>
void FuncOnScale<Derived>::load_text(qor::text_base<wchar_t>& text, Comm::Array* units, Comm::Array* functions)
{
    text.eatwhite();
    if (text.c_str()[0] == L'?') {
        text.extract(1);
        SetInvalid();
        return;
    }
    Comm::ConstObjectRef<Function> const function = FindObject<Function>(functions, GetFuncId());
    if (!function) {
        SetInvalid();
        return;
    }
    // A feature name may hold digits, signs and points itself: the first
    // split before a number at which every part names what it must wins.
    qor::gstring const line(text.c_str());
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (!StartsNumber(line[at]) || (at > 0 && !std::iswspace(static_cast<wint_t>(line[at - 1]))))
            continue;
        LineReading reading;
        if (!ReadSplit(line, at, *function, GetFeatureId(), units, reading))
            continue;
        Comm::ConstObjectRef<Unit> const unit = FindObject<Unit>(units, reading.unitId);
        Set(GetFuncId(), reading.unitId == percentUnit, reading.featureId,
            Derived::Scale::FromActual(*unit, reading.actual));
        text.extract(reading.length);
        return;
    }
    SetInvalid();
}

template <class Derived>
void FuncOnScale<Derived>::save_text(qor::file_ostream& s) const
{
    char const* failure = nullptr;
    Comm::ArrayRef const functions = StreamArray(s, Function::ArrayId, NoFunctionArray, failure);
    Comm::ArrayRef const units = StreamArray(s, Unit::ArrayId, NoUnitArray, failure);
    qor::text_base<wchar_t> text(63, 0);
    if (!failure)
        SaveLine(text, units.get(), functions.get(), true);
    SaveValueElement(s, Derived::TypeCode, text.c_str(), failure, FuncValueLogContext());
}

template <class Derived>
void FuncOnScale<Derived>::load_text(qor::file_istream& s)
{
    qor::text_base<wchar_t> text(xtti::load_value_element(s, xtti::TypeReg(Derived::TypeCode)).c_str());
    if (!s.igood())
        return;
    char const* failure = nullptr;
    Comm::ArrayRef const functions = StreamArray(s, Function::ArrayId, NoFunctionArray, failure);
    Comm::ArrayRef const units = StreamArray(s, Unit::ArrayId, NoUnitArray, failure);
    if (failure) {
        OS_LOG(FuncValueLogContext(), Os::Log::Error, failure);
        SetInvalid();
        return;
    }
    load_text(text, units.get(), functions.get());
}

template class FuncOnScale<FuncRange>;
template class FuncOnScale<FuncOffset>;

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, FuncRange const& range)
{
    range.save_text(text, Unit::parray.get(), Function::parray.get());
    return text;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, FuncRange& range)
{
    range.load_text(text, Unit::parray.get(), Function::parray.get());
    return text;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, FuncOffset const& offset)
{
    offset.save_text(text, Unit::parray.get(), Function::parray.get());
    return text;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, FuncOffset& offset)
{
    offset.load_text(text, Unit::parray.get(), Function::parray.get());
    return text;
}

xtti::member_map const FuncRange::member_list =
    XTTI_MEMBERS(FuncRange, XTTI_BASE(FuncBase, FuncBase::TypeCode, 145, L"FuncBase"));
xtti::member_map const FuncOffset::member_list =
    XTTI_MEMBERS(FuncOffset, XTTI_BASE(FuncBase, FuncBase::TypeCode, 146, L"FuncBase"));

} // namespace Lumadex

XTTI_CLASS(FuncRange, Lumadex::FuncRange, 217, "FuncRange", Lumadex::FuncRange::member_list, lifecycle, class_compare,
           text_stream, text);
XTTI_CLASS(FuncOffset, Lumadex::FuncOffset, 218, "FuncOffset", Lumadex::FuncOffset::member_list, lifecycle,
           class_compare, text_stream, text);
