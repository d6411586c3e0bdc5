#pragma once

// Glue of registered containers. Two stored forms exist side by side:
//
//   XTTI_VECTOR(prefix, T, code, name, element_code)        elements stored bare
//   XTTI_STD_CONTAINER(prefix, T, code, name, element_code) elements stored as objects
//   XTTI_STD_MAP(prefix, T, code, name, element_code)       keys and values stored as objects
//   XTTI_OWNER_DLIST(prefix, T, code, name, element_code)   an owning intrusive list of objects
//   XTTI_STATIC_VECTOR(prefix, T, code, name, element_code) bare, at most the capacity kept
//
// All store the element count (32-bit big-endian) first and, on tagged
// streams, close with the delimiter tag; in text archives they are one
// element with a "size" attribute around one element per value (a map's
// pairs counted once). Vectors and containers compare element by element;
// none has a display text.

#include "system/qorlib/dlist.h"
#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/vector.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/glue.h"
#include "system/xtti/member_plan.h"
#include "system/xtti/nested_load.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace xtti {

namespace container_detail {

template <class C>
concept reservable = requires(C c)
{
    c.reserve(1u);
};

template <class C>
concept random_access = requires(C const c)
{
    c[0u];
    c.size();
};

template <class C>
concept qor_vector = requires(C c, typename C::value_type const& v)
{
    c.resize_capacity(1u, v, 1u, true);
};

template <class C, class E>
void add(C& c, E const& e)
{
    if constexpr (requires { c.push_back(e); })
        c.push_back(e);
    else
        c.insert(e);
}

// Every element of a text archive takes at least a tag of one character.
inline constexpr unsigned min_element_chars = 3;

// Refuses a stored count whose elements the vector limit cannot hold, or
// that the input left cannot hold: in binary streams the bytes left, each
// element taking at least `unit` of them; in text streams the characters
// left.
template <class E>
bool count_fits(qor::istream& s, std::uint32_t count, unsigned unit)
{
    if (!qor::fits_vector_limit(count, sizeof(E))) {
        s.setifail(L"container count exceeds the vector limit");
        return false;
    }
    return s.check_count(count, unit);
}

template <class E>
bool count_fits(qor::file_istream& s, std::uint32_t count)
{
    if (!qor::fits_vector_limit(count, sizeof(E))) {
        s.setifail(L"container count exceeds the vector limit");
        return false;
    }
    return s.check_count(count, min_element_chars, s.chars_left());
}

// Room made for elements before any is read. Containers nested in one
// another may each claim all the input left, and room for every claim would
// be made before a single element arrived; so no more than this is made
// ahead, and past it a container grows as its elements arrive.
inline constexpr std::size_t first_room_bytes = 4096;

template <class E>
std::uint32_t first_room(std::uint32_t count)
{
    std::size_t const most = std::max<std::size_t>(1, first_room_bytes / sizeof(E));
    return static_cast<std::uint32_t>(std::min<std::size_t>(count, most));
}

// Doubles a full vector's room, up to the count.
template <class C>
void make_room(C& c, std::uint32_t count)
{
    using E = typename C::value_type;
    if (c.size() == c.capacity()) {
        auto const doubled = std::min<std::uint64_t>(count, 2ull * c.capacity());
        c.resize_capacity(c.size(), E(), static_cast<unsigned>(doubled), false);
    }
}

// Reads elements into the vector one at a time until it holds `count`, each
// made just before `load` fills it; the room doubles as they arrive. Stops
// at the first that `load` reports failed.
template <class C, class Load>
void fill_rest(C& c, std::uint32_t count, Load&& load)
{
    using E = typename C::value_type;
    while (c.size() < count) {
        make_room(c, count);
        c.resize_capacity(c.size() + 1, E(), c.capacity(), false);
        if (!load(c.back()))
            return;
    }
}

// The same into the empty vector, with room for the first elements made ahead.
template <class C, class Load>
void fill(C& c, std::uint32_t count, Load&& load)
{
    using E = typename C::value_type;
    if (count == 0)
        return;
    c.resize_capacity(0, E(), first_room<E>(count), true);
    fill_rest(c, count, load);
}

// The form a container's elements of C++ type E travel in when the element
// type is the built-in scalar of E's kind, so that a container of them is
// read without a call per element; other for every other type, enumerations
// included, whose values are checked against their registration.
template <class E>
constexpr value_form scalar_element_form()
{
    constexpr value_form form = scalar_form_of<E>();
    return form == value_form::enumeration ? value_form::other : form;
}

// Values of form F from their wire bytes, one after another.
template <value_form F, class E>
void decode_run(unsigned char const* __restrict in, E* __restrict out, unsigned n, type_reg const& element)
{
    constexpr unsigned wire = wire_size(F);
    for (unsigned i = 0; i < n; ++i)
        decode_form<F>(in + i * wire, out + i, &element);
}

// fill for elements of form F, read as the element type's own load reads
// them, when the input left holds them all (a stream that cannot tell goes
// element by element): the vector is made `count` long at once and filled a
// run at a time, from the stream's window as far as it holds whole
// elements, else through read() a chunk at a time. A read that throws
// leaves only the elements read whole.
template <value_form F, class C>
void fill_scalars(qor::istream& s, C& c, std::uint32_t count, type_reg const& element)
{
    using E = typename C::value_type;
    constexpr unsigned wire = wire_size(F);
    constexpr unsigned chunk_bytes = 4096;
    std::int32_t const left = s.isize();
    if (left < 0 || static_cast<std::uint64_t>(left) < std::uint64_t(count) * wire) {
        fill(c, count, [&](E& e) {
            element.load(s, &e, element);
            return s.igood();
        });
        return;
    }
    if (count == 0)
        return;
    c.resize_capacity(count, E(), count, true);
    std::uint32_t done = 0;
    try {
        unsigned char chunk[chunk_bytes];
        while (done < count) {
            std::uint32_t held = 0;
            unsigned char const* p = s.peek_window(held);
            std::uint32_t n = std::min(count - done, held / wire);
            if (n > 0) {
                s.get_room(n * wire);
            } else {
                n = std::min(count - done, chunk_bytes / wire);
                s.read(chunk, n * wire);
                if (!s.igood())
                    return;
                p = chunk;
            }
            decode_run<F>(p, c.data() + done, n, element);
            done += n;
        }
    } catch (...) {
        c.resize_capacity(done, E(), count, false);
        throw;
    }
}

// Bytes before the value of a stored object of a built-in scalar: the type
// tag and code, and where the stream keeps skip lengths in its window the
// length; 0 on a stream whose skip lengths load_object reads some other way.
inline unsigned scalar_object_head(qor::istream const& s)
{
    if (s.m_tagged != s.skips_in_window())
        return 0;
    return s.skips_in_window() ? 8 : 4;
}

// Stored objects of form F and the code `code` (the container's element
// code) taken straight from the window, as many as it holds whole and up to
// `most`, each added to the container as load_object would read it and its
// value be copied out of it; the count taken. Stops at the first that is
// anything else, for load_object to take.
template <value_form F, class C>
std::uint32_t take_scalar_objects(qor::istream& s, C& c, unsigned head, type_code code, std::uint32_t most,
                                  type_reg const& element)
{
    using E = typename C::value_type;
    constexpr unsigned wire = wire_size(F);
    unsigned const step = head + wire;
    std::uint32_t held = 0;
    unsigned char const* p = s.peek_window(held);
    std::uint32_t const n = std::min(most, held / step);
    std::uint32_t const tag_and_code = qor::wire_order(std::uint32_t(qor::tag_type) << 16 | (code & 0xFFFF));
    std::uint32_t const length = qor::wire_order(std::uint32_t(4 + wire));
    if constexpr (reservable<C>) {
        // Room for what the window holds, as those elements are there, grown
        // geometrically and never past the count.
        if (c.capacity() < c.size() + n)
            c.reserve(std::min<std::size_t>(c.size() + most, std::max<std::size_t>(c.size() + n, 2 * c.capacity())));
    }
    std::uint32_t taken = 0;
    for (; taken < n; ++taken, p += step) {
        std::uint32_t got;
        std::memcpy(&got, p, sizeof got);
        if (got != tag_and_code)
            break;
        if (head == 8) {
            std::memcpy(&got, p + 4, sizeof got);
            if (got != length)
                break;
        }
        E value;
        decode_form<F>(p + head, &value, &element);
        add(c, value);
    }
    s.get_room(taken * step);
    return taken;
}

// The frame of every container's stored forms. In binary the count, then
// what `save_values` writes, then on a tagged stream the delimiter; in text
// one element with the "size" attribute around the values.
template <class SaveValues>
void save_counted(qor::ostream& s, std::size_t size, SaveValues save_values)
{
    s << static_cast<unsigned int>(size);
    save_values();
    if (s.m_tagged)
        s.save_tag(qor::tag_delimit);
}

template <class SaveValues>
void save_text_counted(qor::file_ostream& s, type_reg const& reg, std::size_t size, SaveValues save_values)
{
    s.save_element_start(reg.name, reg.code);
    s.save_attribute(L"size", static_cast<unsigned>(size));
    s.save_attribute_end();
    save_values();
    s.save_element_end(reg.name);
}

// Reading either frame empties the container and checks the count before
// `read_values(count)` reads the values; a container whose values failed is
// left empty and the frame's end is not read. E is the unit of the vector
// limit; in binary each element takes at least `unit` bytes.
template <class E, class C, class ReadValues>
void load_counted(qor::istream& s, C& c, unsigned unit, ReadValues read_values)
{
    unsigned int count = 0;
    s >> count;
    c.clear();
    if (!s.igood() || !count_fits<E>(s, count, unit))
        return;
    read_values(count);
    if (!s.igood()) {
        c.clear();
        return;
    }
    if (s.m_tagged)
        s.load_tag(qor::tag_delimit);
}

template <class E, class C, class ReadValues>
void load_text_counted(qor::file_istream& s, C& c, type_reg const& reg, ReadValues read_values)
{
    s.load_element_start(reg.name, reg.code);
    unsigned count = 0;
    s.load_attribute(L"size", count);
    s.load_attribute_end();
    c.clear();
    if (!s.igood() || !count_fits<E>(s, count))
        return;
    read_values(count);
    if (!s.igood()) {
        c.clear();
        return;
    }
    s.load_element_end(reg.name);
}

// The text frame around `count` calls of `read_one(c)`, each adding one
// element read from the stream, with room for the first made ahead where
// the container takes it.
template <class E, class C, class ReadOne>
void load_text_each(qor::file_istream& s, C& c, type_reg const& reg, ReadOne read_one)
{
    load_text_counted<E>(s, c, reg, [&](unsigned count) {
        if constexpr (reservable<C>)
            c.reserve(first_room<E>(count));
        for (unsigned i = 0; i < count && s.igood(); ++i)
            read_one(c);
    });
}

} // namespace container_detail

// Element access shared by both forms. A set or list keeps its last position
// in the cursor pair where its iterator fits a pointer, so that asking for
// 0, 1, 2, ... steps on instead of walking from the first element each time.
template <class C>
void* container_get_void(unsigned index, void*& cursor, unsigned& cursor_index, void const* container, type_reg const&)
{
    C& c = *static_cast<C*>(const_cast<void*>(container));
    if constexpr (container_detail::random_access<C>) {
        return index < c.size() ? &c[index] : nullptr;
    } else {
        using It = typename C::iterator;
        constexpr bool cached = sizeof(It) == sizeof(void*) && std::is_trivially_copyable_v<It>;
        It it = c.begin();
        unsigned at = 0;
        if constexpr (cached) {
            if (cursor && cursor_index != 0xFFFFFFFF && cursor_index <= index) {
                it = std::bit_cast<It>(cursor);
                at = cursor_index;
            }
        }
        for (; at < index && it != c.end(); ++at)
            ++it;
        if (it == c.end())
            return nullptr;
        if constexpr (cached) {
            cursor = std::bit_cast<void*>(it);
            cursor_index = index;
        }
        return const_cast<void*>(static_cast<void const*>(&*it));
    }
}

// Elements written by the element type's own save, without tags.
template <class C>
struct bare_container {
    using E = typename C::value_type;

    static void save(qor::ostream& s, void const* p, type_reg const& reg)
    {
        C const& c = *static_cast<C const*>(p);
        container_detail::save_counted(s, c.size(), [&] {
            type_reg const& element = TypeReg(reg.element_code);
            for (E const& e : c)
                element.save(s, &e, element);
        });
    }

    static void load(qor::istream& s, void* p, type_reg const& reg)
    {
        C& c = *static_cast<C*>(p);
        container_detail::load_counted<E>(s, c, 1, [&](unsigned count) {
            type_reg const& element = TypeReg(reg.element_code);
            constexpr value_form form = container_detail::scalar_element_form<E>();
            if constexpr (form != value_form::other) {
                if (element.form == form) {
                    container_detail::fill_scalars<form>(s, c, count, element);
                    return;
                }
            }
            container_detail::fill(c, count, [&](E& e) {
                element.load(s, &e, element);
                return s.igood();
            });
        });
    }

    static void save_text(qor::file_ostream& s, void const* p, type_reg const& reg)
    {
        C const& c = *static_cast<C const*>(p);
        type_reg const& element = TypeReg(reg.element_code);
        container_detail::save_text_counted(s, reg, c.size(), [&] {
            for (E const& e : c)
                element.save_text(s, &e, element);
        });
    }

    static void load_text(qor::file_istream& s, void* p, type_reg const& reg)
    {
        C& c = *static_cast<C*>(p);
        container_detail::load_text_counted<E>(s, c, reg, [&](unsigned count) {
            type_reg const& element = TypeReg(reg.element_code);
            container_detail::fill(c, count, [&](E& e) {
                element.load_text(s, &e, element);
                return s.igood();
            });
        });
    }
};

// A static vector of fixed capacity (qor::static_vector), its elements
// written bare. A stored count above the capacity keeps the leading
// elements in binary, reading the rest into a scratch element and dropping
// them; in text it keeps none and skips the elements to the container's end.
template <class C>
struct static_container {
    using E = typename C::value_type;

    static void save(qor::ostream& s, void const* p, type_reg const& reg) { bare_container<C>::save(s, p, reg); }
    static void save_text(qor::file_ostream& s, void const* p, type_reg const& reg)
    {
        bare_container<C>::save_text(s, p, reg);
    }

    static void load(qor::istream& s, void* p, type_reg const& reg)
    {
        C& c = *static_cast<C*>(p);
        unsigned int count = 0;
        s >> count;
        c.clear();
        // Every element takes at least a byte, those dropped included.
        if (!s.igood() || !s.check_count(count, 1))
            return;
        type_reg const& element = TypeReg(reg.element_code);
        c.init(count);
        for (E& e : c)
            if (!load_one(s, e, element)) {
                c.clear();
                return;
            }
        for (unsigned int i = C::capacity(); i < count; ++i) {
            E dropped;
            if (!load_one(s, dropped, element)) {
                c.clear();
                return;
            }
        }
        if (s.m_tagged)
            s.load_tag(qor::tag_delimit);
    }

    static void load_text(qor::file_istream& s, void* p, type_reg const& reg)
    {
        C& c = *static_cast<C*>(p);
        s.load_element_start(reg.name, reg.code);
        unsigned count = 0;
        s.load_attribute(L"size", count);
        s.load_attribute_end();
        c.clear();
        if (!s.igood())
            return;
        if (count > C::capacity()) {
            s.skip_element(static_cast<unsigned>(s.m_depth), reg.name);
            return;
        }
        type_reg const& element = TypeReg(reg.element_code);
        c.init(count);
        for (E& e : c) {
            element.load_text(s, &e, element);
            if (!s.igood()) {
                c.clear();
                return;
            }
        }
        s.load_element_end(reg.name);
    }

private:
    static bool load_one(qor::istream& s, E& e, type_reg const& element)
    {
        element.load(s, &e, element);
        return s.igood();
    }
};

// Elements written as objects with their type codes.
template <class C>
struct object_container {
    using E = typename C::value_type;

    static void save(qor::ostream& s, void const* p, type_reg const& reg)
    {
        C const& c = *static_cast<C const*>(p);
        container_detail::save_counted(s, c.size(), [&] {
            type_code const code = element_code(reg);
            for (E const& e : c)
                save_object(s, &e, code, code);
        });
    }

    static void load(qor::istream& s, void* p, type_reg const& reg)
    {
        C& c = *static_cast<C*>(p);
        // Every stored object takes at least its type tag and code.
        container_detail::load_counted<E>(s, c, 4, [&](unsigned int count) {
            if constexpr (container_detail::reservable<C>)
                c.reserve(container_detail::first_room<E>(count));
            // Elements of a built-in scalar come straight from the window
            // where it holds them as stored, without an object made for each.
            constexpr value_form form = container_detail::scalar_element_form<E>();
            type_reg const* element = nullptr;
            unsigned head = 0;
            if constexpr (form != value_form::other) {
                element = find_type(reg.element_code);
                if (element && element->form == form && nested_load::room())
                    head = container_detail::scalar_object_head(s);
            }
            for (unsigned int i = 0; i < count && s.igood(); ++i) {
                if constexpr (form != value_form::other) {
                    if (head) {
                        i += container_detail::take_scalar_objects<form>(s, c, head, reg.element_code, count - i,
                                                                         *element);
                        if (i == count)
                            break;
                    }
                }
                type_reg const* stored = nullptr;
                void* object = load_object(s, reg.element_code, &stored);
                take(c, object, stored, reg);
            }
        });
    }

    static void save_text(qor::file_ostream& s, void const* p, type_reg const& reg)
    {
        C const& c = *static_cast<C const*>(p);
        container_detail::save_text_counted(s, reg, c.size(), [&] {
            type_code const code = element_code(reg);
            for (E const& e : c)
                save_object_text(s, &e, code, code);
        });
    }

    static void load_text(qor::file_istream& s, void* p, type_reg const& reg)
    {
        container_detail::load_text_each<E>(s, *static_cast<C*>(p), reg, [&s, &reg](C& c) {
            type_reg const* stored = nullptr;
            void* object = load_object_text(s, reg.element_code, &stored);
            take(c, object, stored, reg);
        });
    }

private:
    // The code of the element's registration: an element type given by an
    // alias is written under the code the alias names.
    static type_code element_code(type_reg const& reg) { return TypeReg(reg.element_code).code; }

    // Adds a loaded object's value and frees the object.
    static void take(C& c, void* object, type_reg const* stored, type_reg const& reg)
    {
        if (!object)
            return;
        try {
            container_detail::add(c, *static_cast<E const*>(object));
        } catch (...) {
            destroy_object(object, reg.element_code, *stored);
            throw;
        }
        destroy_object(object, reg.element_code, *stored);
    }
};

// A map whose keys and values are each written as an object with its type
// code, key before value, in key order: both of the element type, or of the
// codes KeyCode and ValueCode where they are given. Reading empties the map
// first, takes a pair only when its key and its value both came, and keeps
// the first value of a key stored twice.
template <class C, type_code KeyCode = 0, type_code ValueCode = 0>
struct object_map {
    using K = typename C::key_type;
    using V = typename C::mapped_type;
    static_assert((KeyCode != 0 && ValueCode != 0) || std::is_same_v<K, V>,
                  "key and value share the one element type unless both codes are given");

    static void save(qor::ostream& s, void const* p, type_reg const& reg)
    {
        C const& c = *static_cast<C const*>(p);
        container_detail::save_counted(s, c.size(), [&] {
            type_code const key_code = TypeReg(key_of(reg)).code;
            type_code const value_code = TypeReg(value_of(reg)).code;
            for (auto const& [key, value] : c) {
                save_object(s, &key, key_code, key_code);
                save_object(s, &value, value_code, value_code);
            }
        });
    }

    static void load(qor::istream& s, void* p, type_reg const& reg)
    {
        C& c = *static_cast<C*>(p);
        // A pair is two stored objects, each at least its type tag and code.
        container_detail::load_counted<std::pair<K, V>>(s, c, 8, [&](unsigned int count) {
            for (unsigned int i = 0; i < count && s.igood(); ++i)
                take_pair(c, reg,
                          [&s](type_code code, type_reg const** stored) { return load_object(s, code, stored); });
        });
    }

    static void save_text(qor::file_ostream& s, void const* p, type_reg const& reg)
    {
        C const& c = *static_cast<C const*>(p);
        container_detail::save_text_counted(s, reg, c.size(), [&] {
            type_code const key_code = TypeReg(key_of(reg)).code;
            type_code const value_code = TypeReg(value_of(reg)).code;
            for (auto const& [key, value] : c) {
                save_object_text(s, &key, key_code, key_code);
                save_object_text(s, &value, value_code, value_code);
            }
        });
    }

    static void load_text(qor::file_istream& s, void* p, type_reg const& reg)
    {
        container_detail::load_text_each<std::pair<K, V>>(s, *static_cast<C*>(p), reg, [&s, &reg](C& c) {
            take_pair(c, reg,
                      [&s](type_code code, type_reg const** stored) { return load_object_text(s, code, stored); });
        });
    }

private:
    static type_code key_of(type_reg const& reg) { return KeyCode ? KeyCode : reg.element_code; }
    static type_code value_of(type_reg const& reg) { return ValueCode ? ValueCode : reg.element_code; }

    // One object as `read` gives it, freed when the holder ends.
    struct loaded {
        void* object = nullptr;
        type_reg const* stored = nullptr;
        type_code code;
        ~loaded()
        {
            if (object)
                destroy_object(object, code, *stored);
        }
    };

    // Reads a key and its value and adds the pair when both came.
    template <class Read>
    static void take_pair(C& c, type_reg const& reg, Read read)
    {
        loaded key{nullptr, nullptr, key_of(reg)};
        key.object = read(key.code, &key.stored);
        loaded value{nullptr, nullptr, value_of(reg)};
        value.object = read(value.code, &value.stored);
        if (key.object && value.object)
            c.emplace(*static_cast<K const*>(key.object), *static_cast<V const*>(value.object));
    }
};

// An owning intrusive list (qor::owner_dlist) of registered objects of a
// base type, each stored as an object of its own dynamic type; one that
// loads as nothing is passed over. Copies clone every element through the
// registry, in order.
template <class L>
struct owned_list {
    using E = typename L::value_type;

    // The glue of the list's registration, with the registry's container
    // compare and text.
    static reg_spec spec()
    {
        reg_spec s;
        s.glue = glue_table{&save,
                            &load,
                            &save_text,
                            &load_text,
                            &pctor,
                            &pdtor,
                            &ctor,
                            &dtor,
                            &cpyctor,
                            &ass,
                            &pcpyctor,
                            &container_compare,
                            &container_to_text,
                            &container_from_text,
                            &get_void};
        return s;
    }

    static L const& of(void const* p) { return *static_cast<L const*>(p); }
    static L& of(void* p) { return *static_cast<L*>(p); }

    // The elements of `from` cloned onto the end of `to`.
    static void append_copies(L& to, L const& from, type_code base)
    {
        for (E const& e : from)
            to.push_back(static_cast<E*>(clone_object(&e, ::get_type_code(&e), base)));
    }

    static void pctor(void* p, type_reg const&)
    {
        if (p)
            ::new (p) L();
    }
    static void pdtor(void* p, type_reg const&)
    {
        if (p)
            of(p).~L();
    }
    static void* ctor(type_reg const&) { return new L(); }
    static void dtor(void* p, type_reg const&) { delete &of(p); }
    static void* cpyctor(void const* src, type_reg const& reg)
    {
        auto* list = new L();
        append_copies(*list, of(src), reg.element_code);
        return list;
    }
    static void pcpyctor(void* dst, void const* src, type_reg const& reg)
    {
        if (dst)
            append_copies(*::new (dst) L(), of(src), reg.element_code);
    }
    static void ass(void* dst, void const* src, type_reg const& reg)
    {
        if (dst == src)
            return;
        of(dst).clear();
        append_copies(of(dst), of(src), reg.element_code);
    }
    static void* get_void(unsigned i, void*& cursor, unsigned& ci, void const* c, type_reg const& reg)
    {
        return container_get_void<L>(i, cursor, ci, c, reg);
    }

    static void save(qor::ostream& s, void const* p, type_reg const& reg)
    {
        container_detail::save_counted(s, of(p).size(), [&] {
            for (E const& e : of(p))
                save_object(s, &e, ::get_type_code(&e), reg.element_code);
        });
    }
    static void load(qor::istream& s, void* p, type_reg const& reg)
    {
        L& list = of(p);
        // Every stored object takes at least its type tag and code.
        container_detail::load_counted<E>(s, list, 4, [&](unsigned int count) {
            for (unsigned int i = 0; i < count && s.igood(); ++i)
                if (void* object = load_object(s, reg.element_code))
                    list.push_back(static_cast<E*>(object));
        });
    }
    static void save_text(qor::file_ostream& s, void const* p, type_reg const& reg)
    {
        container_detail::save_text_counted(s, reg, of(p).size(), [&] {
            for (E const& e : of(p))
                save_object_text(s, &e, ::get_type_code(&e), reg.element_code);
        });
    }
    static void load_text(qor::file_istream& s, void* p, type_reg const& reg)
    {
        container_detail::load_text_each<E>(s, of(p), reg, [&s, &reg](L& list) {
            if (void* object = load_object_text(s, reg.element_code))
                list.push_back(static_cast<E*>(object));
        });
    }
};

} // namespace xtti

// The four stored-form functions of a registration, named after the prefix,
// each handing on to the form's own: a form of the namespace applied to T,
// or any form type F.
#define XTTI_DEFINE_forms_(prefix, T, form) XTTI_DEFINE_form_of_(prefix, xtti::form<T>)
#define XTTI_DEFINE_form_of_(prefix, F)                                                                                \
    void prefix##_save(qor::ostream& s, void const* p, xtti::type_reg const& r)                                        \
    {                                                                                                                  \
        F::save(s, p, r);                                                                                              \
    }                                                                                                                  \
    void prefix##_load(qor::istream& s, void* p, xtti::type_reg const& r)                                              \
    {                                                                                                                  \
        F::load(s, p, r);                                                                                              \
    }                                                                                                                  \
    void prefix##_save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& r)                              \
    {                                                                                                                  \
        F::save_text(s, p, r);                                                                                         \
    }                                                                                                                  \
    void prefix##_load_text(qor::file_istream& s, void* p, xtti::type_reg const& r)                                    \
    {                                                                                                                  \
        F::load_text(s, p, r);                                                                                         \
    }

// The lifecycle, element access and stored forms of a container, named after
// the prefix, with the registry's container compare and text.
#define XTTI_CONTAINER_(prefix, T, code, name, element_code, form)                                                     \
    XTTI_DEFINE_lifecycle(prefix, T) XTTI_DEFINE_forms_(prefix, T, form) void* prefix##_get_void(                      \
        unsigned i, void*& cursor, unsigned& ci, void const* c, xtti::type_reg const& r)                               \
    {                                                                                                                  \
        return xtti::container_get_void<T>(i, cursor, ci, c, r);                                                       \
    }                                                                                                                  \
    xtti::type_reg prefix##_type_reg(                                                                                  \
        code, name, sizeof(T), nullptr, nullptr,                                                                       \
        [] {                                                                                                           \
            xtti::reg_spec s;                                                                                          \
            XTTI_SET_lifecycle(prefix, T) XTTI_SET_stream(prefix, T) XTTI_SET_text_stream(prefix, T) s.glue.get_void = \
                &prefix##_get_void;                                                                                    \
            s.glue.compare = &xtti::container_compare;                                                                 \
            s.glue.to_text = &xtti::container_to_text;                                                                 \
            s.glue.from_text = &xtti::container_from_text;                                                             \
            return s;                                                                                                  \
        }(),                                                                                                           \
        element_code);                                                                                                 \
    XTTI_TYPE_CODE(T, code)

#define XTTI_VECTOR(prefix, T, code, name, element_code)                                                               \
    XTTI_CONTAINER_(prefix, T, code, name, element_code, bare_container)
#define XTTI_STATIC_VECTOR(prefix, T, code, name, element_code)                                                        \
    XTTI_CONTAINER_(prefix, T, code, name, element_code, static_container)
#define XTTI_STD_CONTAINER(prefix, T, code, name, element_code)                                                        \
    XTTI_CONTAINER_(prefix, T, code, name, element_code, object_container)

// A map of keys and values of one element type, stored as objects; no
// element access, compare or display text.
#define XTTI_STD_MAP(prefix, T, code, name, element_code)                                                              \
    XTTI_STD_MAP_(prefix, T, code, name, element_code, xtti::object_map<T>)

// The same for keys of the code `key_code` and values of `value_code`, which
// is the registration's element code.
#define XTTI_STD_MAP_OF(prefix, T, code, name, key_code, value_code)                                                   \
    template <class C>                                                                                                 \
    using prefix##_object_map = xtti::object_map<C, key_code, value_code>;                                             \
    XTTI_STD_MAP_(prefix, T, code, name, value_code, prefix##_object_map<T>)

#define XTTI_STD_MAP_(prefix, T, code, name, element_code, F)                                                          \
    XTTI_DEFINE_lifecycle(prefix, T) XTTI_DEFINE_form_of_(prefix, F) xtti::type_reg prefix##_type_reg(                 \
        code, name, sizeof(T), nullptr, nullptr,                                                                       \
        [] {                                                                                                           \
            xtti::reg_spec s;                                                                                          \
            XTTI_SET_lifecycle(prefix, T) XTTI_SET_stream(prefix, T) XTTI_SET_text_stream(prefix, T) return s;         \
        }(),                                                                                                           \
        element_code);                                                                                                 \
    XTTI_TYPE_CODE(T, code)

// An owning intrusive list of objects of the base type `element_code`, each
// stored under its own type code, with the registry's container compare and
// text.
#define XTTI_OWNER_DLIST(prefix, T, code, name, element_code)                                                          \
    xtti::type_reg prefix##_type_reg(code, name, sizeof(T), nullptr, nullptr, xtti::owned_list<T>::spec(),             \
                                     element_code);                                                                    \
    XTTI_TYPE_CODE(T, code)
