#pragma once

#include "system/xtti/glue.h"

namespace qor {
template <class T>
class text_base;
class istream;
class ostream;
} // namespace qor

namespace Lumadex {

// A number on a unit's real-world scale, signed fixed point with 14
// fraction bits (the value times 16384).
class ActVal {
public:
    // What users store for an absent value.
    static constexpr int invalid = -1;

    static xtti::member_map const member_list;

    ActVal() = default;
    explicit ActVal(int value) : data(value) {}

    bool operator==(ActVal const& other) const { return data == other.data; }

    // Archives of version 9 and older held 16 fraction bits.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);

    unsigned GetTypeCode_private() const { return 192; }

    int data = 0;
};

// A single value (range -1) or the span from baseOrVal to baseOrVal + range.
class ActValRange {
public:
    static xtti::member_map const member_list;

    ActValRange() = default;
    ActValRange(int base, int extent) : baseOrVal(base), range(extent) {}

    bool IsInvalid() const { return baseOrVal.data == -1 && range.data == -1; }
    // isWrap is not compared.
    bool operator==(ActValRange const& other) const { return baseOrVal == other.baseOrVal && range == other.range; }
    // Whether this range holds the other one.
    bool Contains(ActValRange const& other) const;
    // Whether the two have values in common beyond touching ends.
    bool Overlaps(ActValRange const& other) const;

    // Its text in a unit is the unit's (RangeToText, RangeFromText in
    // library/lumadex_unit.h).

    void save(qor::ostream& s) const;
    void load(qor::istream& s);

    unsigned GetTypeCode_private() const { return 1049; }

    ActVal baseOrVal{-1};
    ActVal range{-1};
    bool isWrap = false; // stored and copied only
};

// An actual value with the number of decimal places to write it with.
struct ActVal2Text {
    ActVal2Text(int v, unsigned int places) : value(v), decimals(places) {}
    int value;
    unsigned int decimals;
};

// An actual value that text input fills.
struct Text2ActVal {
    operator int() const { return value; }
    int value = 0;
};

// The integer part, and the fraction to the pair's decimal places, rounded
// half up.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, ActVal2Text const& value);
// With two decimal places.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, ActVal const& value);
// A decimal number read and consumed from the text's read position.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, ActVal& value);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, Text2ActVal& value);

// Whether the stream reads an archive of version 9 or older, whose actual
// values and unit-14 values were stored at four times their scale. A stream
// without an archive header (version -1) never does.
bool IsBeforeVersion10(qor::istream const& s);

// Keeps this unit's registrations linked.
void ActValLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ActVal);
XTTI_DECLARE(Lumadex::ActValRange);
