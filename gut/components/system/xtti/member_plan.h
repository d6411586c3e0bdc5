#pragma once

// The member map of a registered class resolved once: each entry with its
// registration, and for the built-in scalars and enumerations the form in
// which the value travels, so that whoever walks a class's members (the
// archive encodings, row access) does no lookup and no call per member where
// the form says enough.

#include "system/qorlib/stream.h"
#include "system/xtti/archive.h"
#include "system/xtti/xtti.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace xtti {

// Bytes the form takes on the wire; 0 for other.
constexpr unsigned wire_size(value_form form)
{
    switch (form) {
    case value_form::byte:
    case value_form::boolean:
        return 1;
    case value_form::bits16:
    case value_form::char16:
        return 2;
    case value_form::bits32:
    case value_form::long32:
    case value_form::ulong32:
    case value_form::enumeration:
        return 4;
    case value_form::bits64:
        return 8;
    case value_form::other:
        return 0;
    }
    return 0;
}

// The form of a registration's values: a built-in scalar's or an
// enumeration's, other for every other type.
value_form form_of(type_reg const& type);

// The form that a member of C++ type M has when it is registered under the
// built-in type of its own kind or as an enumeration; other for the rest.
template <class M>
constexpr value_form scalar_form_of()
{
    using T = std::remove_cv_t<M>;
    if constexpr (std::is_same_v<T, bool>)
        return value_form::boolean;
    else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>)
        return value_form::byte;
    else if constexpr (std::is_same_v<T, short> || std::is_same_v<T, unsigned short>)
        return value_form::bits16;
    else if constexpr (std::is_same_v<T, wchar_t>)
        return value_form::char16;
    else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, float>)
        return value_form::bits32;
    else if constexpr (std::is_same_v<T, long>)
        return value_form::long32;
    else if constexpr (std::is_same_v<T, unsigned long>)
        return value_form::ulong32;
    else if constexpr (std::is_same_v<T, double>)
        return value_form::bits64;
    else if constexpr (std::is_enum_v<T>)
        return value_form::enumeration;
    else
        return value_form::other;
}

namespace form_detail {

template <class T>
T from(void const* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void to(void* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

} // namespace form_detail

// A value of form F (not other) to its wire bytes: a load, a change to wire
// order and a store. `size` is an enumeration's size in memory.
template <value_form F>
[[gnu::always_inline]] inline void encode_form(void const* value, unsigned char* at, unsigned size)
{
    using form_detail::from;
    using form_detail::to;
    if constexpr (F == value_form::byte)
        *at = from<std::uint8_t>(value);
    else if constexpr (F == value_form::boolean)
        *at = from<bool>(value) ? 1 : 0;
    else if constexpr (F == value_form::bits16)
        to(at, qor::wire_order(from<std::uint16_t>(value)));
    else if constexpr (F == value_form::char16)
        to(at, qor::wire_order(static_cast<std::uint16_t>(from<std::uint32_t>(value))));
    else if constexpr (F == value_form::bits32)
        to(at, qor::wire_order(from<std::uint32_t>(value)));
    else if constexpr (F == value_form::long32 || F == value_form::ulong32)
        to(at, qor::wire_order(static_cast<std::uint32_t>(from<std::uint64_t>(value))));
    else if constexpr (F == value_form::bits64)
        to(at, qor::wire_order(from<std::uint64_t>(value)));
    else if constexpr (F == value_form::enumeration)
        to(at, qor::wire_order(size == 1   ? std::uint32_t(from<std::uint8_t>(value))
                               : size == 2 ? std::uint32_t(from<std::uint16_t>(value))
                                           : from<std::uint32_t>(value)));
    else
        static_assert(F == value_form::enumeration, "a form with wire bytes");
}

// The value back from its wire bytes; an enumeration's registration `type`
// bounds it (see store_enum).
template <value_form F>
[[gnu::always_inline]] inline void decode_form(unsigned char const* at, void* value, type_reg const* type)
{
    using form_detail::from;
    using form_detail::to;
    if constexpr (F == value_form::byte)
        to(value, *at);
    else if constexpr (F == value_form::boolean)
        to(value, *at != 0);
    else if constexpr (F == value_form::bits16)
        to(value, qor::wire_order(from<std::uint16_t>(at)));
    else if constexpr (F == value_form::char16)
        to(value, static_cast<std::uint32_t>(qor::wire_order(from<std::uint16_t>(at))));
    else if constexpr (F == value_form::bits32)
        to(value, qor::wire_order(from<std::uint32_t>(at)));
    else if constexpr (F == value_form::long32)
        to(value, static_cast<std::int64_t>(static_cast<std::int32_t>(qor::wire_order(from<std::uint32_t>(at)))));
    else if constexpr (F == value_form::ulong32)
        to(value, static_cast<std::uint64_t>(qor::wire_order(from<std::uint32_t>(at))));
    else if constexpr (F == value_form::bits64)
        to(value, qor::wire_order(from<std::uint64_t>(at)));
    else if constexpr (F == value_form::enumeration)
        store_enum(qor::wire_order(from<std::uint32_t>(at)), value, *type);
    else
        static_assert(F == value_form::enumeration, "a form with wire bytes");
}

// Bytes of a member's header in the tagged form: the type tag, the type
// and data codes and the 32-bit length that counts itself.
inline constexpr unsigned tagged_head = 10;

// Where a row cell (a variant) keeps its registration, its status and its
// value, a value of more than in_place bytes by pointer: the compiled row
// copies below write cells without seeing the class, and variant.h checks
// that these hold.
namespace cell_layout {
inline constexpr std::size_t stride = 24;
inline constexpr std::size_t type = 0;
inline constexpr std::size_t status = 8; // four bytes, cleared by reading a value
inline constexpr std::size_t value = 16;
inline constexpr std::size_t in_place = 4;
} // namespace cell_layout

// The plain form of a class of built-in scalars and enumerations, and of
// bases stored as one word (stored_word), compiled from the C++ types of its
// member map (XTTI_MEMBERS): straight-line code as one would write by hand.
// A plan takes it only where every member's registration has the form and
// size its C++ type implies, and every such base's registration declares
// that word where the codec takes it.
struct plain_codec {
    std::uint32_t size;           // bytes of the plain form
    std::uint32_t count;          // entries of the member map
    value_form const* forms;      // per entry; other for transient ones and bases
    std::uint32_t const* sizes;   // per entry, the C++ type's
    std::uint32_t const* offsets; // per entry, where the codec takes it in the class
    std::uint32_t const* words;   // per entry, a base's word offset in it; no_word for the rest
    void (*encode)(void const* object, unsigned char* out);
    // `types` holds the registration of each entry, for enumerations.
    void (*decode)(unsigned char const* in, void* object, type_reg const* const* types);
    // A row of one cell per entry, one after another from `cells`: when
    // every cell holds exactly its entry's registration in `types` (one held
    // by pointer, its value), each member's bytes are copied into its cell,
    // clearing the status, or back; false, with nothing touched, otherwise.
    // Null for a class with a base: a base is no cell.
    bool (*get_row)(void const* object, void* cells, type_reg const* const* types);
    bool (*set_row)(void* object, void const* cells, type_reg const* const* types);
    // The tagged form of the current version, as a stream that keeps its
    // skip lengths in its window carries it: each archived entry behind its
    // header, the entry's tagged_head bytes of `heads` (its type tag, type
    // and data codes and the length of just its value), then the delimiter.
    std::uint32_t tagged_size;
    void (*encode_tagged)(void const* object, unsigned char* out, unsigned char const* heads);
    // False, with nothing stored, unless every header and the delimiter are
    // as `heads` has them.
    bool (*decode_tagged)(unsigned char const* in, void* object, type_reg const* const* types,
                          unsigned char const* heads);
};

// Bytes entry i takes in the codec's plain form.
constexpr unsigned codec_wire(plain_codec const& codec, std::uint32_t i)
{
    return codec.words[i] != no_word ? 4 : wire_size(codec.forms[i]);
}

// One entry of a member map, resolved.
struct planned_member {
    member const* entry;
    type_reg const* type; // null when the entry's type code is not registered
    std::uint32_t offset; // entry->offset
    value_form form;
    std::uint8_t wire; // wire_size(form)
};

class member_plan {
public:
    explicit member_plan(type_reg const& reg);

    // Entries that plain streams carry: all but transient ones, in map order.
    std::span<planned_member const> plain() const { return m_plain; }
    // Entries that archives carry: neither transient nor plain-only.
    std::span<planned_member const> archived() const { return m_archived; }
    // Bytes of the plain form when every plain entry is a registered scalar
    // or enumeration, so that it is the same for every object; 0 otherwise.
    std::uint32_t plain_fixed_size() const { return m_plain_fixed_size; }
    // The compiled plain form, when the class has one that fits its
    // registrations, and the registration of each map entry for it.
    plain_codec const* codec() const { return m_codec; }
    type_reg const* const* codec_types() const { return m_codec_types.data(); }
    // With the codec, each map entry's header in the tagged form, as the
    // codec's tagged encoding and decoding take them.
    unsigned char const* tagged_heads() const { return m_tagged_heads.data(); }

    // A base class the class derives from, directly or further up, and where
    // it lies in the class.
    struct base_entry {
        member const* entry;
        std::uint32_t offset;
    };
    // Every base, in the order a search by type code meets them: each base
    // entry, then the bases of its own class, then the next entry.
    std::span<base_entry const> bases() const { return m_bases; }

private:
    void add_bases(member_map const& map, std::uint32_t offset);
    void take_codec(member_map const& map);

    std::vector<planned_member> m_plain;
    std::vector<planned_member> m_archived;
    std::uint32_t m_plain_fixed_size = 0;
    plain_codec const* m_codec = nullptr;
    std::vector<type_reg const*> m_codec_types;
    std::vector<unsigned char> m_tagged_heads;
    std::vector<base_entry> m_bases;
};

// Calls f with the plan of a class registration, which initialise() makes.
// Before that there is none, and f gets one made for the call, whose types
// all stay unresolved as every lookup fails until then.
template <class F>
decltype(auto) with_plan(type_reg const& reg, F&& f)
{
    if (reg.plan) [[likely]]
        return f(*reg.plan);
    member_plan const made(reg);
    return f(made);
}

} // namespace xtti
