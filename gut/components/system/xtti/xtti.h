#pragma once

// The registry of persistent types: every type that is stored, sent or shown
// generically is registered once, at library load, under a fixed type code
// that is the same in every library and every stored archive. Given a code
// and an address, the archive encodings, variants and data trees can do
// anything the type supports without knowing it.

#include "system/qorlib/exception.h"
#include "system/qorlib/string.h"

#include <cstddef>
#include <cstdint>

namespace qor {
template <class T>
class text_base;
class istream;
class ostream;
class file_istream;
class file_ostream;
} // namespace qor

namespace Os::Log {
class Context;
}

class DataTreeIterator;
class RowBuffer;

namespace xtti {

using type_code = std::uint32_t;
using data_code = std::uint32_t;

// The system's codes; codes above stay free for test-only types.
inline constexpr type_code max_type_code = 1657;
inline constexpr type_code first_test_code = 60000;
inline constexpr type_code last_test_code = 60999;
// Slots of the table: every system and test code indexes it directly.
inline constexpr std::uint32_t table_size = last_test_code + 1;
inline constexpr data_code max_data_code = 3296;

// True for the codes a registration may use.
constexpr bool valid_code(type_code code)
{
    return (code >= 1 && code <= max_type_code) || (code >= first_test_code && code <= last_test_code);
}

// Type flags.
enum : std::uint16_t {
    type_single_field = 0x1, // data trees show the class as one field
};

// Member flags.
enum : std::uint16_t {
    member_base = 0x2,         // a base-class entry
    member_no_field = 0x4,     // not a data-tree field
    member_transient = 0x8,    // never stored
    member_not_archived = 0x10 // stored in plain streams only
};

// The word offset of a type whose stored form is not one word of its own.
inline constexpr std::uint32_t no_word = 0xFFFFFFFF;

// How a value is laid out in memory and on the wire, big-endian there.
enum class value_form : std::uint8_t {
    other,       // the type's own save and load
    byte,        // 1 byte, as it is (char, signed char, unsigned char)
    boolean,     // 1 byte, 1 or 0; any other byte reads as true
    bits16,      // 2 bytes (short, unsigned short)
    char16,      // the low 16 bits of a wchar_t, zero-extended on reading
    bits32,      // 4 bytes (int, unsigned int, float)
    long32,      // the low 32 bits of a long, sign-extended on reading
    ulong32,     // the low 32 bits of an unsigned long, zero-extended on reading
    bits64,      // 8 bytes (double)
    enumeration, // 32 bits of an enumeration of the registration's size, range-checked on reading
};
inline constexpr unsigned value_form_count = static_cast<unsigned>(value_form::enumeration) + 1;

struct type_reg;
class member_plan;
struct plain_codec;

using save_fn = void (*)(qor::ostream&, void const*, type_reg const&);
using load_fn = void (*)(qor::istream&, void*, type_reg const&);
using save_text_fn = void (*)(qor::file_ostream&, void const*, type_reg const&);
using load_text_fn = void (*)(qor::file_istream&, void*, type_reg const&);
using pctor_fn = void (*)(void*, type_reg const&);
using pdtor_fn = void (*)(void*, type_reg const&);
using ctor_fn = void* (*)(type_reg const&);
using dtor_fn = void (*)(void*, type_reg const&);
using cpyctor_fn = void* (*)(void const*, type_reg const&);
using ass_fn = void (*)(void*, void const*, type_reg const&);
using pcpyctor_fn = void (*)(void*, void const*, type_reg const&);
using compare_fn = std::int32_t (*)(void const*, void const*, type_reg const&);
using to_text_fn = void (*)(qor::text_base<wchar_t>&, void const*, type_reg const&);
using from_text_fn = void (*)(qor::text_base<wchar_t>&, void*, type_reg const&);
// Element `index` of the container, or null past its end. Callers ask for
// 0, 1, 2, ... and keep one cursor pair per container (null, 0xFFFFFFFF at
// first), which an implementation may use to step on without starting over.
using get_void_fn = void* (*)(unsigned index, void*& cursor, unsigned& cursor_index, void const* container,
                              type_reg const&);

// The get_void of a class that takes its container interface from a
// container base; initialise() replaces it by the base's. Never called.
void* container_api(unsigned, void*&, unsigned&, void const*, type_reg const&);

// A get_void that is a real function rather than the container_api marker.
inline bool is_container_function(get_void_fn f)
{
    return f && f != &container_api;
}

// One member or base entry of a class.
struct member {
    std::uint32_t offset;  // of the member or base sub-object inside the class
    std::uint16_t flags;   // member_*
    std::uint16_t type;    // type code of the member or base
    std::uint16_t data;    // data code
    wchar_t const* name;   // member name; for a base, the base's type name
    std::uint16_t version; // first archive version holding it; 0 = all
};

// A pseudo-member computed by functions for data trees.
struct calculated_member {
    data_code data; // 0 ends a list
    void (*get)(void const* object, DataTreeIterator&, RowBuffer&);
    void (*set)(void* object, DataTreeIterator&, RowBuffer const&);
};

// One member that older archive versions store instead of the current ones.
struct conversion_entry {
    std::uint16_t type;          // type code of the converted value
    std::uint16_t data;          // data code it is stored under
    std::uint16_t first_version; // archive versions it applies to, inclusive
    std::uint16_t last_version;
};

struct conversion_map {
    conversion_entry const* entries;
    // Fills the converted value (constructed in `storage`) from the object.
    bool (*convert_to)(void* storage, type_reg const& type, data_code data, void const* object);
    // Applies a stored converted value to the object.
    bool (*convert_from)(void const* value, type_reg const& type, data_code data, void* object);
    std::uint16_t count;

    // The entry stored under the data code, or null.
    conversion_entry const* find(data_code data) const;
};

// Whether a stored member that is no current member may be handed to the
// class's convert_from: false, with the stream failed, when an entry names
// its data code with another type, since the handler casts the value to the
// entry's type.
bool convertible(qor::istream& s, type_reg const& stored, data_code data, type_reg const& reg);

// The layout of a class: its members in declaration order, then its bases.
struct member_map {
    std::uint16_t num_members = 0;
    std::uint16_t num_bases = 0;
    member const* entries = nullptr;
    calculated_member const* calculated = nullptr; // ends with data code 0
    conversion_map const* conversion = nullptr;
    plain_codec const* codec = nullptr; // compiled plain form, where the C++ types allow one

    constexpr member_map() = default;
    constexpr member_map(std::uint16_t members, std::uint16_t bases, member const* list,
                         calculated_member const* calc = nullptr, conversion_map const* conv = nullptr)
        : num_members(members), num_bases(bases), entries(list), calculated(calc), conversion(conv)
    {}
    // Counts the entries; every base must follow every member.
    template <std::size_t N>
    member_map(member const (&list)[N], calculated_member const* calc = nullptr, conversion_map const* conv = nullptr)
        : member_map(list, N, calc, conv)
    {}
    member_map(member const* list, std::size_t count, calculated_member const* calc, conversion_map const* conv,
               plain_codec const* compiled = nullptr);

    std::uint32_t num_entries() const { return num_members + num_bases; }
    member const* begin() const { return entries; }
    member const* end() const { return entries + num_entries(); }
    member const* bases() const { return entries + num_members; }
};

// One name of an enumeration value: a text id of the language table, or the
// text itself.
struct enum_text {
    std::uint32_t id = 0;
    wchar_t const* text = nullptr;

    constexpr enum_text(unsigned text_id) : id(text_id) {}
    constexpr enum_text(wchar_t const* literal) : text(literal) {}
};

// An enumeration: its valid range and one name per value.
struct value_map {
    std::uint32_t default_value;   // of a new object and of an out-of-range stored value
    std::uint32_t unmatched_value; // parsing a name that names no value
    std::uint32_t first;           // valid values, inclusive
    std::uint32_t last;
    std::uint32_t count; // entries of names, entry i for value first + i
    enum_text const* names;

    // The name in the current language; the text 1310 of the current table
    // for a value outside first..last. Null when the table has no text.
    wchar_t const* get_text(std::uint32_t value) const;
    // The name in the English table; for first <= value <= last.
    wchar_t const* get_english(std::uint32_t value) const;
    bool in_range(std::uint32_t value) const { return value >= first && value <= last; }
};

// The glue of one type; any entry may be null where the type does not
// support the operation.
struct glue_table {
    save_fn save = nullptr;
    load_fn load = nullptr;
    save_text_fn save_text = nullptr;
    load_text_fn load_text = nullptr;
    pctor_fn pctor = nullptr;
    pdtor_fn pdtor = nullptr;
    ctor_fn ctor = nullptr;
    dtor_fn dtor = nullptr;
    cpyctor_fn cpyctor = nullptr;
    ass_fn ass = nullptr;
    pcpyctor_fn pcpyctor = nullptr;
    compare_fn compare = nullptr;
    to_text_fn to_text = nullptr;
    from_text_fn from_text = nullptr;
    get_void_fn get_void = nullptr;
};

// The flags and glue of a registration being put together.
struct reg_spec {
    glue_table glue;
    unsigned flags = 0;
    std::uint32_t word_offset = no_word;
};

// One registered type: an object with static storage duration owned by the
// registering library. Constructing it enters it in the table.
struct type_reg {
    type_reg(type_code code, char const* name, unsigned size, unsigned flags, member_map const* members,
             value_map const* values, save_fn save, load_fn load, save_text_fn save_text, load_text_fn load_text,
             pctor_fn pctor, pdtor_fn pdtor, ctor_fn ctor, dtor_fn dtor, cpyctor_fn cpyctor, ass_fn ass,
             pcpyctor_fn pcpyctor, compare_fn compare, to_text_fn to_text, from_text_fn from_text, get_void_fn get_void,
             type_code element_code);
    type_reg(type_code code, char const* name, unsigned size, unsigned flags, member_map const* members,
             value_map const* values, glue_table const& glue, type_code element_code);
    type_reg(type_code code, char const* name, unsigned size, member_map const* members, value_map const* values,
             reg_spec const& spec, type_code element_code)
        : type_reg(code, name, size, spec.flags, members, values, spec.glue, element_code)
    {
        word_offset = spec.word_offset;
    }
    ~type_reg();
    type_reg(type_reg const&) = delete;
    type_reg& operator=(type_reg const&) = delete;

    bool is_class() const { return members != nullptr; }

    type_code code;
    char const* name; // as written in the source; its mangled form names text elements
    std::uint32_t size;
    std::uint16_t flags;
    member_map const* members; // classes only
    value_map const* values;   // enumerations only
    type_code element_code;    // containers: the element's code
    save_fn save;
    load_fn load;
    save_text_fn save_text;
    load_text_fn load_text;
    pctor_fn pctor;
    pdtor_fn pdtor;
    ctor_fn ctor;
    dtor_fn dtor;
    cpyctor_fn cpyctor;
    ass_fn ass;
    pcpyctor_fn pcpyctor;
    compare_fn compare;
    to_text_fn to_text;
    from_text_fn from_text;
    get_void_fn get_void;
    std::uint32_t container_offset; // of the container base, set by initialise()
    member_plan const* plan;        // classes: their resolved members, made by initialise()
    value_form form;                // of its values (form_of), set by initialise(); other before
    // Where the type's whole stored form, plain and tagged alike, is one
    // 32-bit word of the value (its save and load write and read just that),
    // the word's offset in it; no_word for every other type.
    std::uint32_t word_offset = no_word;

private:
    void enter();
};

// An alias: the code `alias` names the registration of `target`.
struct typedef_reg {
    typedef_reg(type_code alias, type_code target);
    ~typedef_reg();
    typedef_reg(typedef_reg const&) = delete;
    typedef_reg& operator=(typedef_reg const&) = delete;

    type_code alias;
    type_code target;
};

// The label of a data code; the registry keeps no table of labels.
struct data_label_reg {
    data_label_reg(data_code data, wchar_t const* label);

    data_code data;
    wchar_t const* label;
};

// A type code that is not registered.
class unknown : public qor::runtime {
public:
    // "type code %1 is not registered"
    explicit unknown(type_code code);
    explicit unknown(wchar_t const* message) : qor::runtime(message) {}
};

// A cast between registered types that are not related.
class cant_convert : public qor::runtime {
public:
    explicit cant_convert(wchar_t const* message) : qor::runtime(message) {}
};

// The table: typeDatabase[code] for code < numTypes, null for an empty slot.
// numTypes is 0 until initialise(), so no lookup succeeds before it. Read only.
extern type_reg** typeDatabase;
extern std::uint32_t numTypes;

// Resolves aliases, links classes to their container base and closes the
// registry; a registration after it is fatal. Call once, before threads start.
void initialise();
bool is_initialised();
// Releases the table; the last registration object to go calls it.
void cleanup();

// The registration, or null.
inline type_reg const* find_type(type_code code)
{
    return code < numTypes ? typeDatabase[code] : nullptr;
}
[[noreturn]] void throw_unknown(type_code code);
// The registration; throws unknown.
inline type_reg const& TypeReg(type_code code)
{
    if (type_reg const* reg = find_type(code)) [[likely]]
        return *reg;
    throw_unknown(code);
}

// The member with the data code anywhere in the class, its bases and its
// class-typed members (depth first), or a calculated member: sets m or c (the
// other null), the class that declares it and its offset from the object.
bool find_member(type_reg const& type, data_code data, member const*& m, calculated_member const*& c,
                 type_reg const*& owner, unsigned& offset);

// The base entry of type `base` among the bases of `type` (depth first), with
// the base sub-object's offset; null and 0 when it is not a base.
member const* find_base(type_reg const& type, type_code base, unsigned& offset);
// The offset of `base` inside `derived`; 0xFFFFFFFF when unrelated and the
// action is not throw_on.
unsigned do_get_base_offset(type_code derived, type_code base, exception_action action);
// 0 for the same code, else do_get_base_offset.
unsigned get_thunk(type_code derived, type_code base, exception_action action);
// From an object to its base sub-object, and back; null for null or unrelated.
void* down_cast(void* p, type_code derived, type_code base, exception_action action);
void const* down_cast(void const* p, type_code derived, type_code base, exception_action action);
void* up_cast(void* p, type_code base, type_code derived, exception_action action);
void const* up_cast(void const* p, type_code base, type_code derived, exception_action action);
// The same object seen as `to`; null when the types are unrelated.
void* do_void_cast(void* p, type_code from, type_code to);
// The nearest base (depth first) with a real get_void, and its offset.
member const* do_find_get_void(type_reg const& type, unsigned offset_so_far, unsigned& offset);

// The registry's log context "Xtti".
Os::Log::Context const& XttiLogContext();

} // namespace xtti

// The registered code of T; one specialisation per registered type, declared
// next to the type (XTTI_DECLARE) and defined next to its registration. For
// a class whose objects know their most derived type, the object's own code.
template <class T>
xtti::type_code get_type_code(T const* p);

namespace xtti {

// The name the registry holds for an enumeration value, in the current
// language: "Not an enum" for a registered type without value names, empty
// for a value the table has no text for; throws unknown for an unregistered type.
wchar_t const* enum_name(type_code code, std::uint32_t value);

template <class E>
wchar_t const* _txt(E const& value)
{
    return enum_name(get_type_code(&value), static_cast<std::uint32_t>(value));
}

} // namespace xtti
