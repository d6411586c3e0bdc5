/*
 * Saves, loads and shows 16-bit values whose data has a meaning only on the scale of a unit. As
 * archive text a valid value becomes its actual value or setting name followed by the unit's name,
 * and loading finds the unit by that name before converting back to data. The binary form goes
 * through the member lists and keeps the raw data, so only that path adjusts values from old
 * archives. UnitValue has its own text form because of discrete settings; ranges and offsets share
 * the line helpers, with conversions supplied by the derived class. Archives look units up in the
 * stream's database, the display operators in Unit::parray.
 */
#include "lightinglayer/lumadex/library/lumadex_unit_value.h"

#include "lightinglayer/lumadex/basics/lumadex_actval.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_value_archive.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"

#include <cstdint>
#include <cwchar>

namespace Lumadex {

namespace {

// The unit whose values quadrupled in archive version 10.
constexpr unsigned int quarteredUnit = 14;

// Failures travel as pointers to these literals and null means success, so a result can be
// returned, stored and handed to Report without any ownership.
constexpr char const* noUnitObject = "Unit object not found";
constexpr char const* noUnitName = "Unit name not found";
constexpr char const* noUnitSetting = "Unit setting not found";
constexpr char const* badUnitType = "Invalid Unit type";

Comm::ConstObjectRef<Unit> FindUnit(Comm::Array* units, unsigned int id)
{
    return FindObject<Unit>(units, id);
}

// The unit of the value in the stream's database; null, naming what is
// missing in `failure`.
Comm::ConstObjectRef<Unit> StreamUnit(qor::StreamContextStore const& s, unsigned int id, char const*& failure)
{
    Comm::ArrayRef const units = StreamArray(s, Unit::ArrayId, NoUnitArray, failure);
    if (!units)
        return {};
    Comm::ConstObjectRef<Unit> unit = FindUnit(units.get(), id);
    // Set only here, since a missing array has already put its own message in `failure` above.
    if (!unit)
        failure = noUnitObject;
    return unit;
}

// The archive text of a valid value; what stopped it, or null.
char const* ArchiveText(UnitValue const& value, Unit const& unit, qor::text_base<wchar_t>& text)
{
    // Continuous data is written as the actual value, not as the 16-bit word, so the text stays
    // correct if the unit's scale changes between saving and loading.
    switch (unit.type) {
    case UnitType::Continuous:
        AppendArchived(text, unit.UnitVal2ActVal(value.data));
        text << L" " << unit.name.c_str();
        return nullptr;
    case UnitType::Discrete:
        // Only the low 14 bits index the settings. Data 0x4005 is setting 5 with multiple 1 and
        // gives the quoted name of setting 5, then /1/, then the unit's name; with multiple 0 the
        // slashes are left out.
        if (!unit.SettingIsValid(value.GetValNoM()))
            return noUnitSetting;
        text << L"\"" << unit.settings[value.GetValNoM()].name.c_str() << L"\"";
        if (value.GetMultiple() != 0)
            text << L"/" << value.GetMultiple() << L"/";
        text << L" " << unit.name.c_str();
        return nullptr;
    }
    // Reached only when the stored type is neither of the two enumerators.
    return badUnitType;
}

// The parts of an archived value before its unit's name: the quoted setting
// name with its multiple, or the first word.
struct ArchivedValue {
    qor::gstring token;
    unsigned int multiple = 0;
};

// The decimal number of the text, or 0 when it is not one.
unsigned int Multiple(qor::gstring const& text)
{
    // Nine digits at most, so that the sum below, 999999999 at its largest, cannot overflow 32
    // bits.
    if (text.empty() || text.size() > 9)
        return 0;
    unsigned int n = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return 0;
        n = n * 10 + static_cast<unsigned int>(c - L'0');
    }
    return n;
}

// Takes the first part of the text and leaves the unit's name behind in it. The token stays
// uninterpreted because whether it is a number or a setting name is known only once the unit has
// been found. Quotes let a setting name contain spaces.
ArchivedValue ReadToken(qor::text_base<wchar_t>& text)
{
    ArchivedValue read;
    wchar_t const* const p = text.c_str();
    if (p[0] == L'"') {
        if (wchar_t const* close = std::wcschr(p + 1, L'"')) {
            // Copied before the extract, which changes the text that `p` points into; the pointer
            // is fetched again afterwards for the same reason.
            read.token.assign(p + 1, close);
            text.extract(static_cast<unsigned int>(close + 1 - p));
            wchar_t const* const q = text.c_str();
            if (q[0] == L'/') {
                // Without a closing slash nothing more is taken and the multiple stays 0. A closed
                // pair is consumed even when its content is no number, which also gives 0.
                if (wchar_t const* end = std::wcschr(q + 1, L'/')) {
                    read.multiple = Multiple(qor::gstring(q + 1, end));
                    text.extract(static_cast<unsigned int>(end + 1 - q));
                }
            }
            return read;
        }
    }
    // Also the path for an opening quote that is never closed: the quote then becomes part of the
    // word.
    text.eatwhite();
    wchar_t const* const word = text.c_str();
    unsigned int n = 0;
    while (n < text.length() && word[n] != L' ' && word[n] != L'\t' && word[n] != L'\n' && word[n] != L'\r')
        ++n;
    read.token.assign(word, n);
    text.extract(n);
    return read;
}

// Reads the archive text into the value; what stopped it, or null, with
// the value unchanged.
char const* ReadArchiveText(qor::StreamContextStore const& s, qor::text_base<wchar_t>& text, UnitValue& value)
{
    text.eatwhite();
    // A question mark stands for an invalid value. It needs no unit, so it is accepted before the
    // units array is looked for; the unit id and data are left as they are, and only the valid
    // flag is cleared.
    if (text.c_str()[0] == L'?') {
        text.extract(1);
        value.SetInvalid();
        return nullptr;
    }
    // Must come before the name lookup, because the unit's name follows the token in the text.
    ArchivedValue const read = ReadToken(text);
    char const* failure = nullptr;
    Comm::ArrayRef const units = StreamArray(s, Unit::ArrayId, NoUnitArray, failure);
    if (!units)
        return failure;
    unsigned int const id = extract_name<Unit>(text, nullptr, units.get());
    Comm::ConstObjectRef<Unit> const unit = FindUnit(units.get(), id);
    // NoUnit means that the name matched nothing; any other id was found by name but has no object
    // behind it.
    if (!unit)
        return id == Unit::NoUnit ? noUnitName : noUnitObject;
    switch (unit->type) {
    case UnitType::Continuous: {
        qor::text_base<wchar_t> number(read.token.c_str());
        Text2ActVal actual;
        number >> actual;
        // The conversion clamps to the scale: with actMin 0 and actRange 100, an actual 25 becomes
        // 25 * 65536 / 100 = 16384, and 120 becomes 0xFFFF.
        value.Set(id, unit->ActVal2UnitVal(actual));
        return nullptr;
    }
    case UnitType::Discrete:
        // Settings are matched by name rather than by index, so a reordered settings list still
        // gives the right one. Case is ignored and the first match wins.
        for (unsigned int i = 0; i < unit->settings.size(); ++i) {
            if (EqualIgnoringCase(unit->settings[i].name, read.token)) {
                value.SetDiscrete(id, i, read.multiple);
                value.valid = 1;
                return nullptr;
            }
        }
        return noUnitSetting;
    }
    return badUnitType;
}

// Accepts null as "nothing failed", so callers pass a result on without testing it.
void Report(Os::Log::Context const& context, char const* failure)
{
    if (failure)
        OS_LOG(context, Os::Log::Error, failure);
}

// The one writer behind both the archive element and the display text of ranges and offsets. An
// invalid value and one whose unit is not found both come out as a question mark, so a caller that
// must tell them apart has to check the unit first, as SaveLineElement does.
template <class Derived>
void SaveLine(UnitBase const& value, qor::text_base<wchar_t>& text, Comm::Array* units, bool archive)
{
    Comm::ConstObjectRef<Unit> const unit =
        value.IsValid() ? FindUnit(units, value.GetUnitId()) : Comm::ConstObjectRef<Unit>();
    if (!unit) {
        text << L"?";
        return;
    }
    int const actual = Derived::ToActual(*unit, value.data);
    // Archives keep the value whole, not as its display rounds it.
    if (archive)
        AppendArchived(text, actual);
    else
        text << ActVal2Text(actual, unit->GetDecimalPlaces(0));
    text << L" " << unit->name.c_str();
}

// Reads what SaveLine writes: the number first, then the unit's name from the rest of the text.
// The order is fixed, since the number can be turned into data only on the scale of the named
// unit.
template <class Derived>
void LoadLine(UnitBase& value, qor::text_base<wchar_t>& text, Comm::Array* units)
{
    text.eatwhite();
    if (text.c_str()[0] == L'?') {
        text.extract(1);
        value.SetInvalid();
        return;
    }
    Text2ActVal actual;
    text >> actual;
    unsigned int const id = extract_name<Unit>(text, nullptr, units);
    Comm::ConstObjectRef<Unit> const unit = FindUnit(units, id);
    if (!unit) {
        // A value on no known scale means nothing: it does not come back.
        Report(Derived::LogContext(), id == Unit::NoUnit ? noUnitName : noUnitObject);
        value.SetInvalid();
        return;
    }
    // FromActual clamps, so a number outside the unit's scale lands on its nearest end.
    value.Set(id, Derived::FromActual(*unit, actual));
}

// Looks the unit up ahead of SaveLine so that a valid value with an unknown unit is reported as a
// failure instead of being written as if it were invalid.
template <class Derived>
void SaveLineElement(qor::file_ostream& s, UnitBase const& value)
{
    char const* failure = nullptr;
    Comm::ArrayRef const units = StreamArray(s, Unit::ArrayId, NoUnitArray, failure);
    if (units && value.IsValid() && !FindUnit(units.get(), value.GetUnitId()))
        failure = noUnitObject;
    qor::text_base<wchar_t> text(63, 0);
    if (!failure)
        SaveLine<Derived>(value, text, units.get(), true);
    SaveValueElement(s, Derived::TypeCode, text.c_str(), failure, Derived::LogContext());
}

template <class Derived>
void LoadLineElement(qor::file_istream& s, UnitBase& value)
{
    qor::text_base<wchar_t> text(xtti::load_value_element(s, xtti::TypeReg(Derived::TypeCode)).c_str());
    // A failed read leaves the value as it was.
    if (!s.igood())
        return;
    char const* failure = nullptr;
    Comm::ArrayRef const units = StreamArray(s, Unit::ArrayId, NoUnitArray, failure);
    // Without a units array the value is kept, unlike a line that names an unknown unit, which
    // makes it invalid.
    if (!units) {
        Report(Derived::LogContext(), failure);
        return;
    }
    LoadLine<Derived>(value, text, units.get());
}

// The registry's class form read into a copy, so that a value read short
// is left as it was; a value of unit 14 from an archive before version 10
// then takes the data `quartered` gives.
template <class V, class Quartered>
void LoadValue(qor::istream& s, V& value, Quartered quartered)
{
    // Starts from the current value and replaces it only at the end, after the stream has been
    // checked and the data adjusted.
    V read = value;
    xtti::load_class(s, &read, xtti::TypeReg(V::TypeCode));
    if (!s.igood())
        return;
    // Tested after loading, because the unit id is itself one of the loaded members.
    if (IsBeforeVersion10(s) && read.GetUnitId() == quarteredUnit)
        read.SetValue(quartered(read.data));
    value = read;
}

// Adapters that give the conversion map plain functions to call. The object behind the void
// pointer must be a UnitBase or start with one, as the derived value classes do.
bool ConvertFromUnitNumber(void const* value, xtti::type_reg const& type, xtti::data_code data, void* object)
{
    return static_cast<UnitBase*>(object)->ConvertFrom(value, type, data);
}

bool ConvertToUnitNumber(void* value, xtti::type_reg const& type, xtti::data_code data, void const* object)
{
    return static_cast<UnitBase const*>(object)->ConvertTo(value, type, data);
}

// No stored member converts by itself: a member of the retired unit number,
// should one be registered, is handed to ConvertFrom.
xtti::conversion_map const unitNumberConversion{nullptr, &ConvertToUnitNumber, &ConvertFromUnitNumber, 0};

} // namespace

// This and the three contexts below are function-local statics, built on the first call, so
// logging works even from code that runs during static initialization.
Os::Log::Context const& UnitBaseLogContext()
{
    static Os::Log::Context const context("UnitBase", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& UnitValueLogContext()
{
    static Os::Log::Context const context("UnitValue", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& UnitRange::LogContext()
{
    static Os::Log::Context const context("UnitRange", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& UnitOffset::LogContext()
{
    static Os::Log::Context const context("UnitOffset", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

// Logs directly instead of through OS_LOG so that it can pass an empty frame list. The level is
// checked first, which spares building the text when Information is off.
void UnitBase::LogTruncation(unsigned int value) const
{
    Os::Log::Context const& context = UnitBaseLogContext();
    if (!context.IsEnabled(Os::Log::Information))
        return;
    qor::text_base<char> text(127, 0);
    text << "Value " << value << " for unit ID " << unsigned{unit} << " exceeds limit, truncating";
    // A frequent, expected event: no call stack.
    void* const frames[Os::Thread::MaxFrames] = {};
    context.Log(Os::Log::Information, __FILE__, __PRETTY_FUNCTION__, __LINE__, frames, 0, text.c_str(), text.length());
}

// The retired form is one 16-bit number: its low byte becomes the unit id, and 0xFFFF marks an
// invalid value. So 14 gives a valid value of unit 14, and 0xFFFF gives unit 255 with the flag
// cleared. The data is not touched, and other source types are refused.
bool UnitBase::ConvertFrom(void const* value, xtti::type_reg const& type, unsigned int)
{
    if (type.code != RetiredUnitNumberCode)
        return false;
    std::uint16_t const number = *static_cast<std::uint16_t const*>(value);
    unit = static_cast<unsigned char>(number);
    valid = number != 0xFFFF;
    return true;
}

bool UnitBase::ConvertTo(void* value, xtti::type_reg const& type, unsigned int) const
{
    if (type.code != RetiredUnitNumberCode)
        return false;
    *static_cast<std::uint16_t*>(value) = IsValid() ? unit : 0xFFFF;
    return true;
}

// The operands are promoted to int, so the differences cannot wrap. The result is 0 exactly when
// all three fields are equal, in agreement with operator==; two invalid values with different
// leftover ids or data are therefore not equal.
int compare(UnitBase const& a, UnitBase const& b)
{
    if (a.valid != b.valid)
        return int{a.valid} - int{b.valid};
    if (a.unit != b.unit)
        return int{a.unit} - int{b.unit};
    return int{a.data} - int{b.data};
}

void UnitValue::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(TypeCode));
}

void UnitValue::load(qor::istream& s)
{
    // A stored 40000 of the adjusted unit loads as 10000.
    LoadValue(s, *this, [](unsigned short stored) { return stored >> 2u; });
}

// An invalid value is written without looking for its unit, so it saves even when the stream has
// no units array.
void UnitValue::save_text(qor::file_ostream& s) const
{
    char const* failure = nullptr;
    qor::text_base<wchar_t> text(63, 0);
    if (IsInvalid()) {
        text << L"?";
    } else if (Comm::ConstObjectRef<Unit> const unit = StreamUnit(s, GetUnitId(), failure)) {
        failure = ArchiveText(*this, *unit, text);
    }
    SaveValueElement(s, TypeCode, text.c_str(), failure, UnitValueLogContext());
}

// On any failure the value keeps its former content and one error line is logged.
void UnitValue::load_text(qor::file_istream& s)
{
    qor::text_base<wchar_t> text(xtti::load_value_element(s, xtti::TypeReg(TypeCode)).c_str());
    if (s.igood())
        Report(UnitValueLogContext(), ReadArchiveText(s, text, *this));
}

// Derived is the class that inherits from this template. It supplies TypeCode, LogContext,
// Quartered, ToActual and FromActual, all resolved at compile time.
template <class Derived>
void UnitOnScale<Derived>::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(Derived::TypeCode));
}

template <class Derived>
void UnitOnScale<Derived>::load(qor::istream& s)
{
    // The cast makes LoadValue copy and register the full derived type rather than this base.
    LoadValue(s, static_cast<Derived&>(*this), &Derived::Quartered);
}

template <class Derived>
void UnitOnScale<Derived>::save_text(qor::file_ostream& s) const
{
    SaveLineElement<Derived>(s, *this);
}

template <class Derived>
void UnitOnScale<Derived>::load_text(qor::file_istream& s)
{
    LoadLineElement<Derived>(s, *this);
}

// The display form: the same line as in an archive, but rounded to the unit's decimal places and
// using the array the caller passes.
template <class Derived>
void UnitOnScale<Derived>::save_text(qor::text_base<wchar_t>& text, Comm::Array* units) const
{
    SaveLine<Derived>(*this, text, units, false);
}

template <class Derived>
void UnitOnScale<Derived>::load_text(qor::text_base<wchar_t>& text, Comm::Array* units)
{
    LoadLine<Derived>(*this, text, units);
}

// The member definitions above are visible only in this source, so each class built on the
// template needs its instantiation here for other sources to link.
template class UnitOnScale<UnitRange>;
template class UnitOnScale<UnitOffset>;

int UnitRange::ToActual(Unit const& unit, unsigned int data)
{
    return unit.UnitRange2ActVal(data);
}

// A width ignores actMin: on an actRange of 100, an actual 50 gives 50 * 65536 / 100 = 0x8000.
// Negative widths give 0.
unsigned int UnitRange::FromActual(Unit const& unit, int actual)
{
    return unit.ActVal2UnitRange(actual);
}

int UnitOffset::ToActual(Unit const& unit, unsigned int data)
{
    return unit.UnitOffset2ActVal(data);
}

// The scale runs from -actRange to +actRange: with an actRange of 100, an actual 50 gives 150 *
// 65536 / 200 = 0xC000, and 0 gives 0x8000.
unsigned int UnitOffset::FromActual(Unit const& unit, int actual)
{
    return unit.ActVal2UnitOffset(actual);
}

// Text for the user, resolved in the current show's units and not meant to be read back. A value
// whose unit is not found adds nothing.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, UnitValue const& value)
{
    if (value.IsInvalid())
        return text.append(LanguageText(text_no_id));
    Comm::ConstObjectRef<Unit> const unit = FindUnit(Unit::parray.get(), value.GetUnitId());
    if (!unit)
        return text;
    switch (unit->type) {
    case UnitType::Continuous:
        return text << ActVal2Text(unit->UnitVal2ActVal(value.data), unit->GetDecimalPlaces(0)) << unit->symbol.c_str();
    case UnitType::Discrete:
        text.append(unit->GetSettingName(value.GetValNoM()));
        // Shown counting from one, so a stored multiple of 1 appears as (2); archive text keeps
        // the stored number.
        if (value.GetMultiple() != 0)
            text << L"(" << value.GetMultiple() + 1 << L")";
        return text << L" " << UnitId(value.GetUnitId());
    }
    OS_LOG(UnitValueLogContext(), Os::Log::Error, "Invalid unit type");
    return text;
}

// Takes nothing from the text: the value becomes invalid, and the attempt is logged.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, UnitValue& value)
{
    OS_LOG(UnitValueLogContext(), Os::Log::Error, "A unit value is not read from display text");
    value.SetInvalid();
    return text;
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, UnitRange const& range)
{
    Comm::ConstObjectRef<Unit> const unit =
        range.IsValid() ? FindUnit(Unit::parray.get(), range.GetUnitId()) : Comm::ConstObjectRef<Unit>();
    // A width has a meaning only on a continuous scale, so a range on a discrete unit shows the
    // same question mark as an invalid one.
    if (!unit || !unit->IsCont())
        return text << L"?";
    return text << ActVal2Text(unit->UnitRange2ActVal(range.data), unit->GetDecimalPlaces(0)) << unit->symbol.c_str();
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, UnitRange& range)
{
    range.load_text(text, Unit::parray.get());
    return text;
}

// Unlike the range's display, this ends with the unit's name instead of its symbol, which is the
// form load_text looks up.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, UnitOffset const& offset)
{
    offset.save_text(text, Unit::parray.get());
    return text;
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, UnitOffset& offset)
{
    offset.load_text(text, Unit::parray.get());
    return text;
}

// The Unit pointer is unused; the template argument alone selects this version.
template <>
unsigned int extract_name<Unit>(qor::text_base<wchar_t>& text, Unit const*, Comm::Array* array)
{
    return ReadName<Unit>(text, Comm::ArrayRef(array));
}

// Empty on purpose: a call from elsewhere makes the linker keep this object file, and with it the
// static registrations below.
void UnitValLinkControl() {}

// The three fields are registered only here. The derived lists name just the base, with the code
// 201 under which UnitBase is registered below, so a field added to a derived class needs an entry
// of its own to be saved.
xtti::member_map const UnitBase::member_list =
    XTTI_MEMBERS_EX(UnitBase, nullptr, &unitNumberConversion, XTTI_MEMBER(unit, 17, 1329), XTTI_MEMBER(valid, 17, 1330),
                    XTTI_MEMBER(data, 20, 119));
xtti::member_map const UnitValue::member_list = XTTI_MEMBERS(UnitValue, XTTI_BASE(UnitBase, 201, 120, L"UnitBase"));
xtti::member_map const UnitRange::member_list = XTTI_MEMBERS(UnitRange, XTTI_BASE(UnitBase, 201, 121, L"UnitBase"));
xtti::member_map const UnitOffset::member_list = XTTI_MEMBERS(UnitOffset, XTTI_BASE(UnitBase, 201, 122, L"UnitBase"));

} // namespace Lumadex

// The codes must agree with what each class's GetTypeCode_private returns. UnitBase is registered
// without the stream handlers that the three value classes have.
XTTI_CLASS(Lumadex_UnitBase, Lumadex::UnitBase, 201, "UnitBase", Lumadex::UnitBase::member_list, lifecycle, compare,
           class_text);
XTTI_CLASS(Lumadex_UnitValue, Lumadex::UnitValue, 202, "UnitValue", Lumadex::UnitValue::member_list, lifecycle, compare,
           stream, text_stream, text);
// UnitMin is only an alias of UnitValue in C++, so its code 203 is registered as a typedef of 202.
xtti::typedef_reg Lumadex_UnitMin_reg(203, 202);
XTTI_CLASS(Lumadex_UnitRange, Lumadex::UnitRange, 204, "UnitRange", Lumadex::UnitRange::member_list, lifecycle, compare,
           stream, text_stream, text);
XTTI_CLASS(Lumadex_UnitOffset, Lumadex::UnitOffset, 205, "UnitOffset", Lumadex::UnitOffset::member_list, lifecycle,
           compare, stream, text_stream, text);
