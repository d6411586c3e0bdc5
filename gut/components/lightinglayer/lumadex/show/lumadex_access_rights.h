#pragma once

#include "lightinglayer/lumadex/misc/lumadex_access_right.h"
#include "lightinglayer/lumadex/misc/lumadex_zone_set.h"
#include "system/qorlib/bitvec.h"
#include "system/qorlib/static_vector.h"
#include "system/qorlib/text.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The stored container of the four zone sets of a holder of rights.
using ZoneSetVector = qor::static_vector<ZoneSet, AccessRight_MAX>;

// One zone set per right: element r holds the zones on which right r is
// held. A stored value may hold fewer than four; a missing set holds nothing.
class ZoneAccessRights : public ZoneSetVector {
public:
    static constexpr xtti::type_code TypeCode = 330;
    // The zones a preset byte covers, one byte per zone.
    static constexpr unsigned int PresetZones = 10;

    // Four sets of ten zones, all clear.
    ZoneAccessRights();
    // From ten preset bytes, byte z for zone z: bit r grants right r there;
    // bits 4 to 7 mean nothing.
    explicit ZoneAccessRights(unsigned char const* preset);

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    // The zones of the right; the empty set when the value holds none.
    // Inline: every access question asks it.
    ZoneSet const& GetZoneSet(AccessRight right) const { return right < size() ? (*this)[right] : NoZones(); }

    static xtti::member_map const member_list;

private:
    static ZoneSet const& NoZones();
};

// The show-wide rights that belong to no zone: bit n grants secure object n.
class ShowSecureObjectSet : public qor::bitvec {
public:
    static constexpr xtti::type_code TypeCode = 170;

    enum object : unsigned int {
        object_0 = 0,
        object_1 = 1,
        object_2 = 2,
    };
    static constexpr unsigned int Count = 3;
    // The language-table text of each object; 0 for none.
    static unsigned int const text[Count];

    // Three clear bits.
    ShowSecureObjectSet() : qor::bitvec(Count, false) {}
    // Flag n for object n, three of them.
    explicit ShowSecureObjectSet(bool const* flags);

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    // An object beyond the set's length is not held.
    bool Holds(object o) const { return test(o); }

    static xtti::member_map const member_list;
};

class AccessAction;

// A five-flag access state: the fifth flag lets the first change, the
// fourth lets the third be set or copied; the second takes part only in
// comparisons. Nothing of it is stored.
class AccessType {
public:
    static constexpr xtti::type_code TypeCode = 332;

    AccessType() = default;
    AccessType(bool first, bool second, bool third, bool fourth, bool fifth)
        : m_first(first), m_second(second), m_third(third), m_fourth(fourth), m_fifth(fifth)
    {}

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    // The fifth flag is not compared.
    bool operator==(AccessType const& other) const;
    void ApplyAction(AccessAction const& action);
    // Copies the other state's first flag when this one's fifth is set, and
    // its third when this one's fourth is set.
    void ApplyType(AccessType const& other);

    bool First() const { return m_first; }
    bool Second() const { return m_second; }
    bool Third() const { return m_third; }
    bool Fourth() const { return m_fourth; }
    bool Fifth() const { return m_fifth; }

    static xtti::member_map const member_list;

private:
    bool m_first = false;
    bool m_second = false;
    bool m_third = false;
    bool m_fourth = false;
    bool m_fifth = false;
};

// The actions on an access state, one bit each.
class AccessAction {
public:
    static constexpr xtti::type_code TypeCode = 331;
    // Set the first flag, if the fifth is set.
    static constexpr unsigned int SetFirst = 1;
    // Clear the first flag, if the fifth is set.
    static constexpr unsigned int ClearFirst = 2;
    // Clear the third flag.
    static constexpr unsigned int ClearThird = 4;
    // Set the third flag, if the fourth is set.
    static constexpr unsigned int SetThird = 8;

    AccessAction() = default;
    explicit AccessAction(unsigned int bits) : flags(bits) {}

    xtti::type_code GetTypeCode_private() const { return TypeCode; }
    bool operator==(AccessAction const& other) const { return flags == other.flags; }

    unsigned int flags = 0;

    static xtti::member_map const member_list;
};

// Neither state nor action has a text form: both conversions throw
// xtti::cant_convert.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, AccessType const& type);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, AccessType& type);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& text, AccessAction const& action);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& text, AccessAction& action);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ZoneSetVector);
XTTI_DECLARE(Lumadex::ZoneAccessRights);
XTTI_DECLARE(Lumadex::ShowSecureObjectSet);
XTTI_DECLARE(Lumadex::AccessType);
XTTI_DECLARE(Lumadex::AccessAction);
