#pragma once

#include "lightinglayer/lumadex/library/lumadex_func_value.h"
#include "lightinglayer/lumadex/library/lumadex_unit_value.h"

namespace Lumadex {

// A function record read on its unit's scale through the conversions of
// Derived's Scale, the unit value of the same reading, with the text line
// that names the feature and gives the value as an actual value and the
// unit's name.
template <class Derived>
class FuncOnScale : public FuncBase {
public:
    using FuncBase::FuncBase;

    // The feature's name (none for a percent value), the actual value to the
    // decimal places of the feature's control data and the unit's name,
    // separated by blanks; "?" for an invalid record and one whose function,
    // feature or unit the arrays lack.
    void save_text(qor::text_base<wchar_t>& text, Comm::Array* units, Comm::Array* functions) const;
    // That line read back into the record of the function the holder set:
    // the feature by name, case and blanks aside, and the unit by name,
    // which must be the feature's or the percent unit. A line without a
    // feature name is a percent value of the record's feature. The record is
    // valid when the line names all of them, else invalid.
    void load_text(qor::text_base<wchar_t>& text, Comm::Array* units, Comm::Array* functions);
    // The element of the type, whose value is the line with every digit,
    // resolved in the stream's database.
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);

private:
    void SaveLine(qor::text_base<wchar_t>& text, Comm::Array* units, Comm::Array* functions, bool archive) const;
};

// An extent on the scale of the feature's unit.
class FuncRange : public FuncOnScale<FuncRange> {
public:
    static constexpr xtti::type_code TypeCode = 217;

    static xtti::member_map const member_list;

    using FuncOnScale::FuncOnScale;
    using Scale = UnitRange;

    unsigned GetTypeCode_private() const { return TypeCode; }
};

// A signed shift on that scale: 0x8000 is none, and the values span twice
// the unit's extent.
class FuncOffset : public FuncOnScale<FuncOffset> {
public:
    static constexpr xtti::type_code TypeCode = 218;

    static xtti::member_map const member_list;

    using FuncOnScale::FuncOnScale;
    using Scale = UnitOffset;

    unsigned GetTypeCode_private() const { return TypeCode; }
};

extern template class FuncOnScale<FuncRange>;
extern template class FuncOnScale<FuncOffset>;

// The text lines in the current show's units and functions.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, FuncRange const& range);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, FuncRange& range);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, FuncOffset const& offset);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, FuncOffset& offset);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::FuncRange);
XTTI_DECLARE(Lumadex::FuncOffset);
