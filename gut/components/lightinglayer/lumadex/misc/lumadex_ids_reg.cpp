// The registrations of the identifier types, their collections and aliases,
// made when the library loads, and the function status table.

#include "lightinglayer/lumadex/misc/lumadex_func_status.h"
#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/text.h"
#include "system/xtti/containers.h"
#include "system/xtti/glue.h"

#include <cwchar>

namespace {

using namespace Lumadex;

// Sign of the unsigned three-way compare, so that the registry orders ids as
// operator< does, with the invalid id last.
std::int32_t CompareIds(std::uint32_t a, std::uint32_t b)
{
    // A subtraction would misorder ids: with a = 1 and b = 0xFFFFFFFF, a - b wraps to 2, a
    // positive sign that would put the invalid id before id 1. The two comparisons give -1 here,
    // and 0 only for equal values.
    return a < b ? -1 : b < a ? 1 : 0;
}

// Takes the ObjectId base, so one function serves the glue of every id space. The space number is
// not passed on, and the text can therefore depend only on the value.
void IdToText(qor::text_base<wchar_t>& t, ObjectId const& id)
{
    t << id;
}

// Reads into the caller's object through its ObjectId base. An ArrayObjectId adds no data of its
// own, so setting the base's id sets the whole value.
void IdFromText(qor::text_base<wchar_t>& t, ObjectId& id)
{
    Read(t, id);
}

} // namespace

// Groups of glue of the registration table, as the registry's ops.
#define XTTI_DEFINE_no_flags(prefix, T)
// Expands to nothing, so that a row with flag 0 can still put an op name in the argument slot
// where a row with flag 1 puts single_field.
#define XTTI_SET_no_flags(prefix, T)
// The flags column of the id table is pasted onto this name, so every value used there needs a
// macro here; 0 and 1 are the ones defined.
#define LUMADEX_FLAGS_0 no_flags
#define LUMADEX_FLAGS_1 single_field
#define XTTI_DEFINE_group_class(prefix, T) XTTI_DEFINE_lifecycle(prefix, T)
// The DEFINE half of an op emits functions for the type and the SET half enters ops in its
// registration. Compare and text appear only in this half because their class_ forms get no
// function of the type's own here.
#define XTTI_SET_group_class(prefix, T)                                                                                \
    XTTI_SET_lifecycle(prefix, T) XTTI_SET_class_compare(prefix, T) XTTI_SET_class_text(prefix, T)
// These show and read the name of the object they refer to.
#define XTTI_DEFINE_group_class_text(prefix, T)                                                                        \
    XTTI_DEFINE_lifecycle(prefix, T) void prefix##_to_text(qor::text_base<wchar_t>& t, void const* p,                  \
                                                           xtti::type_reg const&)                                      \
    {                                                                                                                  \
        t << *static_cast<T const*>(p);                                                                                \
    }                                                                                                                  \
    void prefix##_from_text(qor::text_base<wchar_t>& t, void* p, xtti::type_reg const&)                                \
    {                                                                                                                  \
        t >> *static_cast<T*>(p);                                                                                      \
    }
// Uses the user_ text ops in place of class_text, and they rely on the prefix_to_text and
// prefix_from_text functions that the DEFINE half above emits. The two halves have to change
// together.
#define XTTI_SET_group_class_text(prefix, T)                                                                           \
    XTTI_SET_lifecycle(prefix, T) XTTI_SET_class_compare(prefix, T) XTTI_SET_user_to_text(prefix, T)                   \
        XTTI_SET_user_from_text(prefix, T)
// Adds no op at all: an id of this group is registered with its code, name, member list and flag,
// and gets no lifecycle, compare or text entry from the group.
#define XTTI_DEFINE_group_stored(prefix, T)
#define XTTI_SET_group_stored(prefix, T)
// Like group_stored, but with the heap op as the one addition.
#define XTTI_DEFINE_group_stored_heap(prefix, T) XTTI_DEFINE_heap(prefix, T)
#define XTTI_SET_group_stored_heap(prefix, T) XTTI_SET_heap(prefix, T)
// Operands of ## are pasted as written, without being expanded first. The two wrappers below take
// the table's column as an ordinary parameter, so it is expanded before it arrives here.
#define LUMADEX_CAT_(a, b) a##b
// For a row with flags 1 this gives LUMADEX_CAT_(LUMADEX_FLAGS_, 1), then LUMADEX_FLAGS_1, then
// single_field. LUMADEX_GROUP_ works the same way, except that its result, such as group_class, is
// itself the op name.
#define LUMADEX_FLAGS_(flags) LUMADEX_CAT_(LUMADEX_FLAGS_, flags)
#define LUMADEX_GROUP_(group) LUMADEX_CAT_(group_, group)

// ObjectId and the plain records: their members as they stand.
xtti::member_map const Lumadex::ObjectId::member_list = XTTI_MEMBERS(Lumadex::ObjectId, XTTI_MEMBER(id, 66, 39));
// Code 95 is repeated in GetTypeCode_private and in each XTTI_BASE entry below that names
// ObjectId, so it has to stay the same in all of them.
XTTI_CLASS(ObjectId, Lumadex::ObjectId, 95, "ObjectId", Lumadex::ObjectId::member_list, lifecycle, class_compare,
           class_text);

// ShowItemId: its stored and text-archive forms.
std::int32_t ShowItemId_compare(void const* a, void const* b, xtti::type_reg const&)
{
    // Comparing the packed values orders by array first because the array is the high half: array
    // 2, object 5 is 0x00020005 and sorts before array 3, object 1, which is 0x00030001. A missing
    // object, half 0xFFFF, comes last within its array.
    return CompareIds(static_cast<ShowItemId const*>(a)->Value(), static_cast<ShowItemId const*>(b)->Value());
}
// The ShowItemId_ functions are tied to the registration below by name: its prefix ShowItemId and
// an op such as user_save stand for ShowItemId_save. Renaming one means renaming the prefix and
// the whole family.
void ShowItemId_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    Lumadex::save(s, *static_cast<ShowItemId const*>(p));
}
// The object already exists when this runs; its value is replaced in place.
void ShowItemId_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    Lumadex::load(s, *static_cast<ShowItemId*>(p));
}
// Archive text, which carries translated archive ids. It is a separate op from ShowItemId_to_text,
// which writes to a text buffer and has no file stream from which to reach an id mapper.
void ShowItemId_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const&)
{
    Lumadex::save_text(s, *static_cast<ShowItemId const*>(p));
}
void ShowItemId_load_text(qor::file_istream& s, void* p, xtti::type_reg const&)
{
    Lumadex::load_text(s, *static_cast<ShowItemId*>(p));
}
// Goes through the stream operator for ShowItemId, not through the one for ObjectId, since a
// ShowItemId is no ObjectId and holds an array as well.
void ShowItemId_to_text(qor::text_base<wchar_t>& t, void const* p, xtti::type_reg const&)
{
    t << *static_cast<ShowItemId const*>(p);
}
void ShowItemId_from_text(qor::text_base<wchar_t>& t, void* p, xtti::type_reg const&)
{
    t >> *static_cast<ShowItemId*>(p);
}
// Registered as a value, without a member list: the packed number is private and its two halves
// have no fields of their own. The registry therefore depends on the user_ ops for comparing,
// storing and showing it.
XTTI_VALUE(ShowItemId, Lumadex::ShowItemId, 100, "ShowItemId", lifecycle, user_compare, user_save, user_load,
           user_save_text, user_load_text, user_to_text, user_from_text);

// One family of glue for every ArrayObjectId<N>, named after its space.
#define LUMADEX_ARRAY_ID_GLUE_(space, T)                                                                               \
    std::int32_t ArrayObjectIdT##space##T_compare(void const* a, void const* b, xtti::type_reg const&)                 \
    {                                                                                                                  \
        return CompareIds(static_cast<T const*>(a)->id, static_cast<T const*>(b)->id);                                 \
    }                                                                                                                  \
    void ArrayObjectIdT##space##T_save(qor::ostream& s, void const* p, xtti::type_reg const&)                          \
    {                                                                                                                  \
        Lumadex::save(s, *static_cast<T const*>(p));                                                                   \
    }                                                                                                                  \
    void ArrayObjectIdT##space##T_load(qor::istream& s, void* p, xtti::type_reg const&)                                \
    {                                                                                                                  \
        Lumadex::load(s, *static_cast<T*>(p));                                                                         \
    }                                                                                                                  \
    void ArrayObjectIdT##space##T_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const&)                \
    {                                                                                                                  \
        Lumadex::save_text(s, Lumadex::space, *static_cast<T const*>(p));                                              \
    }                                                                                                                  \
    void ArrayObjectIdT##space##T_load_text(qor::file_istream& s, void* p, xtti::type_reg const&)                      \
    {                                                                                                                  \
        Lumadex::load_text(s, Lumadex::space, *static_cast<T*>(p));                                                    \
    }                                                                                                                  \
    void ArrayObjectIdT##space##T_to_text(qor::text_base<wchar_t>& t, void const* p, xtti::type_reg const&)            \
    {                                                                                                                  \
        IdToText(t, *static_cast<T const*>(p));                                                                        \
    }                                                                                                                  \
    void ArrayObjectIdT##space##T_from_text(qor::text_base<wchar_t>& t, void* p, xtti::type_reg const&)                \
    {                                                                                                                  \
        IdFromText(t, *static_cast<T*>(p));                                                                            \
    }

// Shared by both ways of registering an ArrayObjectId<N>, with and without a member list. Each
// user_ entry needs a function of the same prefix from LUMADEX_ARRAY_ID_GLUE_, so an op added here
// needs its function added there.
#define LUMADEX_ARRAY_ID_OPS_                                                                                          \
    lifecycle, user_compare, user_save, user_load, user_save_text, user_load_text, user_to_text, user_from_text

// The spaces whose ArrayObjectId<N> has no member list come first.
#define LUMADEX_ARRAY_ID_PLAIN_(space, array, array_code, array_name, ...)                                             \
    LUMADEX_ARRAY_ID_GLUE_(space, Lumadex::ArrayObjectId<Lumadex::space>)                                              \
    LUMADEX_ARRAY_ID_PLAIN_REG_##space(space, array_code, array_name)
// The prefix must be spelled exactly as in the glue macro. The space is pasted by its enumerator
// name, not its number, so the cuelist space gives ArrayObjectIdTCUELIST_ID_SPACET and its
// functions ArrayObjectIdTCUELIST_ID_SPACET_save and so on.
#define LUMADEX_ARRAY_ID_VALUE_(space, array_code, array_name)                                                         \
    XTTI_VALUE(ArrayObjectIdT##space##T, Lumadex::ArrayObjectId<Lumadex::space>, array_code, array_name,               \
               LUMADEX_ARRAY_ID_OPS_)
// Drops its arguments, so a space routed here gets its glue functions now but no registration.
// That follows at the end of the file through LUMADEX_ARRAY_ID_WITH_BASE_, which reuses this glue
// and does not emit it again.
#define LUMADEX_ARRAY_ID_LATER_(space, array_code, array_name)
// One line for each id space chooses between registering at once and later. A space added to
// LUMADEX_ID_SPACES without a line here leaves an unknown macro name behind and does not compile.
#define LUMADEX_ARRAY_ID_PLAIN_REG_CUELIST_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
// Cue, scene, conversion curve and crossfade path are the four that wait. Each needs a matching
// LUMADEX_ARRAY_ID_WITH_BASE_ line at the end; without it the code would still compile, but the
// type would stay unregistered.
#define LUMADEX_ARRAY_ID_PLAIN_REG_CUE_ID_SPACE LUMADEX_ARRAY_ID_LATER_
#define LUMADEX_ARRAY_ID_PLAIN_REG_PALETTE_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_SCENE_ID_SPACE LUMADEX_ARRAY_ID_LATER_
#define LUMADEX_ARRAY_ID_PLAIN_REG_GROUP_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_VIEWITEM_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_PAGE_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_SHOWUSER_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_ZONE_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_FUNCTION_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_TYPE_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_FIXTURE_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_UNIT_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_PARAM_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_CURVE_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_CONVCURVE_ID_SPACE LUMADEX_ARRAY_ID_LATER_
#define LUMADEX_ARRAY_ID_PLAIN_REG_CROSSFADEPATH_ID_SPACE LUMADEX_ARRAY_ID_LATER_
#define LUMADEX_ARRAY_ID_PLAIN_REG_EFFECTCURVE_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_SHOWSECURITYGROUP_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_LOGICALNODE_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_MASTERDESCRIPTOR_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_EFFECT_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_MACROSTEP_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_MACRO_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_USERKIND_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_LINK_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_FILE_CONTENT_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_FILE_ENTRY_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_PREVIEW_PACKAGE_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_REPORT_QUERY_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_PLOT_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_COMPOUND_TYPE_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
#define LUMADEX_ARRAY_ID_PLAIN_REG_BATCH_ID_SPACE LUMADEX_ARRAY_ID_VALUE_
// For each space this emits the seven glue functions and then, unless the space is a later one,
// the registration that refers to them. The functions have to come first, as they must be declared
// before their names are used.
LUMADEX_ID_SPACES(LUMADEX_ARRAY_ID_PLAIN_)

void LogicalNodeId_UserId_get(void const* object, DataTreeIterator& it, RowBuffer& row)
{
    // The column table holds plain function pointers that take an untyped object, so this restores
    // the type and calls the member. The pointer must be to a LogicalNodeId; the cast checks
    // nothing.
    static_cast<Lumadex::LogicalNodeId const*>(object)->get_UserId(it, row);
}

namespace {

// The computed columns of a named id: none but a logical node's user id.
template <class Id>
constexpr xtti::calculated_member const* named_id_columns = nullptr;

// Label 361 is the one registered as "UserId" near the end of the file, and the two numbers must
// agree. Only a pointer to this table is handed on, with no length, so the row of zero and nulls
// marks the end and has to stay last.
xtti::calculated_member const logical_node_id_columns[] = {
    {361, &LogicalNodeId_UserId_get, nullptr},
    {0, nullptr, nullptr},
};
// Must stand before the named ids are registered below: specializing a template after its general
// form has been used for the same type is ill-formed. Every other named id takes the general form,
// a null pointer, and so has no computed column.
template <>
constexpr xtti::calculated_member const* named_id_columns<Lumadex::LogicalNodeId> = logical_node_id_columns;

} // namespace

// The named ids: one base entry, their space's ArrayObjectId<N>.
#define LUMADEX_NAMED_ID_REG_(space, array, array_code, array_name, name, code, default_value, flags, label, group)    \
    xtti::member_map const Lumadex::name::member_list =                                                                \
        XTTI_MEMBERS_EX(Lumadex::name, named_id_columns<Lumadex::name>, nullptr,                                       \
                        XTTI_BASE(Lumadex::ArrayObjectId<Lumadex::space>, array_code, label, L"" array_name));         \
    XTTI_CLASS(name, Lumadex::name, code, #name, Lumadex::name::member_list, LUMADEX_FLAGS_(flags),                    \
               LUMADEX_GROUP_(group));
// Each row defines the member list before the registration that uses it, and objects of one unit
// are initialized in the order of their definitions. The code comes from the same column as the
// class's GetTypeCode_private, so those two cannot drift apart. The L"" before array_name makes
// the joined literal a wide one.
LUMADEX_ID_SPACES(LUMADEX_NAMED_ID_REG_)

// TargetId: its stored form translates; its text form has the registry's
// element shape around the translated value.
xtti::member_map const Lumadex::TargetId::member_list = XTTI_MEMBERS(
    Lumadex::TargetId, XTTI_MEMBER(arrayId, 64, 2806), XTTI_BASE(Lumadex::ObjectId, 95, 2805, L"ObjectId"));
// Forwards to the member function because the array is part of the object: unlike an
// ArrayObjectId<N>, a TargetId has no space number fixed by its type that the glue could pass.
void TargetId_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<TargetId const*>(p)->save(s);
}
void TargetId_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    static_cast<TargetId*>(p)->load(s);
}
// Writes a translated copy and leaves the caller's target untouched. If object 12 of array 5 has
// archive id 900, the copy holds array 5 and id 900, and the registry writes these members in its
// usual shape.
void TargetId_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& r)
{
    TargetId const& target = *static_cast<TargetId const*>(p);
    TargetId stored(target.arrayId, TextArchiveId(s, target.arrayId, target.id));
    xtti::save_class_text(s, &stored, r);
}
// The reverse of TargetId_save_text, but done in place: between the two steps target.id holds an
// archive id, not an object id.
void TargetId_load_text(qor::file_istream& s, void* p, xtti::type_reg const& r)
{
    TargetId& target = *static_cast<TargetId*>(p);
    xtti::load_class_text(s, &target, r);
    // Has to follow the load of the whole element, since arrayId selects the mapping and is itself
    // read from the archive. After a failed read the id becomes invalid, so that a leftover
    // archive id is not taken for an object id; arrayId is not reset.
    target.id = s.igood() ? TextObjectId(s, target.arrayId, target.id) : Comm::invalid_object_id;
}
// Compare and display text use the registry's class ops. Only the four archive ops are the type's
// own, because only they translate the id.
XTTI_CLASS(TargetId, Lumadex::TargetId, 1345, "TargetId", Lumadex::TargetId::member_list, lifecycle, class_compare,
           class_text, user_save, user_load, user_save_text, user_load_text);

// The dirId member has type code 66, the same as ObjectId::id, as both are Comm::ObjectId fields.
// Array and object id come in through the TargetId base entry, whose code 1345 must match the
// registration above.
xtti::member_map const Lumadex::TargetDirId::member_list = XTTI_MEMBERS(
    Lumadex::TargetDirId, XTTI_MEMBER(dirId, 66, 2822), XTTI_BASE(Lumadex::TargetId, 1345, 2821, L"TargetId"));
XTTI_CLASS(TargetDirId, Lumadex::TargetDirId, 1368, "TargetDirId", Lumadex::TargetDirId::member_list, lifecycle,
           class_compare, class_text);

xtti::member_map const Lumadex::DirectoryId::member_list =
    XTTI_MEMBERS(Lumadex::DirectoryId, XTTI_BASE(Lumadex::ShowItemId, 100, 75, L"ShowItemId"));
// No ops are listed: the class adds no data to ShowItemId, and its only entry is that base, under
// code 100.
XTTI_CLASS(DirectoryId, Lumadex::DirectoryId, 160, "DirectoryId", Lumadex::DirectoryId::member_list);

xtti::member_map const Lumadex::FgtId::member_list =
    XTTI_MEMBERS(Lumadex::FgtId, XTTI_BASE(Lumadex::ObjectId, 95, 68, L"ObjectId"));
// The array of an FgtId is known only from its value, so saving is left to the member function.
// The value 5 is fixture 5, 0x04000005 is group 5 and 0x04001005 is type 5, three ids of different
// arrays with the same low bits.
void FgtId_save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    static_cast<FgtId const*>(p)->save(s);
}
void FgtId_load(qor::istream& s, void* p, xtti::type_reg const&)
{
    static_cast<FgtId*>(p)->load(s);
}
XTTI_CLASS(FgtId, Lumadex::FgtId, 148, "FgtId", Lumadex::FgtId::member_list, single_field, lifecycle, class_compare,
           class_text, user_save, user_load);

xtti::member_map const Lumadex::DeskUserId::member_list =
    XTTI_MEMBERS(Lumadex::DeskUserId, XTTI_BASE(Lumadex::ObjectId, 95, 70, L"ObjectId"));
// Based directly on ObjectId, without an ArrayObjectId<N> between, as no single id space belongs
// to it. The save and load templates for array ids therefore do not match this type.
XTTI_CLASS(DeskUserId, Lumadex::DeskUserId, 151, "DeskUserId", Lumadex::DeskUserId::member_list);

// The number has type code 22, used here for plain unsigned fields, and not the 66 of an object
// id, because an index into a function has nothing to translate. ParamRangeId below follows the
// same rule.
xtti::member_map const Lumadex::FeatureId::member_list = XTTI_MEMBERS(Lumadex::FeatureId, XTTI_MEMBER(id, 22, 77));
XTTI_CLASS(FeatureId, Lumadex::FeatureId, 163, "FeatureId", Lumadex::FeatureId::member_list);
xtti::member_map const Lumadex::ParamRangeId::member_list =
    XTTI_MEMBERS(Lumadex::ParamRangeId, XTTI_MEMBER(id, 22, 78));
XTTI_CLASS(ParamRangeId, Lumadex::ParamRangeId, 164, "ParamRangeId", Lumadex::ParamRangeId::member_list);

xtti::member_map const Lumadex::HostIP::member_list = XTTI_MEMBERS(Lumadex::HostIP, XTTI_MEMBER(ip, 22, 82));
// Uses the text and text_stream ops where the ids use class_text, since the address is written in
// dotted form and not as an element around its one number.
XTTI_CLASS(HostIP, Lumadex::HostIP, 165, "HostIP", Lumadex::HostIP::member_list, single_field, lifecycle, class_compare,
           text, text_stream);
xtti::member_map const Lumadex::NetAddress::member_list =
    XTTI_MEMBERS(Lumadex::NetAddress, XTTI_MEMBER(ipAddress, 165, 80), XTTI_MEMBER(portNum, 166, 81));
// The member codes refer to other types: 165 is HostIP, registered just above, and 166 goes with
// the 16-bit port.
XTTI_CLASS(NetAddress, Lumadex::NetAddress, 167, "NetAddress", Lumadex::NetAddress::member_list, single_field,
           lifecycle, class_compare, text);
xtti::member_map const Lumadex::AddressOrigin::member_list =
    XTTI_MEMBERS(Lumadex::AddressOrigin, XTTI_MEMBER(m_origin, 22, 2419));
XTTI_CLASS(AddressOrigin, Lumadex::AddressOrigin, 1139, "AddressOrigin", Lumadex::AddressOrigin::member_list);

// The names are given by position and follow the enumerators from 0: Additive is 0, Subtractive 1
// and Disabled 2. A new mode needs its name at the place that matches its value.
XTTI_ENUM(MaskingMode, Lumadex::MaskingMode, 1453, "MaskingMode", 0, 0, 0, L"Additive", L"Subtractive", L"Disabled");

// The collections, vectors with bare elements, sets and the list with
// type-coded ones.
#define LUMADEX_VECTOR_REG_(prefix, T, code, name, element) XTTI_VECTOR(prefix, T, code, name, element)
// Every row becomes one registration, so a new vector type needs a row in LUMADEX_ID_VECTORS and
// no change here. The sets below work alike, but through XTTI_STD_CONTAINER.
LUMADEX_ID_VECTORS(LUMADEX_VECTOR_REG_)
#define LUMADEX_SET_REG_(prefix, T, code, name, element) XTTI_STD_CONTAINER(prefix, T, code, name, element)
LUMADEX_ID_SETS(LUMADEX_SET_REG_)

namespace xtti {

// The list of show item ids is written as sets are, each element as the
// registry writes an object; but a show item id's text form is two numbers,
// not one element naming its type, so its text is read back as the id's own.
template <class C>
struct show_item_id_list : object_container<C> {
    // Hides the load_text of object_container and leaves the rest of that base as inherited. The
    // functions are static, so the replacement takes effect only where show_item_id_list itself is
    // named, as in the list registration below.
    static void load_text(qor::file_istream& s, void* p, type_reg const& reg)
    {
        // The helper drives the loop and calls the lambda to read an element. The element type is
        // spelled out because it cannot be deduced from the arguments.
        container_detail::load_text_each<typename C::value_type>(s, *static_cast<C*>(p), reg, [&s](C& c) {
            // Declared inside the lambda, so each element starts as the none value 0xFFFFFFFF and
            // nothing carries over from the one before.
            Lumadex::ShowItemId id;
            Lumadex::load_text(s, id);
            // Appending keeps the order of the archive and any duplicates, which a set would not.
            c.push_back(id);
        });
    }
};

} // namespace xtti

// The last argument is the template that supplies the container ops; naming show_item_id_list here
// is what brings the replaced load_text into use.
#define LUMADEX_LIST_REG_(prefix, T, code, name, element)                                                              \
    XTTI_CONTAINER_(prefix, T, code, name, element, show_item_id_list)
LUMADEX_ID_LISTS(LUMADEX_LIST_REG_)

xtti::member_map const Lumadex::FgtMask::member_list =
    XTTI_MEMBERS(Lumadex::FgtMask, XTTI_BASE(qor::vector<Lumadex::FgtId>, 786, 1261, L"qor::vector<FgtId>"));
// A class of its own, code 787, whose single base is the vector of FgtId, code 786; the two codes
// keep a mask distinct from a bare vector.
XTTI_CLASS(FgtMask, Lumadex::FgtMask, 787, "FgtMask", Lumadex::FgtMask::member_list, container_api);

// An alias gets only a code that points to its target, with no glue of its own. The alias name is
// pasted into the name of the registering object, so it must be a single identifier and must not
// repeat.
#define LUMADEX_ALIAS_REG_(alias, code, target) xtti::typedef_reg alias##_reg(code, target);
LUMADEX_ID_ALIASES(LUMADEX_ALIAS_REG_)

xtti::data_label_reg Function_label_reg(57, L"Function");
// The label of the computed column in logical_node_id_columns.
xtti::data_label_reg UserId_label_reg(361, L"UserId");

// The four ArrayObjectId<N> that list their ObjectId base, last.
#define LUMADEX_ARRAY_ID_WITH_BASE_(space, array_code, array_name)                                                     \
    xtti::member_map const ArrayObjectIdT##space##T_members =                                                          \
        XTTI_MEMBERS(Lumadex::ArrayObjectId<Lumadex::space>, XTTI_BASE(Lumadex::ObjectId, 95, 0, L"ObjectId"));        \
    XTTI_CLASS(ArrayObjectIdT##space##T, Lumadex::ArrayObjectId<Lumadex::space>, array_code, array_name,               \
               ArrayObjectIdT##space##T_members, LUMADEX_ARRAY_ID_OPS_)
// The codes are written out by hand in these four lines, while GetTypeCode_private takes them from
// the id table through ArrayIdCode. Both must agree, and the named ids' base entries use the
// table's value as well. Compare, storage and text come from the glue emitted earlier for these
// spaces.
LUMADEX_ARRAY_ID_WITH_BASE_(CONVCURVE_ID_SPACE, 108, "ArrayObjectId<CONVCURVE_ID_SPACE>")
LUMADEX_ARRAY_ID_WITH_BASE_(CROSSFADEPATH_ID_SPACE, 110, "ArrayObjectId<CROSSFADEPATH_ID_SPACE>")
LUMADEX_ARRAY_ID_WITH_BASE_(CUE_ID_SPACE, 114, "ArrayObjectId<CUE_ID_SPACE>")
LUMADEX_ARRAY_ID_WITH_BASE_(SCENE_ID_SPACE, 119, "ArrayObjectId<SCENE_ID_SPACE>")

// Built after the registrations, read-only from here on.
Lumadex::FuncIdStatusVec const Lumadex::FuncId::statusVec;

// The empty body is enough: a linker takes an object file from a static library only when
// something refers to a symbol in it. A call to this function is such a reference, and it brings
// in the registering objects, which other code need not name.
void Lumadex::ShowItemIdsLinkControl() {}
