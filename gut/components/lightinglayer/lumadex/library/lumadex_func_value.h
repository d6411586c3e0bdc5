#pragma once

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <vector>

namespace qor {
template <class T>
class text_base;
class istream;
class ostream;
class file_istream;
class file_ostream;
} // namespace qor

namespace Lumadex {

class Feature;
class Function;

// The programmed value of one feature of one fixture-library function: the
// function, the feature's index in it, whether the value is on the percent
// unit (unit 0) rather than the feature's own, and 16 bits on that unit's
// scale. Function values, ranges and offsets are three readings of it.
class FuncBase {
public:
    static constexpr xtti::type_code TypeCode = 215;
    // How the record holds no function; ids cross its interface as 32 bits.
    static constexpr std::uint16_t StoredNoFunction = 0x1FFF;

    // Invalid.
    FuncBase() = default;
    // Valid: feature 0, not percent, value 0.
    explicit FuncBase(unsigned int funcId) : FuncBase(funcId, false, 0, 0) {}
    FuncBase(unsigned int funcId, bool percent, unsigned int featureId, unsigned int value)
    {
        Set(funcId, percent, featureId, value);
    }

    // Valid afterwards. Ids and the value are cut to their stored widths.
    FuncBase& Set(unsigned int funcId, bool percent, unsigned int featureId, unsigned int value)
    {
        m_invalid = false;
        SetFuncId(funcId);
        m_percent = percent;
        SetFeatureId(featureId);
        SetValue(value);
        return *this;
    }

    bool IsValid() const { return !m_invalid; }
    bool IsInvalid() const { return m_invalid; }
    // The fields stay as they are.
    void SetInvalid() { m_invalid = true; }

    // None is 0xFFFFFFFF, stored as 0x1FFF. The field setters leave the
    // validity alone.
    unsigned int GetFuncId() const { return m_funcId == StoredNoFunction ? Function::NoFunction : m_funcId; }
    void SetFuncId(unsigned int funcId)
    {
        m_funcId = funcId == Function::NoFunction ? StoredNoFunction : static_cast<std::uint16_t>(funcId);
    }
    unsigned int GetFeatureId() const { return m_featureId; }
    void SetFeatureId(unsigned int featureId) { m_featureId = static_cast<std::uint8_t>(featureId); }
    bool GetIsPercent() const { return m_percent; }
    void SetIsPercent(bool percent) { m_percent = percent; }
    unsigned int GetValue() const { return m_value; }
    unsigned int Get() const { return m_value; }
    void SetValue(unsigned int value) { m_value = static_cast<std::uint16_t>(value); }

    // Invalid records equal one another and nothing valid; valid ones
    // equal when every field does.
    bool operator==(FuncBase const& other) const;
    // Valid records before invalid ones, then by function, feature, percent
    // flag and value: the same equivalence as ==.
    bool operator<(FuncBase const& other) const;

    // Plain streams: a byte 0 for an invalid record, which reads back leaving
    // the fields as they were; else 1 and the function (0xFFFFFFFF for none),
    // the percent byte, the feature and the value, each 32 bits. Tagged
    // streams: the function, flag, feature and value through the registry;
    // an invalid record writes no function and reads back invalid.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);

    // The function in the array and the feature of the record in it; no
    // feature when either is missing.
    struct Resolved {
        Comm::ConstObjectRef<Function> function;
        Feature const* feature = nullptr;
    };
    Resolved Resolve(Comm::Array* functions) const;

    unsigned GetTypeCode_private() const { return TypeCode; }

protected:
    // The fields before the value on a tagged stream, and their reading;
    // false on a failed stream.
    void SaveTaggedHead(qor::ostream& s) const;
    bool LoadTaggedHead(qor::istream& s, unsigned int& funcId, bool& percent, unsigned int& featureId);
    // The fields read, valid unless they name no function.
    void SetLoaded(unsigned int funcId, bool percent, unsigned int featureId, unsigned int value);

private:
    bool m_invalid = true;
    std::uint16_t m_funcId = StoredNoFunction;
    std::uint8_t m_featureId = 0;
    bool m_percent = false;
    std::uint16_t m_value = 0;
};

// 0 when equal, -1 when the first is less, else 1.
int compare(FuncBase const& a, FuncBase const& b);

// The absolute programmed value of a feature. Its value is a point on the
// unit's scale: for a discrete unit the index of one of its settings.
class FuncValue : public FuncBase {
public:
    static constexpr xtti::type_code TypeCode = 216;

    static xtti::member_map const member_list;

    using FuncBase::FuncBase;

    // As FuncBase's, but a tagged stream holds the value as a unit value of
    // the feature's unit in the stream's database, so that the unit's
    // conversions of old archives apply.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    // The element "FuncValue": the feature's name and the unit value, in the
    // stream's database; empty for an invalid value and one whose function or
    // feature the database lacks. The holder restores the function id before
    // reading, which then reads the whole element: valid when it names a
    // feature of the function and holds its value, else invalid.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

    // The feature's name unless it is hidden, and the value with the unit's
    // symbol or the setting's name, in the current show; nothing for an
    // invalid value or a function, feature or unit the show lacks.
    void ToDisplayText(qor::text_base<wchar_t>& text) const;
    // The value with the symbol appended, or the text replaced by a
    // setting's name; nothing written where the display writes nothing.
    void ToEditText(qor::text_base<wchar_t>& text) const;

    unsigned GetTypeCode_private() const { return TypeCode; }
};

// Function, feature, value and unit names separated by blanks, a setting's
// name after a "+", in the current show; "?" where a name is missing. A
// percent value shows no function or feature. A bare record reads so too.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, FuncBase const& value);
// Nothing reads these records from plain text: the record becomes invalid,
// with an Error, and the text is left as it is.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, FuncBase& value);

using FuncValueVector = std::vector<FuncValue>;

// "FuncValue" below "Lumadex".
Os::Log::Context const& FuncValueLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::FuncBase);
XTTI_DECLARE(Lumadex::FuncValue);
XTTI_DECLARE(Lumadex::FuncValueVector);
