#pragma once

#include "system/comm/object/comm_types.h"
#include "system/os/oslog.h"
#include "system/xtti/glue.h"

namespace qor {
template <class T>
class text_base;
class istream;
class ostream;
class file_istream;
class file_ostream;
} // namespace qor

namespace Comm {
class Array;
}

namespace Lumadex {

class Unit;

// A 16-bit value on the scale of a unit, with the unit's id (255 for none)
// and a valid flag. The units give the data its meaning; nothing checks that
// the unit exists until the value is converted or written as text.
class UnitBase {
public:
    static constexpr xtti::type_code TypeCode = 201;
    static constexpr unsigned char NoUnit = 255;
    // The retired 16-bit unit number that older archives hold instead.
    static constexpr xtti::type_code RetiredUnitNumberCode = 571;

    static xtti::member_map const member_list;

    UnitBase() = default;
    UnitBase(unsigned int unitId, unsigned int value) { Set(unitId, value); }

    // 0xFFFFFFFF for no unit.
    unsigned int GetUnitId() const { return unit == NoUnit ? 0xFFFFFFFF : unit; }
    void Get(unsigned int& unitId, unsigned int& value) const
    {
        unitId = GetUnitId();
        value = data;
    }
    bool IsValid() const { return valid != 0; }
    bool IsInvalid() const { return valid == 0; }
    void SetInvalid() { valid = 0; }

    // Valid afterwards.
    void Set(unsigned int unitId, unsigned int value)
    {
        SetUnitId(unitId);
        SetValue(value);
        valid = 1;
    }
    // The low 8 bits: no unit (0xFFFFFFFF) stores 255.
    void SetUnitId(unsigned int unitId) { unit = static_cast<unsigned char>(unitId); }
    // A value above 65535 stores 65535, with an Information line.
    void SetValue(unsigned int value)
    {
        if (value > 0xFFFF) [[unlikely]] {
            LogTruncation(value);
            value = 0xFFFF;
        }
        data = static_cast<unsigned short>(value);
    }

    // Unit, flag and data alike: two invalid values differ by their data too.
    bool operator==(UnitBase const&) const = default;

    // From and to the retired unit number, in which 0xFFFF is none: its low
    // byte is the unit, and the value becomes valid unless it is none; the
    // data stays. False for any other type.
    bool ConvertFrom(void const* value, xtti::type_reg const& type, unsigned int memberId);
    bool ConvertTo(void* value, xtti::type_reg const& type, unsigned int memberId) const;

    unsigned GetTypeCode_private() const { return TypeCode; }

    // Fixed contents for a default value keep its compares and stored forms
    // repeatable.
    unsigned char unit = NoUnit;
    unsigned char valid = 0;
    unsigned short data = 0;

private:
    void LogTruncation(unsigned int value) const;
};

// Invalid values order first, then by unit id, then by data.
int compare(UnitBase const& a, UnitBase const& b);

// A point on the unit's scale; for a discrete unit the low 14 bits select a
// setting and the top two bits are its multiple.
class UnitValue : public UnitBase {
public:
    static constexpr xtti::type_code TypeCode = 202;

    static xtti::member_map const member_list;

    UnitValue() = default;
    UnitValue(unsigned int unitId, unsigned int value) : UnitBase(unitId, value) {}
    // A discrete value, left invalid.
    UnitValue(unsigned int unitId, unsigned int valNoM, unsigned int multiple)
    {
        SetDiscrete(unitId, valNoM, multiple);
    }

    unsigned int GetValNoM() const { return data & 0x3FFFu; }
    unsigned int GetMultiple() const { return data >> 14; }
    void GetDiscrete(unsigned int& unitId, unsigned int& valNoM, unsigned int& multiple) const
    {
        unitId = GetUnitId();
        valNoM = GetValNoM();
        multiple = GetMultiple();
    }
    // Keeps the multiple; bits from 14 up combine with it.
    void SetValNoM(unsigned int valNoM) { SetValue(valNoM | GetMultiple() << 14); }
    // A multiple above 3 truncates the value.
    void SetMultiple(unsigned int multiple) { SetValue(GetValNoM() | multiple << 14); }
    // The valid flag is not changed.
    void SetDiscrete(unsigned int unitId, unsigned int valNoM, unsigned int multiple)
    {
        SetUnitId(unitId);
        SetValNoM(valNoM);
        SetMultiple(multiple);
    }

    // The registry's class form; a value of unit 14 read from an archive
    // before version 10 was stored at four times its scale.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    // The element "UnitValue": the actual value and the unit's name, the
    // quoted setting name with its multiple between slashes, or "?" for an
    // invalid value; resolved in the units of the stream's database. A
    // writer that cannot resolve the value writes "?", logs an Error and
    // fails the stream; a reader that cannot leaves the value as it was.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    unsigned GetTypeCode_private() const { return TypeCode; }
};

// The first value of a range or span.
using UnitMin = UnitValue;

// A unit value read on the unit's scale through Derived's conversions: a
// width or an offset, with the text form that gives it as an actual value
// and the unit's name.
template <class Derived>
class UnitOnScale : public UnitBase {
public:
    using UnitBase::UnitBase;

    // The registry's class form; a value of unit 14 read from an archive
    // before version 10 was stored at four times its scale, which Derived's
    // Quartered undoes.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    // The element of the type, whose value is the text form below against
    // the units of the stream's database; as UnitValue's, a writer that
    // cannot resolve the unit writes "?" and fails the stream.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);
    // The actual value, to the decimal places of the unit's first control
    // data (every digit in archives), a blank and the unit's name; "?" for
    // an invalid value or one whose unit the array lacks.
    void save_text(qor::text_base<wchar_t>& text, Comm::Array* units) const;
    // That form read back; invalid, with an Error, for a unit the array
    // lacks or a name no unit bears.
    void load_text(qor::text_base<wchar_t>& text, Comm::Array* units);
};

// A width on the unit's scale.
class UnitRange : public UnitOnScale<UnitRange> {
public:
    static constexpr xtti::type_code TypeCode = 204;

    static xtti::member_map const member_list;

    using UnitOnScale::UnitOnScale;

    static int ToActual(Unit const& unit, unsigned int data);
    static unsigned int FromActual(Unit const& unit, int actual);
    static unsigned int Quartered(unsigned short data) { return data >> 2u; }
    static Os::Log::Context const& LogContext();

    unsigned GetTypeCode_private() const { return TypeCode; }
};

// A signed offset on the unit's scale, of half the resolution and twice the
// span: the data 0x8000 is no offset.
class UnitOffset : public UnitOnScale<UnitOffset> {
public:
    static constexpr xtti::type_code TypeCode = 205;
    static constexpr unsigned short Zero = 0x8000;

    static xtti::member_map const member_list;

    using UnitOnScale::UnitOnScale;

    int GetOffset() const { return 2 * int{data} - 65536; }

    static int ToActual(Unit const& unit, unsigned int data);
    static unsigned int FromActual(Unit const& unit, int actual);
    // Quartered around the zero point.
    static unsigned int Quartered(unsigned short data)
    {
        return static_cast<unsigned int>(((data - Zero) >> 2) + Zero);
    }
    static Os::Log::Context const& LogContext();

    unsigned GetTypeCode_private() const { return TypeCode; }
};

extern template class UnitOnScale<UnitRange>;
extern template class UnitOnScale<UnitOffset>;

// The display forms, against the current show's units. A value: text 23 of
// the language table when invalid, nothing when its unit is missing; the
// actual value with the decimal places of the unit's first control data and
// its symbol; a setting's name, its multiple plus one in brackets, a blank
// and the unit's name.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, UnitValue const& value);
// Nothing reads a value from display text: the value becomes invalid, with
// an Error, and the text is left as it is.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, UnitValue& value);
// A width as the actual width and the unit's symbol; "?" for an invalid
// value, a missing unit and a discrete one.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, UnitRange const& range);
// The text form of a width, with the unit's name rather than its symbol.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, UnitRange& range);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, UnitOffset const& offset);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, UnitOffset& offset);

// The id of the unit whose name the text holds from its read position, past
// white space, up to a tab or line feed, matched regardless of case, first
// in the array's order; 0xFFFFFFFF for an empty name or no such unit. The
// name is consumed either way.
template <class T>
unsigned int extract_name(qor::text_base<wchar_t>& text, T const* selector, Comm::Array* array);
template <>
unsigned int extract_name<Unit>(qor::text_base<wchar_t>& text, Unit const* selector, Comm::Array* array);

// Children of "Lumadex" named after their types.
Os::Log::Context const& UnitBaseLogContext();
Os::Log::Context const& UnitValueLogContext();

// Keeps this unit's registrations linked.
void UnitValLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::UnitBase);
XTTI_DECLARE(Lumadex::UnitValue);
XTTI_DECLARE(Lumadex::UnitRange);
XTTI_DECLARE(Lumadex::UnitOffset);
