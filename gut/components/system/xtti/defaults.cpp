/*
 * Supplies the operations that a type registration can point to in place of its own: raw byte
 * handling for plain values, conversion between names and values for enumerations, and walks over
 * the members of a class or the elements of a container. These operations know the type only
 * through the type_reg they are given, so its size, value map, member map or container access must
 * be set for those that read them. The walks fetch the registration of each member or element and
 * call its functions, which may lead back here for nested types.
 */
#include "system/xtti/defaults.h"

#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/xtti.h"

#include <cstring>
#include <cwctype>
#include <new>

namespace xtti {

namespace {

bool equal_ignoring_case(wchar_t const* a, wchar_t const* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b)))
            return false;
    // Both strings must end together, so "Mar" does not match "March".
    return *a == *b;
}

std::int32_t sign(std::int64_t d)
{
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

} // namespace

void* POD_ctor(type_reg const& reg)
{
    // The bytes are left as the allocator gave them; a caller that needs a defined value has to
    // write one first.
    return ::operator new(reg.size);
}

void POD_dtor(void* p, type_reg const&)
{
    ::operator delete(p);
}

void POD_pctor(void*, type_reg const&) {}

void POD_pdtor(void*, type_reg const&) {}

void* POD_cpyctor(void const* src, type_reg const& reg)
{
    void* p = ::operator new(reg.size);
    std::memcpy(p, src, reg.size);
    return p;
}

void POD_pcpyctor(void* dst, void const* src, type_reg const& reg)
{
    if (dst)
        std::memcpy(dst, src, reg.size);
}

void POD_ass(void* dst, void const* src, type_reg const& reg)
{
    // memcpy may not be given overlapping ranges, so assigning a value to itself is skipped.
    if (dst != src)
        std::memcpy(dst, src, reg.size);
}

void* enum_ctor(type_reg const& reg)
{
    void* p = ::operator new(reg.size);
    set_enum_value(p, reg, reg.values->default_value);
    return p;
}

void enum_pctor(void* p, type_reg const& reg)
{
    if (p)
        set_enum_value(p, reg, reg.values->default_value);
}

std::int32_t compare_enum(void const* a, void const* b, type_reg const& reg)
{
    // The order is that of unsigned values: a 32-bit enumerator stored as -1 reads as 0xFFFFFFFF
    // and sorts after 3.
    std::uint32_t x = enum_value(a, reg);
    std::uint32_t y = enum_value(b, reg);
    return x < y ? -1 : x > y ? 1 : 0;
}

void enum_to_text(qor::text_base<wchar_t>& text, void const* p, type_reg const& reg)
{
    if (wchar_t const* name = reg.values->get_text(enum_value(p, reg)))
        text << name;
}

void enum_from_text(qor::text_base<wchar_t>& text, void* p, type_reg const& reg)
{
    value_map const& map = *reg.values;
    // The count ends the search where the names end, even when the map's last value lies further
    // on; values beyond the names cannot be reached by text.
    for (std::uint32_t v = map.first; v - map.first < map.count && v <= map.last; ++v) {
        wchar_t const* name = map.get_text(v);
        if (name && equal_ignoring_case(text.c_str(), name)) {
            set_enum_value(p, reg, v);
            text.extract(text.length());
            return;
        }
    }
    // On a miss the object still gets a definite value, and the text is not extracted as it is
    // after a match.
    set_enum_value(p, reg, map.unmatched_value);
}

void class_to_text(qor::text_base<wchar_t>& text, void const* p, type_reg const& reg)
{
    member_map const& map = *reg.members;
    std::uint32_t const n = map.num_entries();
    for (std::uint32_t i = 0; i < n; ++i) {
        member const& entry = map.entries[i];
        type_reg const* type = find_type(entry.type);
        if (type && type->to_text)
            type->to_text(text, static_cast<char const*>(p) + entry.offset, *type);
        // The separator depends on the position alone: if the second of three members has no text
        // function, the result has the shape "a, , c".
        if (i + 1 < n)
            text << L", ";
    }
}

void class_from_text(qor::text_base<wchar_t>&, void*, type_reg const&) {}

std::int32_t class_compare(void const* a, void const* b, type_reg const& reg)
{
    for (member const& entry : *reg.members) {
        type_reg const* type = find_type(entry.type);
        // A member of an unregistered type stops the comparison with an exception, whereas a
        // registered type without a compare function is passed over and cannot make two objects
        // differ.
        if (!type)
            throw unknown((qor::text_base<wchar_t>(L"unrecognised type code %1") % unsigned(entry.type)).c_str());
        if (!type->compare)
            continue;
        std::int32_t r = type->compare(static_cast<char const*>(a) + entry.offset,
                                       static_cast<char const*>(b) + entry.offset, *type);
        if (r)
            return r;
    }
    return 0;
}

std::int32_t container_compare(void const* a, void const* b, type_reg const& reg)
{
    type_reg const& element = TypeReg(reg.element_code);
    void const* ca = static_cast<char const*>(a) + reg.container_offset;
    void const* cb = static_cast<char const*>(b) + reg.container_offset;
    // Each container has its own cursor and index, which get_void receives again at every step;
    // sharing them would mix up the two walks.
    void* cursor_a = nullptr;
    void* cursor_b = nullptr;
    unsigned index_a = 0xFFFFFFFF;
    unsigned index_b = 0xFFFFFFFF;
    for (unsigned i = 0;; ++i) {
        void const* ea = reg.get_void(i, cursor_a, index_a, ca, reg);
        void const* eb = reg.get_void(i, cursor_b, index_b, cb, reg);
        // When one side ends first, the shorter sorts first: {1, 2} against {1, 2, 3} finds no
        // third element on the left and gives -1. Both ending together gives 0.
        if (!ea || !eb)
            return sign((ea ? 1 : 0) - (eb ? 1 : 0));
        if (element.compare) {
            if (std::int32_t r = element.compare(ea, eb, element))
                return r;
        }
    }
}

void container_to_text(qor::text_base<wchar_t>&, void const*, type_reg const&) {}

void container_from_text(qor::text_base<wchar_t>&, void*, type_reg const&) {}

} // namespace xtti
