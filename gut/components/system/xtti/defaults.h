#pragma once

// The standard operations that registrations plug into their glue: those of
// plain values, enumerations, classes and containers.

#include <cstdint>

namespace qor {
template <class T>
class text_base;
}

namespace xtti {

struct type_reg;

// Plain values: raw storage of the registered size, copied bytewise.
void* POD_ctor(type_reg const&);
void POD_dtor(void*, type_reg const&);
void POD_pctor(void*, type_reg const&);
void POD_pdtor(void*, type_reg const&);
void* POD_cpyctor(void const*, type_reg const&);
void POD_pcpyctor(void*, void const*, type_reg const&);
void POD_ass(void*, void const*, type_reg const&);

void* enum_ctor(type_reg const&);
void enum_pctor(void*, type_reg const&);
std::int32_t compare_enum(void const*, void const*, type_reg const&);
void enum_to_text(qor::text_base<wchar_t>&, void const*, type_reg const&);
void enum_from_text(qor::text_base<wchar_t>&, void*, type_reg const&);

void class_to_text(qor::text_base<wchar_t>&, void const*, type_reg const&);
void class_from_text(qor::text_base<wchar_t>&, void*, type_reg const&);
std::int32_t class_compare(void const*, void const*, type_reg const&);
std::int32_t container_compare(void const*, void const*, type_reg const&);
void container_to_text(qor::text_base<wchar_t>&, void const*, type_reg const&);
void container_from_text(qor::text_base<wchar_t>&, void*, type_reg const&);

} // namespace xtti
