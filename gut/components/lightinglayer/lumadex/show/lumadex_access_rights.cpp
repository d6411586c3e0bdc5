/*
 * Builds the access rights of a show and registers them with xtti for storage. Zone rights are
 * held as one zone set per right, show-wide rights as three bits, and a separate five-flag state
 * is changed through action bits or copied from another state. The glue functions near the end
 * write the zone sets as a counted container, passing each set to the registration of its element
 * type. The registrations at the bottom tie these functions and the member lists to fixed type
 * codes.
 */
#include "lightinglayer/lumadex/show/lumadex_access_rights.h"

#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/xtti/containers.h"
#include "system/xtti/xtti.h"

namespace Lumadex {

namespace {

// GetZoneSet returns a reference, so a right beyond the stored size needs a set that outlives the
// call. This one is shared and stays empty.
ZoneSet const no_zones;

// Finds the registration by type code when called. The binary and text glue below hand every
// element to it, so the layout of a single zone set is not repeated here.
xtti::type_reg const& ZoneSetReg()
{
    return xtti::TypeReg(ZoneSet::TypeCode);
}

// Being noreturn, it lets the operators below, which must return a reference, end without a return
// statement.
[[noreturn]] void NoTextForm(wchar_t const* type)
{
    qor::gtext message(L"%1 has no text form");
    message % type;
    throw xtti::cant_convert(message.c_str());
}

} // namespace

ZoneAccessRights::ZoneAccessRights()
{
    // The loop runs over the current size, so the four elements have to exist before it starts.
    init(AccessRight_MAX);
    for (ZoneSet& zones : *this)
        zones.init(PresetZones, false);
}

// Delegates first, so that all four sets exist with ten clear zones before a bit is set. The
// preset must have ten readable bytes. With preset[3] equal to 5, binary 0101, zone 3 is set for
// rights 0 and 2 and stays clear for rights 1 and 3.
ZoneAccessRights::ZoneAccessRights(unsigned char const* preset) : ZoneAccessRights()
{
    for (unsigned int right = 0; right < AccessRight_MAX; ++right)
        for (unsigned int zone = 0; zone < PresetZones; ++zone)
            if (preset[zone] >> right & 1u)
                (*this)[right].set(zone);
}

ZoneSet const& ZoneAccessRights::NoZones()
{
    return no_zones;
}

// Indexed by object number, so the order has to follow the enum; object_2 is the one without a
// text.
unsigned int const ShowSecureObjectSet::text[ShowSecureObjectSet::Count] = {990, 991, 0};

// Starts from three clear bits and only sets, so the flags must point at three values. The flags
// true, false, true set bits 0 and 2.
ShowSecureObjectSet::ShowSecureObjectSet(bool const* flags) : ShowSecureObjectSet()
{
    for (unsigned int o = 0; o < Count; ++o)
        if (flags[o])
            set(o);
}

// With the fifth flag left out, two states can compare equal and still react differently to the
// same SetFirst action.
bool AccessType::operator==(AccessType const& other) const
{
    return m_first == other.m_first && m_second == other.m_second && m_third == other.m_third &&
           m_fourth == other.m_fourth;
}

// The bits are tested one after another, so with opposing bits the later step wins. With the fifth
// flag set, flags 3 sets the first flag and then clears it. Flags 12 clears the third flag and
// then sets it again only if the fourth is set. The second, fourth and fifth flags never change
// here.
void AccessType::ApplyAction(AccessAction const& action)
{
    if (action.flags & AccessAction::SetFirst && m_fifth)
        m_first = true;
    if (action.flags & AccessAction::ClearFirst && m_fifth)
        m_first = false;
    // Clearing needs no permission from the fourth flag, unlike setting.
    if (action.flags & AccessAction::ClearThird)
        m_third = false;
    if (action.flags & AccessAction::SetThird && m_fourth)
        m_third = true;
}

// Only this state's own fourth and fifth flags decide what is taken; those of the other state are
// not looked at. With the fourth set and the fifth clear, the third flag is copied and the first
// is kept.
void AccessType::ApplyType(AccessType const& other)
{
    if (m_fifth)
        m_first = other.m_first;
    if (m_fourth)
        m_third = other.m_third;
}

// Throws before it touches the text, so the text keeps what it held; the three operators after it
// do the same.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>&, AccessType const&)
{
    NoTextForm(L"AccessType");
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>&, AccessType&)
{
    NoTextForm(L"AccessType");
}

qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>&, AccessAction const&)
{
    NoTextForm(L"AccessAction");
}

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>&, AccessAction&)
{
    NoTextForm(L"AccessAction");
}

// The base container is the sole entry, so the zone sets are the whole stored content. Its code
// 329 has to agree with the container's registration below.
xtti::member_map const ZoneAccessRights::member_list = XTTI_MEMBERS(
    ZoneAccessRights, XTTI_BASE(ZoneSetVector, 329, 326, L"qor::static_vector<ZoneSet XCOMMA AccessRight_MAX>"));
xtti::member_map const ShowSecureObjectSet::member_list =
    XTTI_MEMBERS(ShowSecureObjectSet, XTTI_BASE(qor::bitvec, 26, 84, L"qor::bitvec"));
xtti::member_map const AccessType::member_list = XTTI_MEMBERS(AccessType);
xtti::member_map const AccessAction::member_list = XTTI_MEMBERS(AccessAction, XTTI_MEMBER(flags, 22, 327));

} // namespace Lumadex

namespace {

using Lumadex::ZoneSetVector;

// The four sets travel as a counted container of zone sets. A stored value
// of more than four keeps the first four in binary; in text it fails at the
// element's end, its sets unread.
void qor_static_vectorTZoneSet_AccessRight_MAXT_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    auto const& sets = *static_cast<ZoneSetVector const*>(p);
    xtti::type_reg const& zones = Lumadex::ZoneSetReg();
    xtti::container_detail::save_counted(s, sets.size(), [&] {
        for (Lumadex::ZoneSet const& set : sets)
            zones.save(s, &set, zones);
    });
}

void qor_static_vectorTZoneSet_AccessRight_MAXT_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    auto& sets = *static_cast<ZoneSetVector*>(p);
    xtti::type_reg const& zones = Lumadex::ZoneSetReg();
    // Each stored set takes at least its four-byte count.
    xtti::container_detail::load_counted<Lumadex::ZoneSet>(s, sets, 4, [&](unsigned int count) {
        // From here on the loops go by size(), which can be less than the stored count.
        sets.init(count);
        for (Lumadex::ZoneSet& set : sets)
            if (s.igood())
                zones.load(s, &set, zones);
        // Sets beyond the capacity are still read, into a throwaway, so that the stream ends up
        // behind the whole container. With a count of 6, four sets are kept and the reads for i =
        // 4 and 5 are dropped.
        Lumadex::ZoneSet dropped;
        for (unsigned int i = sets.size(); i < count && s.igood(); ++i)
            zones.load(s, &dropped, zones);
    });
}

void qor_static_vectorTZoneSet_AccessRight_MAXT_save_text(qor::file_ostream& s, void const* p,
                                                          xtti::type_reg const& reg)
{
    auto const& sets = *static_cast<ZoneSetVector const*>(p);
    xtti::type_reg const& zones = Lumadex::ZoneSetReg();
    xtti::container_detail::save_text_counted(s, reg, sets.size(), [&] {
        for (Lumadex::ZoneSet const& set : sets)
            zones.save_text(s, &set, zones);
    });
}

void qor_static_vectorTZoneSet_AccessRight_MAXT_load_text(qor::file_istream& s, void* p, xtti::type_reg const& reg)
{
    auto& sets = *static_cast<ZoneSetVector*>(p);
    xtti::type_reg const& zones = Lumadex::ZoneSetReg();
    xtti::container_detail::load_text_counted<Lumadex::ZoneSet>(s, sets, reg, [&](unsigned int count) {
        if (count > sets.capacity())
            return;
        sets.init(count);
        for (Lumadex::ZoneSet& set : sets)
            if (s.igood())
                zones.load_text(s, &set, zones);
    });
}

void* qor_static_vectorTZoneSet_AccessRight_MAXT_get_void(unsigned int index, void*& cursor, unsigned int& at,
                                                          void const* container, xtti::type_reg const& reg)
{
    return xtti::container_get_void<ZoneSetVector>(index, cursor, at, container, reg);
}

XTTI_DEFINE_lifecycle(qor_static_vectorTZoneSet_AccessRight_MAXT, ZoneSetVector)

} // namespace

// Codes and names are shared by every stored show.
xtti::type_reg qor_static_vectorTZoneSet_AccessRight_MAXT_type_reg(
    329, "qor::static_vector<ZoneSet XCOMMA AccessRight_MAX>", sizeof(ZoneSetVector), nullptr, nullptr,
    [] {
        // The spec is filled inside a lambda that is called at once, so the glue is complete
        // before the type_reg constructor receives it.
        xtti::reg_spec s;
        XTTI_SET_lifecycle(qor_static_vectorTZoneSet_AccessRight_MAXT, ZoneSetVector);
        s.glue.save = &qor_static_vectorTZoneSet_AccessRight_MAXT_save;
        s.glue.load = &qor_static_vectorTZoneSet_AccessRight_MAXT_load;
        s.glue.save_text = &qor_static_vectorTZoneSet_AccessRight_MAXT_save_text;
        s.glue.load_text = &qor_static_vectorTZoneSet_AccessRight_MAXT_load_text;
        s.glue.get_void = &qor_static_vectorTZoneSet_AccessRight_MAXT_get_void;
        s.glue.compare = &xtti::container_compare;
        s.glue.to_text = &xtti::container_to_text;
        s.glue.from_text = &xtti::container_from_text;
        return s;
    }(),
    Lumadex::ZoneSet::TypeCode);
// Ties the C++ type to the same code under which the container is registered above; the two must
// stay equal.
XTTI_TYPE_CODE(Lumadex::ZoneSetVector, 329)
XTTI_CLASS(ZoneAccessRights, Lumadex::ZoneAccessRights, 330, "ZoneAccessRights",
           Lumadex::ZoneAccessRights::member_list);
XTTI_CLASS(ShowSecureObjectSet, Lumadex::ShowSecureObjectSet, 170, "ShowSecureObjectSet",
           Lumadex::ShowSecureObjectSet::member_list);
XTTI_CLASS(AccessType, Lumadex::AccessType, 332, "AccessType", Lumadex::AccessType::member_list, lifecycle,
           class_compare, text);
XTTI_CLASS(AccessAction, Lumadex::AccessAction, 331, "AccessAction", Lumadex::AccessAction::member_list, lifecycle,
           class_compare, text);
