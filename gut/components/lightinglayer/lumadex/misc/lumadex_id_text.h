#pragma once

// The display texts of identifiers, and their readers: an object id as its
// number, a named object by the name of the object it refers to in the
// current show (a text of the language table where there is none), and
// network addresses in dotted form.

#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/qorlib/text.h"

#include <cwctype>

namespace Lumadex {

// The texts of the language table that stand in for a missing object.
inline constexpr unsigned int text_no_id = 23;
inline constexpr unsigned int text_no_item = 116;
inline constexpr unsigned int text_missing_item = 143;
inline constexpr unsigned int text_missing_library_object = 1537;

// The number; text 23 for no object.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, ObjectId const& id);
// The item's name as the calling thread sees it (its own edit included);
// text 116 for an id with a half of none, text 143 for no such item.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, ShowItemId const& id);
qor::text_base<char>& operator<<(qor::text_base<char>& t, ShowItemId const& id);
// The object's name: "-" for no object, text 1537 for one that is not there.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, CompoundTypeId const& id);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, UserKindId const& id);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, UnitId const& id);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, FuncId const& id);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, GroupId const& id);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, PaletteId const& id);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, CrossfadePathId const& id);
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, EffectCurveId const& id);
// "All" for the type of every fixture, 1022.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, TypeId const& id);
// The type's name and the user number, with a "." after a single number of
// a compound fixture's part; text 143 for no such fixture.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, FixId const& id);
// Each kind's name and a blank, in id order.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, UserKindIdSet const& kinds);
// Dotted decimal, the most significant byte first.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, HostIP const& ip);
// The address, ":" and the port.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, NetAddress const& address);

// A decimal number, or the first character of text 23 for no object. False,
// the id none, for text without digits and for a number beyond 32 bits;
// leading white space and the digits are consumed.
bool Read(qor::text_base<wchar_t>& t, ObjectId& id);
// A dotted address, ":" and a port; false, the address unchanged, for a
// port beyond 16 bits.
bool Read(qor::text_base<wchar_t>& t, NetAddress& address);

qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, ObjectId& id);
// Reads nothing: the id becomes none.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, ShowItemId& id);
// A name up to the next tab or line feed, matched regardless of case; none
// for a name no object bears. The name is consumed, the tab left.
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, CompoundTypeId& id);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, UserKindId& id);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, TypeId& id);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, UnitId& id);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, FuncId& id);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, GroupId& id);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, PaletteId& id);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, CrossfadePathId& id);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, EffectCurveId& id);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, HostIP& ip);
qor::text_base<wchar_t>& operator>>(qor::text_base<wchar_t>& t, NetAddress& address);

// The name a reader takes: from the read position past white space, up to a
// tab or a line feed; spaces and carriage returns belong to it.
qor::gstring NameAt(qor::text_base<wchar_t>& t);

// Whether the two are the same length and the same characters regardless of case.
inline bool EqualIgnoringCase(qor::gstring const& a, qor::gstring const& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

// The object of the array, of class T, whose name is `name` regardless of
// case, first in the array's order; none for no such object.
template <class T>
unsigned int FindByName(Comm::ArrayRef const& array, qor::gstring const& name)
{
    return FirstIdWhere<T>(array, [&name](T const& object) { return EqualIgnoringCase(object.GetName(), name); });
}

// The id of the object of class T named at the read position, which the
// name is consumed from.
template <class T>
unsigned int ReadName(qor::text_base<wchar_t>& t, Comm::ArrayRef const& array)
{
    qor::gstring const name = NameAt(t);
    if (name.empty())
        return Comm::invalid_object_id;
    t.extract(static_cast<unsigned int>(name.size()));
    return FindByName<T>(array, name);
}

// Appends the name of the object of class T with that id: "-" for none,
// text 1537 when the array holds no such object.
template <class T>
qor::text_base<wchar_t>& AppendName(qor::text_base<wchar_t>& t, Comm::ArrayRef const& array, unsigned int id)
{
    if (id == Comm::invalid_object_id)
        return t.append(L"-");
    Comm::ConstObjectRef<T> const object(array ? array->GetObject(id, throw_off) : Comm::ObjectRef<Comm::Object>());
    if (!object)
        return t.append(LanguageText(text_missing_library_object));
    return t.append(object->GetName().c_str());
}

// The display text and the reader of a named id whose objects live in a layer
// above this one (library/: compound types, user kinds, units, functions,
// types, fixtures; programming/: groups, palettes; resources/: crossfade
// paths, effect curves): a hook of this layer that
// the layer holding the objects fills when the library loads, as os fills the
// foundation's hooks (system/qorlib/hooks.h). `read` gives the id of the name
// at the read position and consumes the name. Unfilled, an id shows as one
// whose array is missing ("-" for none, text 1537, text 143 for a fixture),
// and a name reads as none.
template <class Id>
struct NamedIdText {
    static qor::text_base<wchar_t>& (*write)(qor::text_base<wchar_t>& t, Id const& id);
    static unsigned int (*read)(qor::text_base<wchar_t>& t);
};

extern template struct NamedIdText<CompoundTypeId>;
extern template struct NamedIdText<UserKindId>;
extern template struct NamedIdText<UnitId>;
extern template struct NamedIdText<FuncId>;
extern template struct NamedIdText<GroupId>;
extern template struct NamedIdText<PaletteId>;
extern template struct NamedIdText<TypeId>;
extern template struct NamedIdText<FixId>;
extern template struct NamedIdText<CrossfadePathId>;
extern template struct NamedIdText<EffectCurveId>;

} // namespace Lumadex
