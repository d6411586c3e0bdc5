#pragma once

// The registry glue of an owning pointer to a show class: the pointer owns
// its object and hands it on when copied; the stored forms carry the object
// with its own type code under the class's static one, and the text
// conversions and the compare are those of the object's own type.

#include "system/qorlib/file_stream.h"
#include "system/qorlib/ptr.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/xtti.h"

#include <cstdint>
#include <new>

namespace Lumadex::item_ptr {

template <class T>
qor::ptr<T> const& of(void const* p)
{
    return *static_cast<qor::ptr<T> const*>(p);
}
template <class T>
qor::ptr<T>& of(void* p)
{
    return *static_cast<qor::ptr<T>*>(p);
}

// The object's own code; the static one for none.
template <class T>
xtti::type_code CodeOf(T const* item)
{
    return item ? item->GetTypeCode_private() : T::TypeCode;
}

// The whole object of its own type, for that type's registered operations.
template <class T>
void const* Whole(T const* item, xtti::type_code code)
{
    return xtti::up_cast(static_cast<void const*>(item), T::TypeCode, code, throw_on);
}

template <class T>
void pctor(void* p, xtti::type_reg const&)
{
    if (p)
        ::new (p) qor::ptr<T>();
}
template <class T>
void pdtor(void* p, xtti::type_reg const&)
{
    if (p)
        static_cast<qor::ptr<T>*>(p)->~ptr();
}
template <class T>
void* ctor(xtti::type_reg const&)
{
    return new qor::ptr<T>();
}
template <class T>
void dtor(void* p, xtti::type_reg const&)
{
    delete static_cast<qor::ptr<T>*>(p);
}
// Copies take the source's object and leave the source empty.
template <class T>
void* cpyctor(void const* src, xtti::type_reg const&)
{
    return new qor::ptr<T>(of<T>(src));
}
template <class T>
void pcpyctor(void* dst, void const* src, xtti::type_reg const&)
{
    if (dst)
        ::new (dst) qor::ptr<T>(of<T>(src));
}
template <class T>
void ass(void* dst, void const* src, xtti::type_reg const&)
{
    of<T>(dst) = of<T>(src);
}

template <class T>
void save(qor::ostream& s, void const* p, xtti::type_reg const&)
{
    T const* item = of<T>(p).get();
    xtti::save_object(s, item, CodeOf(item), T::TypeCode);
}
template <class T>
void load(qor::istream& s, void* p, xtti::type_reg const&)
{
    of<T>(p).reset(static_cast<T*>(xtti::load_object(s, T::TypeCode)));
}

template <class T>
void save_text(qor::file_ostream& s, void const* p, xtti::type_reg const& reg)
{
    T const* item = of<T>(p).get();
    s.save_element_start(reg.name, reg.code);
    s.save_attribute_end();
    xtti::save_object_text(s, item, CodeOf(item), T::TypeCode);
    s.save_element_end(reg.name);
}
template <class T>
void load_text(qor::file_istream& s, void* p, xtti::type_reg const& reg)
{
    s.load_element_start(reg.name, reg.code);
    s.load_attribute_end();
    of<T>(p).reset(static_cast<T*>(xtti::load_object_text(s, T::TypeCode)));
    s.load_element_end(reg.name);
}

// An empty pointer shows nothing and reads nothing.
template <class T>
void to_text(qor::text_base<wchar_t>& t, void const* p, xtti::type_reg const&)
{
    T const* item = of<T>(p).get();
    if (!item)
        return;
    xtti::type_code const code = CodeOf(item);
    xtti::type_reg const& reg = xtti::TypeReg(code);
    if (reg.to_text)
        reg.to_text(t, Whole(item, code), reg);
}
template <class T>
void from_text(qor::text_base<wchar_t>& t, void* p, xtti::type_reg const&)
{
    T* item = of<T>(p).get();
    if (!item)
        return;
    xtti::type_code const code = CodeOf(item);
    xtti::type_reg const& reg = xtti::TypeReg(code);
    if (reg.from_text)
        reg.from_text(t, const_cast<void*>(Whole(item, code)), reg);
}

// By the objects' own codes, then by that type's compare; objects of a type
// without one, and two empty pointers, compare equal.
template <class T>
std::int32_t compare(void const* a, void const* b, xtti::type_reg const&)
{
    T const* pa = of<T>(a).get();
    T const* pb = of<T>(b).get();
    xtti::type_code const ca = CodeOf(pa);
    xtti::type_code const cb = CodeOf(pb);
    if (ca != cb)
        return static_cast<std::int32_t>(ca - cb);
    xtti::type_reg const& reg = xtti::TypeReg(ca);
    if (!pa || !pb)
        return (pa != nullptr) - (pb != nullptr);
    return reg.compare ? reg.compare(Whole(pa, ca), Whole(pb, ca), reg) : 0;
}

// The registration's glue in the registry's order.
template <class T>
xtti::reg_spec spec()
{
    xtti::reg_spec s;
    s.glue = xtti::glue_table{&save<T>,     &load<T>,    &save_text<T>, &load_text<T>, &pctor<T>,
                              &pdtor<T>,    &ctor<T>,    &dtor<T>,      &cpyctor<T>,   &ass<T>,
                              &pcpyctor<T>, &compare<T>, &to_text<T>,   &from_text<T>, nullptr};
    return s;
}

} // namespace Lumadex::item_ptr
