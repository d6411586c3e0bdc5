#pragma once

// The binary archive encoding of registered classes, enumerations and whole
// objects. Tagged streams (files) carry each member with its type code, data
// code and length, so readers skip what they do not know, take members in
// any order and convert those of older versions; plain streams (memory and
// network messages) carry the member values back to back.

#include "system/xtti/xtti.h"

namespace xtti {

// The current archive version; a stream whose version was never set writes like it.
inline constexpr std::uint32_t current_version = 18;

// The save and load of every registered class, by its member map. load_class
// fills an object already constructed: members the stream lacks keep their values.
void save_class(qor::ostream& s, void const* object, type_reg const& reg);
void load_class(qor::istream& s, void* object, type_reg const& reg);

// The save and load of every registered enumeration: a 32-bit value.
void save_enum(qor::ostream& s, void const* value, type_reg const& reg);
void load_enum(qor::istream& s, void* value, type_reg const& reg);

// The 32 bits an enumeration of the registration's size is stored as, and
// the storing of such a value read back: one outside the enumeration's range
// becomes its default (and is logged).
std::uint32_t enum_value(void const* value, type_reg const& reg);
void store_enum(std::uint32_t v, void* value, type_reg const& reg);
// Writes v into an enumeration of the registration's size, unchecked.
void set_enum_value(void* value, type_reg const& reg, std::uint32_t v);

// Writes an object with its dynamic type code; `object` points at its
// `static_code` sub-object and may be null.
void save_object(qor::ostream& s, void const* object, type_code dynamic, type_code static_code);
// A new object of the stored type seen as `expected` (its `expected` sub-object),
// or null. When `stored` is given it receives the stored type, whose dtor
// (after up_cast back to it) destroys the object.
void* load_object(qor::istream& s, type_code expected, type_reg const** stored = nullptr);

// Destroys an object that load_object returned as `expected`.
void destroy_object(void* object, type_code expected, type_reg const& stored);

// A new copy of `object` (its `declared` sub-object; its whole object is of
// type `dynamic`) made by the dynamic type's copy constructor, seen as
// `declared`; null for null. Throws unknown for an unregistered type,
// qor::invalid for one registered without a copy constructor.
void* clone_object(void const* object, type_code dynamic, type_code declared);

// A new copy of `*object` of its dynamic type, seen as a T; null for null.
template <class T>
T* clone_object(T const* object)
{
    return static_cast<T*>(clone_object(static_cast<void const*>(object), get_type_code(object),
                                        get_type_code(static_cast<T const*>(nullptr))));
}

} // namespace xtti
