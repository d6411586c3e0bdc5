#pragma once

// Registrations of the show's maps whose keys and values are stored as
// objects: the stored forms of keys and values (counts checked against the
// input, pairs missing either skipped, the first of a key kept), lifecycle,
// and access by position to the n-th entry's value, so that the registry's
// container compare and text walk the values.

#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/xtti/containers.h"
#include "system/xtti/glue.h"

#include <iterator>

namespace Lumadex {

template <class Map>
void* IdMapGetVoid(unsigned int index, void*&, unsigned int&, void const* container, xtti::type_reg const&)
{
    auto& map = *static_cast<Map*>(const_cast<void*>(container));
    if (index >= map.size())
        return nullptr;
    auto entry = map.begin();
    std::advance(entry, index);
    return &entry->second;
}

// The stored forms of `Form` over the map `C`, but a load that fails leaves
// the map as it was instead of empty or part read.
template <class Form, class C>
struct WholeMapForm {
    static void save(qor::ostream& s, void const* p, xtti::type_reg const& reg) { Form::save(s, p, reg); }
    static void save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& reg)
    {
        Form::save_text(s, p, reg);
    }
    static void load(qor::istream& s, void* p, xtti::type_reg const& reg)
    {
        C read;
        Form::load(s, &read, reg);
        if (s.igood())
            static_cast<C*>(p)->swap(read);
    }
    static void load_text(qor::file_istream& s, void* p, xtti::type_reg const& reg)
    {
        C read;
        Form::load_text(s, &read, reg);
        if (s.igood())
            static_cast<C*>(p)->swap(read);
    }
};

} // namespace Lumadex

// Registers the map type `T` under `code` and `name` with the stored forms
// `form`, values of `value_code`, and its typedef `alias_code`.
#define LUMADEX_ID_MAP_(prefix, T, code, name, value_code, alias_code, form)                                           \
    XTTI_DEFINE_lifecycle(prefix, T) XTTI_DEFINE_form_of_(prefix, form) xtti::type_reg prefix##_type_reg(              \
        code, name, sizeof(T), nullptr, nullptr,                                                                       \
        [] {                                                                                                           \
            xtti::reg_spec s;                                                                                          \
            XTTI_SET_lifecycle(prefix, T) XTTI_SET_stream(prefix, T) XTTI_SET_text_stream(prefix, T) s.glue.get_void = \
                &Lumadex::IdMapGetVoid<T>;                                                                             \
            s.glue.compare = &xtti::container_compare;                                                                 \
            s.glue.to_text = &xtti::container_to_text;                                                                 \
            s.glue.from_text = &xtti::container_from_text;                                                             \
            return s;                                                                                                  \
        }(),                                                                                                           \
        value_code);                                                                                                   \
    XTTI_TYPE_CODE(T, code)                                                                                            \
    xtti::typedef_reg prefix##_alias_reg(alias_code, code);

// The same over keys of `key_code`, a failed load leaving the map whole.
#define LUMADEX_WHOLE_ID_MAP(prefix, T, code, name, key_code, value_code, alias_code)                                  \
    template <class C>                                                                                                 \
    using prefix##_object_map = Lumadex::WholeMapForm<xtti::object_map<C, key_code, value_code>, C>;                   \
    LUMADEX_ID_MAP_(prefix, T, code, name, value_code, alias_code, prefix##_object_map<T>)
