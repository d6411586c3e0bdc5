#pragma once

// The text archive encoding: one element per value, named after the value's
// type and carrying its type code; class members carry their data code and
// name. The same rules for versions, unknown members and conversions as the
// binary form.

#include "system/qorlib/string.h"
#include "system/xtti/xtti.h"

namespace xtti {

// The save_text and load_text of every registered class.
void save_class_text(qor::file_ostream& s, void const* object, type_reg const& reg);
void load_class_text(qor::file_istream& s, void* object, type_reg const& reg);

// The same for every registered enumeration: "type", "val" and the English name.
void save_enum_text(qor::file_ostream& s, void const* value, type_reg const& reg);
void load_enum_text(qor::file_istream& s, void* value, type_reg const& reg);

// Text counterparts of save_object and load_object; a null object is the
// element "null_element".
void save_object_text(qor::file_ostream& s, void const* object, type_code dynamic, type_code static_code);
void* load_object_text(qor::file_istream& s, type_code expected, type_reg const** stored = nullptr);

// A value element: the type's element with its "type" attribute around the
// value's text, and the content of one read back.
void save_value_element(qor::file_ostream& s, type_reg const& reg, wchar_t const* text);
qor::string<wchar_t> load_value_element(qor::file_istream& s, type_reg const& reg);

} // namespace xtti
