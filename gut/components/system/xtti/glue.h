/*
 * Turns a one-line registration into a type's set of registry functions. The macros walk their
 * list of ops twice: first to define functions named after the prefix, which forward to
 * xtti::glue<T> and on to the type's own members and operators, then to put their addresses into a
 * reg_spec from which the type_reg object is built. Member maps are made separately by
 * XTTI_MEMBERS, whose entries keep the C++ type of each member; where the types allow it,
 * compiled_plain adds encoders and decoders with positions worked out during compilation.
 */
#pragma once

// Registration of persistent types in one line each. See the project notes
// (xtti-api) for the forms; in short, at global scope of the registering unit:
//
//   XTTI_CLASS(Cue, Lumadex::Cue, 123, "Cue", Lumadex::Cue::member_list, lifecycle, class_compare);
//   XTTI_VALUE(circ, circ, 32, "circ", lifecycle, compare, text, stream, text_stream);
//   XTTI_ENUM(Month, Month, 39, "Month", 1, 13, 1, L"January", L"February", ...);
//   XTTI_VECTOR(qor_vectorTintT, qor::vector<int>, 491, "qor::vector<int>", 21);
//   xtti::typedef_reg Day_reg(37, 22);
//
// Each names its glue functions after the prefix (Cue_ctor, circ_save, ...),
// defines the registration object <prefix>_type_reg and get_type_code<T>.
// Declare get_type_code<T> next to the type with XTTI_DECLARE(T).

#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/defaults.h"
#include "system/xtti/member_plan.h"
#include "system/xtti/xtti.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace xtti {

// Generic class persistence: tagged or plain binary by member map, and text elements.
inline reg_spec class_spec()
{
    // Only the four storage entries are set here. Construction, comparison and display text must
    // come from the ops listed in the registration, which are applied afterwards and can replace
    // these four as well.
    reg_spec s;
    s.glue.save = &save_class;
    s.glue.load = &load_class;
    s.glue.save_text = &save_class_text;
    s.glue.load_text = &load_class_text;
    return s;
}

// The registry's enumeration glue.
inline reg_spec enum_spec()
{
    reg_spec s;
    // The entries are positional and must follow the field order of glue_table. Several neighbours
    // share a signature, such as enum_pctor and POD_pdtor or POD_ass and POD_pcpyctor, so swapping
    // them would still compile and call the wrong one at run time.
    s.glue = glue_table{&save_enum,    &load_enum,    &save_enum_text, &load_enum_text, &enum_pctor,
                        &POD_pdtor,    &enum_ctor,    &POD_dtor,       &POD_cpyctor,    &POD_ass,
                        &POD_pcpyctor, &compare_enum, &enum_to_text,   &enum_from_text, nullptr};
    return s;
}

// The code of T, or for a class whose objects know their most derived type,
// the object's own.
template <class T>
type_code code_of(T const* p, type_code code)
{
    // The test is made on the type, the null check on the pointer. With T = Shape from the fuzz
    // types, a pointer to a Circle gives the Circle's code 60703 through the virtual call, while a
    // null pointer gives the code registered for Shape, 60702.
    if constexpr (requires { p->GetTypeCode_private(); })
        return p ? p->GetTypeCode_private() : code;
    else
        return code;
}

// Offset of a base sub-object, for base entries of member maps.
template <class Derived, class Base>
std::uint32_t base_offset()
{
    // offsetof cannot name a base, so the offset is measured: a pointer into suitably aligned
    // storage is converted to the base and the distance taken. No Derived is ever constructed
    // there, so Base must not be a virtual base, whose place is looked up through a living object.
    alignas(Derived) static unsigned char storage[sizeof(Derived)];
    Derived* d = reinterpret_cast<Derived*>(storage);
    return static_cast<std::uint32_t>(reinterpret_cast<unsigned char*>(static_cast<Base*>(d)) - storage);
}

// A type whose whole stored form, plain and tagged alike, is one 32-bit word
// of the value declares the word's offset by specialising this with
// `static constexpr std::uint32_t offset`, and registers with the
// stored_word glue entry, which says the same to the registry.
template <class T>
struct stored_word {};

template <class T>
constexpr std::uint32_t word_offset_of()
{
    // The primary template is empty, so the test succeeds only for a type with its own
    // specialisation. That specialisation must be declared before the first member map that names
    // the type as a base, because the answer is settled when the template is first used.
    if constexpr (requires { stored_word<T>::offset; })
        return stored_word<T>::offset;
    else
        return no_word;
}

// A member map entry as the macros write it, keeping for the compiled plain
// form the member's C++ type, offset and flags.
template <class M, std::uint32_t Offset, unsigned Flags>
struct typed_member {
    member entry;
    // The two flags form a ladder: a transient member is neither plain nor archived, a member
    // marked not archived is plain only, and an unflagged one is both. `archived` builds on
    // `plain`, so there is no entry that is archived but not plain.
    static constexpr bool plain = !(Flags & member_transient);
    static constexpr bool archived = plain && !(Flags & member_not_archived);
    // A transient member is given the form `other` without its type being examined; compiled_plain
    // ignores the form of such entries, so a transient member of a complex type does not rule out
    // the compiled form.
    static constexpr value_form form = plain ? scalar_form_of<M>() : value_form::other;
    static constexpr std::uint32_t size = sizeof(M);
    static constexpr std::uint32_t offset = Offset;
    // Marks the entry as an ordinary member. compiled_plain tells members and one-word bases apart
    // by this value alone.
    static constexpr std::uint32_t word = no_word;
};

// A base entry: the compiled plain form takes a base stored as one word
// (stored_word) where the base starts the class, which the plan checks, and
// no other base.
template <class B, unsigned Flags>
struct base_member {
    member entry;
    static constexpr bool plain = !(Flags & member_transient);
    static constexpr bool archived = plain && !(Flags & member_not_archived);
    // With the form fixed to `other`, only a stored_word makes a base acceptable to possible(). A
    // plain base without one rules out the compiled form for the whole class, as Shape does for
    // Circle.
    static constexpr value_form form = value_form::other;
    static constexpr std::uint32_t size = sizeof(B);
    // Fixed at 0 and not taken from the entry, whose own offset is measured at run time; the
    // word's address is thus computed from the start of the class.
    static constexpr std::uint32_t offset = 0;
    static constexpr std::uint32_t word = word_offset_of<B>();
};

// The plain form of entries E... compiled into straight-line code: every
// plain entry a built-in scalar, an enumeration or a base stored as one
// word, its bytes at a place known when compiling.
template <class... E>
struct compiled_plain {
    // These arrays run in parallel, one element per entry in the order the map lists them, skipped
    // entries included. The `types`, `heads` and `cells` passed in at run time are indexed the
    // same way, so a caller must keep a slot for every entry.
    static constexpr std::size_t count = sizeof...(E);
    static constexpr value_form forms[count] = {E::form...};
    static constexpr std::uint32_t sizes[count] = {E::size...};
    static constexpr bool plain[count] = {E::plain...};
    static constexpr bool archived[count] = {E::archived...};
    static constexpr std::uint32_t offsets[count] = {E::offset...};
    static constexpr std::uint32_t words[count] = {E::word...};
    // True when at least one entry is a base stored as one word; it decides below whether the
    // codec offers row functions.
    static constexpr bool word_bases = ((E::word != no_word) || ...);

    // A single stored entry without a scalar form or word is enough to refuse. Date passes with
    // its three 32-bit members, the fuzz Record fails on its strings, and an empty list is refused
    // by the count.
    static constexpr bool possible()
    {
        for (std::size_t i = 0; i < count; ++i)
            if (plain[i] && forms[i] == value_form::other && words[i] == no_word)
                return false;
        return count > 0;
    }

    // Where entry I's stored bytes lie in the class, their form and their
    // count on the wire: a base's word is a 32-bit scalar.
    template <std::size_t I>
    static constexpr std::uint32_t value_at = offsets[I] + (words[I] != no_word ? words[I] : 0);
    // A base has the form `other` of its own, so its word must be given a form here before the
    // encoders can handle it.
    template <std::size_t I>
    static constexpr value_form wire_form = words[I] != no_word ? value_form::bits32 : forms[I];
    static constexpr std::uint32_t wire_of(std::size_t i) { return words[i] != no_word ? 4 : wire_size(forms[i]); }

    // Running totals of the stored sizes, with one element more than there are entries. For Date's
    // three 32-bit members the result is 0, 4, 8, 12: the first three are positions and the last
    // is the length of the whole form. An entry that is not plain adds 0, so the next entry starts
    // at the same place.
    static constexpr std::array<std::uint32_t, count + 1> places()
    {
        std::array<std::uint32_t, count + 1> at{};
        for (std::size_t i = 0; i < count; ++i)
            at[i + 1] = at[i] + (plain[i] ? wire_of(i) : 0);
        return at;
    }
    // Computed once during compilation, so the encoders below work with constant positions and
    // need no running pointer.
    static constexpr auto wire_at = places();

    // The tagged form: each archived entry's header (tagged_head bytes) and
    // value, then the delimiter.
    static constexpr std::array<std::uint32_t, count + 1> tagged_places()
    {
        // The same running totals with a header before each value. If a header takes ten bytes,
        // Date gives 0, 14, 28, 42, and the delimiter goes at 42. Entries that are plain but not
        // archived take no room here although they do in places().
        std::array<std::uint32_t, count + 1> at{};
        for (std::size_t i = 0; i < count; ++i)
            at[i + 1] = at[i] + (archived[i] ? tagged_head + wire_of(i) : 0);
        return at;
    }
    static constexpr auto tagged_at = tagged_places();

    template <std::size_t I>
    static void encode_one(char const* object, unsigned char* out)
    {
        // The choice is made during compilation: for a skipped entry no code is generated, and
        // encode_form is not instantiated with the form `other`.
        if constexpr (plain[I])
            encode_form<wire_form<I>>(object + value_at<I>, out + wire_at[I], sizes[I]);
    }
    template <std::size_t I>
    static void decode_one(unsigned char const* in, char* object, type_reg const* const* types)
    {
        if constexpr (plain[I])
            decode_form<wire_form<I>>(in + wire_at[I], object + value_at<I>, types[I]);
    }
    template <std::size_t... I>
    static void encode_each(char const* object, unsigned char* out, std::index_sequence<I...>)
    {
        (encode_one<I>(object, out), ...);
    }
    template <std::size_t... I>
    static void decode_each(unsigned char const* in, char* object, type_reg const* const* types,
                            std::index_sequence<I...>)
    {
        (decode_one<I>(in, object, types), ...);
    }
    static void encode(void const* object, unsigned char* out)
    {
        // The output must have room for wire_at[count] bytes, 12 in the case of Date. Nothing here
        // checks it.
        encode_each(static_cast<char const*>(object), out, std::make_index_sequence<count>());
    }

    template <std::size_t I>
    static void encode_tagged_one(char const* object, unsigned char* out, unsigned char const* heads)
    {
        if constexpr (archived[I]) {
            // The headers are ready-made bytes, tagged_head for each entry. They are found by
            // entry number, so an entry that is not archived still has its slot in `heads`
            // although nothing is written for it.
            std::memcpy(out + tagged_at[I], heads + I * tagged_head, tagged_head);
            encode_form<wire_form<I>>(object + value_at<I>, out + tagged_at[I] + tagged_head, sizes[I]);
        }
    }
    template <std::size_t I>
    static bool tagged_head_matches(unsigned char const* in, unsigned char const* heads)
    {
        if constexpr (archived[I]) {
            // The header is compared as eight bytes and then two. memcpy is used because neither
            // address needs to be aligned for a 64-bit read. Both sides are raw stored bytes, so
            // they compare without any change of byte order.
            std::uint64_t got, want;
            std::uint16_t got_end, want_end;
            std::memcpy(&got, in + tagged_at[I], sizeof got);
            std::memcpy(&want, heads + I * tagged_head, sizeof want);
            std::memcpy(&got_end, in + tagged_at[I] + sizeof got, sizeof got_end);
            std::memcpy(&want_end, heads + I * tagged_head + sizeof want, sizeof want_end);
            return got == want && got_end == want_end;
        }
        // An entry that is not archived has no header in the stream, and counting it as a match
        // keeps it from failing the whole check.
        return true;
    }
    template <std::size_t I>
    static void decode_tagged_one(unsigned char const* in, char* object, type_reg const* const* types)
    {
        if constexpr (archived[I])
            decode_form<wire_form<I>>(in + tagged_at[I] + tagged_head, object + value_at<I>, types[I]);
    }
    template <std::size_t... I>
    static void encode_tagged_each(char const* object, unsigned char* out, unsigned char const* heads,
                                   std::index_sequence<I...>)
    {
        (encode_tagged_one<I>(object, out, heads), ...);
    }
    template <std::size_t... I>
    static bool decode_tagged_each(unsigned char const* in, char* object, type_reg const* const* types,
                                   unsigned char const* heads, std::index_sequence<I...>)
    {
        std::uint16_t end;
        // The delimiter's place is known from the totals, so the caller must supply
        // tagged_at[count] + 2 readable bytes even when the first header turns out to differ.
        std::memcpy(&end, in + tagged_at[count], sizeof end);
        // Every header checked before any value is stored.
        if (!(tagged_head_matches<I>(in, heads) && ...) || end != qor::wire_order(std::uint16_t(qor::tag_delimit)))
            return false;
        (decode_tagged_one<I>(in, object, types), ...);
        // Reached only when all headers and the delimiter matched. On the false path above the
        // object has not been touched, so the caller can still read the same bytes in another way.
        return true;
    }
    static void encode_tagged(void const* object, unsigned char* out, unsigned char const* heads)
    {
        encode_tagged_each(static_cast<char const*>(object), out, heads, std::make_index_sequence<count>());
        // Converted to the stream's byte order before it is copied, just as decode_tagged_each
        // converts the tag it compares against.
        std::uint16_t const end = qor::wire_order(std::uint16_t(qor::tag_delimit));
        std::memcpy(out + tagged_at[count], &end, sizeof end);
    }
    static bool decode_tagged(unsigned char const* in, void* object, type_reg const* const* types,
                              unsigned char const* heads)
    {
        // A false result means that the stored layout is not exactly the expected one, for
        // instance because members are missing or in another order.
        return decode_tagged_each(in, static_cast<char*>(object), types, heads, std::make_index_sequence<count>());
    }
    static void decode(unsigned char const* in, void* object, type_reg const* const* types)
    {
        decode_each(in, static_cast<char*>(object), types, std::make_index_sequence<count>());
    }

    // Row cells: checked all before any is written, so that a cell of
    // another type leaves the row to the field-by-field copy untouched.
    template <std::size_t I>
    static bool cell_holds(char const* cells, type_reg const* const* types)
    {
        char const* const cell = cells + I * cell_layout::stride;
        type_reg const* held;
        std::memcpy(&held, cell + cell_layout::type, sizeof held);
        // Registrations are compared by address, so the cell must refer to the very type_reg
        // object of the entry, not merely to a type of the same size.
        if (held != types[I])
            return false;
        // Values larger than the in-place space are held through a pointer in the cell. A null
        // pointer there leaves nothing to copy from or to, so the cell is refused just like one of
        // the wrong type.
        if constexpr (sizes[I] > cell_layout::in_place) {
            void* value;
            std::memcpy(&value, cell + cell_layout::value, sizeof value);
            return value != nullptr;
        }
        return true;
    }
    template <std::size_t I>
    static char* cell_value(char* cells)
    {
        // Makes no checks of its own: it is to be called only after cell_holds accepted the cell.
        // Both use the same size test, and if they differed, the bytes of a value would be taken
        // for a pointer.
        char* const cell = cells + I * cell_layout::stride;
        if constexpr (sizes[I] > cell_layout::in_place) {
            char* value;
            std::memcpy(&value, cell + cell_layout::value, sizeof value);
            return value;
        } else {
            return cell + cell_layout::value;
        }
    }
    template <std::size_t... I>
    static bool get_row_each(char const* object, char* cells, type_reg const* const* types, std::index_sequence<I...>)
    {
        // There is one cell per entry, transient ones included, and the fold stops at the first
        // cell that does not fit. Only after all have passed does the next statement clear each
        // status and copy each value.
        if (!(cell_holds<I>(cells, types) && ...))
            return false;
        ((std::memset(cells + I * cell_layout::stride + cell_layout::status, 0, 4),
          std::memcpy(cell_value<I>(cells), object + offsets[I], sizes[I])),
         ...);
        return true;
    }
    template <std::size_t... I>
    static bool set_row_each(char* object, char* cells, type_reg const* const* types, std::index_sequence<I...>)
    {
        // The same check as for reading a row, but a cell's status is neither looked at nor
        // changed here: the value bytes are copied into the object whatever the status says.
        if (!(cell_holds<I>(cells, types) && ...))
            return false;
        (std::memcpy(object + offsets[I], cell_value<I>(cells), sizes[I]), ...);
        return true;
    }
    static bool get_row(void const* object, void* cells, type_reg const* const* types)
    {
        // The copy is bytewise with the full C++ size of each member, not its size on the wire.
        // That suits the scalars and enumerations this form admits.
        return get_row_each(static_cast<char const*>(object), static_cast<char*>(cells), types,
                            std::make_index_sequence<count>());
    }
    static bool set_row(void* object, void const* cells, type_reg const* const* types)
    {
        // The const is cast away only so that cell_value can serve both directions; set_row_each
        // reads the cells and does not write them.
        return set_row_each(static_cast<char*>(object), const_cast<char*>(static_cast<char const*>(cells)), types,
                            std::make_index_sequence<count>());
    }

    // The initialisers are positional and must follow the fields of plain_codec. For Date the
    // plain length comes to 12 and, with ten-byte headers, the tagged length to 42 + 2 for the
    // delimiter. With a one-word base the row functions are null, because they would copy the
    // base's whole sizeof as raw bytes instead of its one word.
    static constexpr plain_codec codec{wire_at[count],
                                       static_cast<std::uint32_t>(count),
                                       forms,
                                       sizes,
                                       offsets,
                                       words,
                                       &encode,
                                       &decode,
                                       word_bases ? nullptr : &get_row,
                                       word_bases ? nullptr : &set_row,
                                       tagged_at[count] + 2,
                                       &encode_tagged,
                                       &decode_tagged};
};

// The runtime entries of a macro-written member map, and its compiled plain
// form where its C++ types allow one.
template <class... E>
std::array<member, sizeof...(E)> entries_of(std::tuple<E...> const& typed)
{
    // The tuple's elements all have different types, while member_map takes a pointer and a count.
    // This gathers the `entry` of each into one contiguous array in the same order.
    return std::apply([](E const&... e) { return std::array<member, sizeof...(E)>{e.entry...}; }, typed);
}

template <class... E>
plain_codec const* codec_of(std::tuple<E...> const&)
{
    // The address is taken only where possible() holds, so for other classes the encoders are
    // never instantiated. The codec is a static constant, so the pointer stays valid for the whole
    // run, and null means that there is no compiled form.
    if constexpr (compiled_plain<E...>::possible())
        return &compiled_plain<E...>::codec;
    else
        return nullptr;
}

} // namespace xtti

// Calls by argument-dependent lookup, kept out of namespaces that declare
// operators or functions of these names themselves.
namespace xtti_adl {

// These helpers stand outside glue<T> because that class has members called compare, save_text and
// load_text. An unqualified call from inside it would find those first, and argument-dependent
// lookup of the type's own functions would not take place.
template <class T>
std::int32_t call_compare(T const& a, T const& b)
{
    // The type's own compare is preferred. Otherwise operator< is tried both ways: 3 against 5
    // gives -1, 5 against 3 gives 1. If neither is less the result is 0, so values that operator<
    // cannot order count as equal.
    if constexpr (requires { compare(a, b); })
        return static_cast<std::int32_t>(compare(a, b));
    else
        return a < b ? -1 : b < a ? 1 : 0;
}

template <class T>
void call_save(qor::ostream& s, T const& v)
{
    // A save member wins over operator<<. The choice is made separately from the one in call_load,
    // so a type should offer save and load together: with only one of them it would be written by
    // one route and read by the other.
    if constexpr (requires { v.save(s); })
        v.save(s);
    else
        s << v;
}

template <class T>
void call_load(qor::istream& s, T& v)
{
    // Must take the route that call_save took for the same type, or the bytes will not line up.
    if constexpr (requires { v.load(s); })
        v.load(s);
    else
        s >> v;
}

template <class T>
void call_to_text(qor::text_base<wchar_t>& t, T const& v)
{
    t << v;
}

template <class T>
void call_from_text(qor::text_base<wchar_t>& t, T& v)
{
    t >> v;
}

// A type's own text element form, or the value element around its display text.
template <class T>
void call_save_text(qor::file_ostream& s, T const& v, xtti::type_reg const& reg)
{
    // Tried in this order: a save_text member, a free save_text found through the type's
    // namespace, and last the display text. Only the last needs an operator<< for wide text, so a
    // type with its own element form can do without one.
    if constexpr (requires { v.save_text(s); }) {
        v.save_text(s);
    } else if constexpr (requires { save_text(s, v); }) {
        save_text(s, v);
    } else {
        qor::text_base<wchar_t> text(127, 0);
        text << v;
        xtti::save_value_element(s, reg, text.c_str());
    }
}

template <class T>
void call_load_text(qor::file_istream& s, T& v, xtti::type_reg const& reg)
{
    // Repeats the order of call_save_text. A type that overrides only one direction would write
    // one kind of element and expect the other.
    if constexpr (requires { v.load_text(s); }) {
        v.load_text(s);
    } else if constexpr (requires { load_text(s, v); }) {
        load_text(s, v);
    } else {
        qor::text_base<wchar_t> text(xtti::load_value_element(s, reg).c_str());
        // The fallback works only if operator>> understands what operator<< produced, so a display
        // text that drops detail also drops it from the stored form.
        text >> v;
    }
}

} // namespace xtti_adl

namespace xtti {

// Glue of a C++ type through its own constructors, operators and functions.
template <class T>
struct glue {
    // The cast is unchecked: p must be the address of a T that was itself turned into a void
    // pointer. The functions that go through here do not test for null, unlike the four that
    // construct or destroy.
    static T const& of(void const* p) { return *static_cast<T const*>(p); }
    static T& of(void* p) { return *static_cast<T*>(p); }

    static void pctor(void* p, type_reg const&)
    {
        // T() gives built-in types a zero value, where POD_pctor leaves the memory as it is. The
        // leading :: selects the global placement new even if T declares an operator new. The
        // storage must be large enough and aligned for T.
        if (p)
            ::new (p) T();
    }
    static void pdtor(void* p, type_reg const&)
    {
        // Ends the object's life but leaves its memory alone; this is the counterpart of pctor and
        // pcpyctor, while objects from ctor and cpyctor go to dtor.
        if (p)
            static_cast<T*>(p)->~T();
    }
    // Uses a new-expression and so must be paired with the delete in dtor. The POD functions use
    // operator new directly, so the two sets should not be mixed within one registration.
    static void* ctor(type_reg const&) { return new T(); }
    static void dtor(void* p, type_reg const&) { delete static_cast<T*>(p); }
    static void* cpyctor(void const* src, type_reg const&) { return new T(of(src)); }
    static void pcpyctor(void* dst, void const* src, type_reg const&)
    {
        // The target is raw storage in which a new object begins. Calling this on a living object
        // would skip its destructor; ass is the function for that case.
        if (dst)
            ::new (dst) T(of(src));
    }
    static void ass(void* dst, void const* src, type_reg const&)
    {
        // Here dst must already hold a T. The address test spares the type from having to cope
        // with assignment to itself.
        if (dst != src)
            of(dst) = of(src);
    }
    static std::int32_t compare(void const* a, void const* b, type_reg const&)
    {
        return xtti_adl::call_compare(of(a), of(b));
    }
    static void to_text(qor::text_base<wchar_t>& t, void const* p, type_reg const&)
    {
        xtti_adl::call_to_text(t, of(p));
    }
    // Reads through a non-const text, so operator>> can consume the part it has used.
    static void from_text(qor::text_base<wchar_t>& t, void* p, type_reg const&) { xtti_adl::call_from_text(t, of(p)); }
    static void save(qor::ostream& s, void const* p, type_reg const&) { xtti_adl::call_save(s, of(p)); }
    static void load(qor::istream& s, void* p, type_reg const&) { xtti_adl::call_load(s, of(p)); }
    static void save_text(qor::file_ostream& s, void const* p, type_reg const& reg)
    {
        // The registration is passed on because the fallback to a value element needs it; a type's
        // own save_text does not receive it.
        xtti_adl::call_save_text(s, of(p), reg);
    }
    static void load_text(qor::file_istream& s, void* p, type_reg const& reg)
    {
        xtti_adl::call_load_text(s, of(p), reg);
    }
};

} // namespace xtti

// ---------------------------------------------------------------------------
// The macros. T must not hold a bare comma: name such a type with `using`.

// Declares get_type_code<T>; place it at global scope after the type.
#define XTTI_DECLARE(T)                                                                                                \
    template <>                                                                                                        \
    xtti::type_code get_type_code<T>(T const* p)

// Defines get_type_code<T> to give `code` (or the object's own code).
#define XTTI_TYPE_CODE(T, code)                                                                                        \
    template <>                                                                                                        \
    [[maybe_unused]] xtti::type_code get_type_code<T>(T const* p)                                                      \
    {                                                                                                                  \
        return xtti::code_of<T>(p, code);                                                                              \
    }

// Kept as a separate macro so that the parentheses appear only after its name is expanded. By then
// the scan has passed XTTI_FOR_EACH_AGAIN_, which is therefore not called until the next scan.
#define XTTI_PARENS_ ()
// Each layer scans its arguments four more times, so three layers give at least 64 scans, and each
// scan can unroll one more op. A longer list than the scans can handle would leave an unexpanded
// XTTI_FOR_EACH_AGAIN_ behind and fail to compile.
#define XTTI_EXPAND_(...) XTTI_EXPAND3_(XTTI_EXPAND3_(XTTI_EXPAND3_(XTTI_EXPAND3_(__VA_ARGS__))))
#define XTTI_EXPAND3_(...) XTTI_EXPAND2_(XTTI_EXPAND2_(XTTI_EXPAND2_(XTTI_EXPAND2_(__VA_ARGS__))))
#define XTTI_EXPAND2_(...) XTTI_EXPAND1_(XTTI_EXPAND1_(XTTI_EXPAND1_(XTTI_EXPAND1_(__VA_ARGS__))))
#define XTTI_EXPAND1_(...) __VA_ARGS__
// m(prefix, T, op) for each op of the list.
#define XTTI_FOR_EACH_(m, prefix, T, ...) __VA_OPT__(XTTI_EXPAND_(XTTI_FOR_EACH_STEP_(m, prefix, T, __VA_ARGS__)))
// Handles the first op and leaves a postponed call for the rest. The list (lifecycle,
// class_compare) becomes m(prefix, T, lifecycle) m(prefix, T, class_compare); when no ops remain,
// __VA_OPT__ drops the postponed part and the recursion ends.
#define XTTI_FOR_EACH_STEP_(m, prefix, T, op, ...)                                                                     \
    m(prefix, T, op) __VA_OPT__(XTTI_FOR_EACH_AGAIN_ XTTI_PARENS_(m, prefix, T, __VA_ARGS__))
// Gives back the name of the step without calling it. A macro is not expanded inside its own
// expansion, so the step cannot name itself directly; this detour lets a later scan do so.
#define XTTI_FOR_EACH_AGAIN_() XTTI_FOR_EACH_STEP_

// The op is pasted into a macro name, so a new op needs both an XTTI_DEFINE_ and an XTTI_SET_
// macro, even if one of them is empty. By the time it gets here the op has passed through other
// macros, so it must not also be the name of a macro, or it would be replaced before the pasting.
#define XTTI_DEFINE_OP_(prefix, T, op) XTTI_DEFINE_##op(prefix, T)
// The XTTI_SET_ macros refer to a variable called s, which is the reg_spec inside the lambda of
// XTTI_REGISTER_; they make no sense elsewhere.
#define XTTI_SET_OP_(prefix, T, op) XTTI_SET_##op(prefix, T)

// One named glue function forwarding to xtti::glue<T>.
#define XTTI_DEFINE_pctor(prefix, T)                                                                                   \
    void prefix##_pctor(void* p, xtti::type_reg const& r)                                                              \
    {                                                                                                                  \
        xtti::glue<T>::pctor(p, r);                                                                                    \
    }
// Like its neighbours, this defines an ordinary function with external linkage. Two registrations
// with the same prefix at global scope would therefore clash when the program is linked, even from
// different source files.
#define XTTI_DEFINE_pdtor(prefix, T)                                                                                   \
    void prefix##_pdtor(void* p, xtti::type_reg const& r)                                                              \
    {                                                                                                                  \
        xtti::glue<T>::pdtor(p, r);                                                                                    \
    }
#define XTTI_DEFINE_ctor(prefix, T)                                                                                    \
    void* prefix##_ctor(xtti::type_reg const& r)                                                                       \
    {                                                                                                                  \
        return xtti::glue<T>::ctor(r);                                                                                 \
    }
#define XTTI_DEFINE_dtor(prefix, T)                                                                                    \
    void prefix##_dtor(void* p, xtti::type_reg const& r)                                                               \
    {                                                                                                                  \
        xtti::glue<T>::dtor(p, r);                                                                                     \
    }
#define XTTI_DEFINE_cpyctor(prefix, T)                                                                                 \
    void* prefix##_cpyctor(void const* s, xtti::type_reg const& r)                                                     \
    {                                                                                                                  \
        return xtti::glue<T>::cpyctor(s, r);                                                                           \
    }
#define XTTI_DEFINE_pcpyctor(prefix, T)                                                                                \
    void prefix##_pcpyctor(void* d, void const* s, xtti::type_reg const& r)                                            \
    {                                                                                                                  \
        xtti::glue<T>::pcpyctor(d, s, r);                                                                              \
    }
#define XTTI_DEFINE_ass(prefix, T)                                                                                     \
    void prefix##_ass(void* d, void const* s, xtti::type_reg const& r)                                                 \
    {                                                                                                                  \
        xtti::glue<T>::ass(d, s, r);                                                                                   \
    }
// The registry works with plain function pointers, so each op becomes a named, non-template
// function. Defining it instantiates the glue<T> member, and a type without the needed operator is
// reported at its registration.
#define XTTI_DEFINE_compare(prefix, T)                                                                                 \
    std::int32_t prefix##_compare(void const* a, void const* b, xtti::type_reg const& r)                               \
    {                                                                                                                  \
        return xtti::glue<T>::compare(a, b, r);                                                                        \
    }
#define XTTI_DEFINE_to_text(prefix, T)                                                                                 \
    void prefix##_to_text(qor::text_base<wchar_t>& t, void const* p, xtti::type_reg const& r)                          \
    {                                                                                                                  \
        xtti::glue<T>::to_text(t, p, r);                                                                               \
    }
#define XTTI_DEFINE_from_text(prefix, T)                                                                               \
    void prefix##_from_text(qor::text_base<wchar_t>& t, void* p, xtti::type_reg const& r)                              \
    {                                                                                                                  \
        xtti::glue<T>::from_text(t, p, r);                                                                             \
    }
#define XTTI_DEFINE_save(prefix, T)                                                                                    \
    void prefix##_save(qor::ostream& s, void const* p, xtti::type_reg const& r)                                        \
    {                                                                                                                  \
        xtti::glue<T>::save(s, p, r);                                                                                  \
    }
#define XTTI_DEFINE_load(prefix, T)                                                                                    \
    void prefix##_load(qor::istream& s, void* p, xtti::type_reg const& r)                                              \
    {                                                                                                                  \
        xtti::glue<T>::load(s, p, r);                                                                                  \
    }
#define XTTI_DEFINE_save_text(prefix, T)                                                                               \
    void prefix##_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& r)                              \
    {                                                                                                                  \
        xtti::glue<T>::save_text(s, p, r);                                                                             \
    }
#define XTTI_DEFINE_load_text(prefix, T)                                                                               \
    void prefix##_load_text(qor::file_istream& s, void* p, xtti::type_reg const& r)                                    \
    {                                                                                                                  \
        xtti::glue<T>::load_text(s, p, r);                                                                             \
    }

// The semicolon belongs to the macro because the group macros place several of these side by side
// with nothing between them. T is unused but kept so that all ops are called in the same way.
#define XTTI_SET_pctor(prefix, T) s.glue.pctor = &prefix##_pctor;
#define XTTI_SET_pdtor(prefix, T) s.glue.pdtor = &prefix##_pdtor;
#define XTTI_SET_ctor(prefix, T) s.glue.ctor = &prefix##_ctor;
#define XTTI_SET_dtor(prefix, T) s.glue.dtor = &prefix##_dtor;
#define XTTI_SET_cpyctor(prefix, T) s.glue.cpyctor = &prefix##_cpyctor;
#define XTTI_SET_pcpyctor(prefix, T) s.glue.pcpyctor = &prefix##_pcpyctor;
#define XTTI_SET_ass(prefix, T) s.glue.ass = &prefix##_ass;
#define XTTI_SET_compare(prefix, T) s.glue.compare = &prefix##_compare;
#define XTTI_SET_to_text(prefix, T) s.glue.to_text = &prefix##_to_text;
#define XTTI_SET_from_text(prefix, T) s.glue.from_text = &prefix##_from_text;
#define XTTI_SET_save(prefix, T) s.glue.save = &prefix##_save;
#define XTTI_SET_load(prefix, T) s.glue.load = &prefix##_load;
#define XTTI_SET_save_text(prefix, T) s.glue.save_text = &prefix##_save_text;
#define XTTI_SET_load_text(prefix, T) s.glue.load_text = &prefix##_load_text;

// Groups of named glue.
#define XTTI_DEFINE_heap(prefix, T)                                                                                    \
    XTTI_DEFINE_ctor(prefix, T) XTTI_DEFINE_dtor(prefix, T) XTTI_DEFINE_cpyctor(prefix, T)
// Must name the same parts as XTTI_DEFINE_heap: a part set but not defined does not compile, and a
// part defined but not set silently leaves the entry of the starting reg_spec in place.
#define XTTI_SET_heap(prefix, T) XTTI_SET_ctor(prefix, T) XTTI_SET_dtor(prefix, T) XTTI_SET_cpyctor(prefix, T)
// Requires T to be default constructible, copy constructible, assignable and destructible. A type
// that lacks one of these has to list the remaining parts singly.
#define XTTI_DEFINE_lifecycle(prefix, T)                                                                               \
    XTTI_DEFINE_pctor(prefix, T) XTTI_DEFINE_pdtor(prefix, T) XTTI_DEFINE_heap(prefix, T)                              \
        XTTI_DEFINE_pcpyctor(prefix, T) XTTI_DEFINE_ass(prefix, T)
#define XTTI_SET_lifecycle(prefix, T)                                                                                  \
    XTTI_SET_pctor(prefix, T) XTTI_SET_pdtor(prefix, T) XTTI_SET_heap(prefix, T) XTTI_SET_pcpyctor(prefix, T)          \
        XTTI_SET_ass(prefix, T)
// Both directions are instantiated, so T needs operator<< and operator>> for wide text. A type
// that can only be shown should list to_text alone.
#define XTTI_DEFINE_text(prefix, T) XTTI_DEFINE_to_text(prefix, T) XTTI_DEFINE_from_text(prefix, T)
#define XTTI_SET_text(prefix, T) XTTI_SET_to_text(prefix, T) XTTI_SET_from_text(prefix, T)
// When listed in XTTI_CLASS this replaces the member-by-member save and load that class_spec put
// in, because the ops are applied after the starting reg_spec.
#define XTTI_DEFINE_stream(prefix, T) XTTI_DEFINE_save(prefix, T) XTTI_DEFINE_load(prefix, T)
#define XTTI_SET_stream(prefix, T) XTTI_SET_save(prefix, T) XTTI_SET_load(prefix, T)
// Replaces only the text element functions; the binary ones stay as they were unless `stream` is
// listed too.
#define XTTI_DEFINE_text_stream(prefix, T) XTTI_DEFINE_save_text(prefix, T) XTTI_DEFINE_load_text(prefix, T)
#define XTTI_SET_text_stream(prefix, T) XTTI_SET_save_text(prefix, T) XTTI_SET_load_text(prefix, T)

// Glue the registering unit writes itself, named <prefix>_<op> and defined
// before the registration: user_compare, user_save, ...
#define XTTI_DEFINE_user_pctor(prefix, T)
// The function has the same name that the generated one would have. A user op therefore cannot be
// combined with a group that includes the same part: `lifecycle, user_ass` would define
// <prefix>_ass twice. List the other parts instead: pctor, pdtor, heap, pcpyctor, user_ass.
#define XTTI_SET_user_pctor(prefix, T) s.glue.pctor = &prefix##_pctor;
#define XTTI_DEFINE_user_pdtor(prefix, T)
#define XTTI_SET_user_pdtor(prefix, T) s.glue.pdtor = &prefix##_pdtor;
#define XTTI_DEFINE_user_ctor(prefix, T)
#define XTTI_SET_user_ctor(prefix, T) s.glue.ctor = &prefix##_ctor;
#define XTTI_DEFINE_user_dtor(prefix, T)
#define XTTI_SET_user_dtor(prefix, T) s.glue.dtor = &prefix##_dtor;
#define XTTI_DEFINE_user_cpyctor(prefix, T)
#define XTTI_SET_user_cpyctor(prefix, T) s.glue.cpyctor = &prefix##_cpyctor;
#define XTTI_DEFINE_user_pcpyctor(prefix, T)
#define XTTI_SET_user_pcpyctor(prefix, T) s.glue.pcpyctor = &prefix##_pcpyctor;
#define XTTI_DEFINE_user_ass(prefix, T)
#define XTTI_SET_user_ass(prefix, T) s.glue.ass = &prefix##_ass;
#define XTTI_DEFINE_user_compare(prefix, T)
// To supply a comparison of its own, a type lists this instead of `compare` or `class_compare`. If
// several ops set the same entry, the last one listed wins.
#define XTTI_SET_user_compare(prefix, T) s.glue.compare = &prefix##_compare;
#define XTTI_DEFINE_user_to_text(prefix, T)
#define XTTI_SET_user_to_text(prefix, T) s.glue.to_text = &prefix##_to_text;
#define XTTI_DEFINE_user_from_text(prefix, T)
#define XTTI_SET_user_from_text(prefix, T) s.glue.from_text = &prefix##_from_text;
#define XTTI_DEFINE_user_save(prefix, T)
// Usually listed with user_load. With `stream` in the same list, <prefix>_save would be defined a
// second time.
#define XTTI_SET_user_save(prefix, T) s.glue.save = &prefix##_save;
#define XTTI_DEFINE_user_load(prefix, T)
#define XTTI_SET_user_load(prefix, T) s.glue.load = &prefix##_load;
#define XTTI_DEFINE_user_save_text(prefix, T)
#define XTTI_SET_user_save_text(prefix, T) s.glue.save_text = &prefix##_save_text;
#define XTTI_DEFINE_user_load_text(prefix, T)
#define XTTI_SET_user_load_text(prefix, T) s.glue.load_text = &prefix##_load_text;
#define XTTI_DEFINE_user_get_void(prefix, T)
// There is no generated counterpart, since glue<T> offers no element access: a container either
// writes this function itself or lists container_api.
#define XTTI_SET_user_get_void(prefix, T) s.glue.get_void = &prefix##_get_void;

// The registry's generic operations, which need no glue of their own.
#define XTTI_DEFINE_class_compare(prefix, T)
// class_compare walks the member map without testing for null, so this op belongs in XTTI_CLASS;
// XTTI_VALUE registers no member map.
#define XTTI_SET_class_compare(prefix, T) s.glue.compare = &xtti::class_compare;
#define XTTI_DEFINE_class_text(prefix, T)
// Also needs a member map. The two directions are not symmetrical: class_to_text joins the members
// with commas, while class_from_text does nothing and leaves the object as it was.
#define XTTI_SET_class_text(prefix, T)                                                                                 \
    s.glue.to_text = &xtti::class_to_text;                                                                             \
    s.glue.from_text = &xtti::class_from_text;
#define XTTI_DEFINE_container_api(prefix, T)
// Sets element access only. Comparing the contents also needs container_compare and an element
// code, and XTTI_CLASS and XTTI_VALUE both pass 0 for the latter.
#define XTTI_SET_container_api(prefix, T) s.glue.get_void = &xtti::container_api;
#define XTTI_DEFINE_single_field(prefix, T)
// Adds its bit to the flags instead of assigning them, so whatever the starting reg_spec or an
// earlier op has set is kept.
#define XTTI_SET_single_field(prefix, T) s.flags |= xtti::type_single_field;
#define XTTI_DEFINE_stored_word(prefix, T)
// Does not compile unless T has a stored_word specialisation, so the offset given to the registry
// and the one used by compiled_plain come from the same constant.
#define XTTI_SET_stored_word(prefix, T) s.word_offset = xtti::stored_word<T>::offset;

// The registration from a starting reg_spec, the listed glue applied in order.
#define XTTI_REGISTER_(prefix, T, code, name, start, members, values, element, ...)                                    \
    XTTI_FOR_EACH_(XTTI_DEFINE_OP_, prefix, T, __VA_ARGS__)                                                            \
    xtti::type_reg prefix##_type_reg(                                                                                  \
        code, name, sizeof(T), members, values,                                                                        \
        [] {                                                                                                           \
            xtti::reg_spec s = start;                                                                                  \
            XTTI_FOR_EACH_(XTTI_SET_OP_, prefix, T, __VA_ARGS__)                                                       \
            return s;                                                                                                  \
        }(),                                                                                                           \
        element);

// A class stored member by member through its member map, with the listed glue.
#define XTTI_CLASS(prefix, T, code, name, members, ...)                                                                \
    XTTI_REGISTER_(prefix, T, code, name, xtti::class_spec(), &(members), nullptr, 0, __VA_ARGS__)                     \
    XTTI_TYPE_CODE(T, code)

// A type with no member map: only the listed glue.
#define XTTI_VALUE(prefix, T, code, name, ...)                                                                         \
    XTTI_REGISTER_(prefix, T, code, name, xtti::reg_spec(), nullptr, nullptr, 0, __VA_ARGS__)                          \
    XTTI_TYPE_CODE(T, code)

// An enumeration over an existing value map.
#define XTTI_ENUM_MAP(prefix, T, code, name, map)                                                                      \
    xtti::type_reg prefix##_type_reg(code, name, sizeof(T), nullptr, &(map), xtti::enum_spec(), 0);                    \
    XTTI_TYPE_CODE(T, code)

// An enumeration of contiguous values from `first`, one name (a text id or
// a wide literal) per value; its value map is <prefix>_values.
#define XTTI_ENUM(prefix, T, code, name, default_value, unmatched_value, first, ...)                                   \
    xtti::enum_text const prefix##_names[] = {__VA_ARGS__};                                                            \
    xtti::value_map const prefix##_values = {default_value,                                                            \
                                             unmatched_value,                                                          \
                                             first,                                                                    \
                                             (first) + static_cast<std::uint32_t>(std::size(prefix##_names)) - 1,      \
                                             static_cast<std::uint32_t>(std::size(prefix##_names)),                    \
                                             prefix##_names};                                                          \
    XTTI_ENUM_MAP(prefix, T, code, name, prefix##_values)

// The same over the values `first` to `last`, of which the names cover the
// lowest: the values past them (an unset or a none that objects hold) are
// stored and read as themselves, and no text names them.
#define XTTI_ENUM_THROUGH(prefix, T, code, name, default_value, unmatched_value, first, last, ...)                     \
    xtti::enum_text const prefix##_names[] = {__VA_ARGS__};                                                            \
    static_assert((first) + std::size(prefix##_names) - 1 <= (last));                                                  \
    xtti::value_map const prefix##_values = {                                                                          \
        default_value, unmatched_value, first, last, static_cast<std::uint32_t>(std::size(prefix##_names)),            \
        prefix##_names};                                                                                               \
    XTTI_ENUM_MAP(prefix, T, code, name, prefix##_values)

// ---------------------------------------------------------------------------
// Member maps, defined in class scope so that private members are reached:
//
//   xtti::member_map const Date::member_list = XTTI_MEMBERS(Date,
//       XTTI_MEMBER(day, 37, 17), XTTI_MEMBER(month, 39, 18), XTTI_MEMBER(year, 38, 19));
//
// Members come first in declaration order, then the bases. Flags must be
// constants: a map whose stored members are all built-in scalars or
// enumerations also gets its plain form compiled from the members' C++ types.

#define XTTI_MEMBERS(T, ...) XTTI_MEMBERS_EX(T, nullptr, nullptr, __VA_ARGS__)
// With a calculated-member list and a conversion map (either may be nullptr).
#define XTTI_MEMBERS_EX(T, calculated, conversion, ...)                                                                \
    ([] {                                                                                                              \
        using xtti_self [[maybe_unused]] = T;                                                                          \
        _Pragma("GCC diagnostic push")                                                                                 \
            _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") static auto const xtti_typed =                    \
                std::make_tuple(__VA_ARGS__);                                                                          \
        _Pragma("GCC diagnostic pop") static auto const xtti_entries = xtti::entries_of(xtti_typed);                   \
        return xtti::member_map(xtti_entries.data(), xtti_entries.size(), calculated, conversion,                      \
                                xtti::codec_of(xtti_typed));                                                           \
    }())

// A member stored under its own name, flags 0, in every archive version.
#define XTTI_MEMBER(m, type, data) XTTI_MEMBER_X(m, type, data, 0, 0)
// With flags (member_*) and the first archive version that holds it.
#define XTTI_MEMBER_X(m, type, data, flags, version) XTTI_MEMBER_N(m, L"" #m, type, data, flags, version)
// Stored under another name.
#define XTTI_MEMBER_N(m, stored_name, type, data, flags, version)                                                      \
    xtti::typed_member<decltype(xtti_self::m), static_cast<std::uint32_t>(offsetof(xtti_self, m)), (flags)>            \
    {                                                                                                                  \
        xtti::member                                                                                                   \
        {                                                                                                              \
            static_cast<std::uint32_t>(offsetof(xtti_self, m)), static_cast<std::uint16_t>(flags),                     \
                static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(data), stored_name,                       \
                static_cast<std::uint16_t>(version)                                                                    \
        }                                                                                                              \
    }
// A base-class entry; `stored_name` is the base's type name.
#define XTTI_BASE(B, type, data, stored_name) XTTI_BASE_X(B, type, data, stored_name, 0)
// The flags given here go to base_member unchanged, while the run-time entry also gets
// member_base. The version is fixed at 0, so a base cannot be limited to newer archives as a
// member can. base_offset is not a constant expression, so a map with a base is filled in when its
// lambda runs and not during compilation.
#define XTTI_BASE_X(B, type, data, stored_name, flags)                                                                 \
    xtti::base_member<B, (flags)>                                                                                      \
    {                                                                                                                  \
        xtti::member                                                                                                   \
        {                                                                                                              \
            xtti::base_offset<xtti_self, B>(), static_cast<std::uint16_t>(xtti::member_base | (flags)),                \
                static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(data), stored_name, 0                     \
        }                                                                                                              \
    }
