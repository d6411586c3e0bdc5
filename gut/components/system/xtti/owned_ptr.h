#pragma once

// Registered owning pointers (qor::ptr, std::unique_ptr): one object or none.
//
//   XTTI_OWNED_PTR(prefix, std::unique_ptr<Shape>, 866, "qor::ptr<Shape>");
//
// Binary: the object with its dynamic type code (save_object, load_object).
// Text: an element named after the pointer type around the object's own
// element. Compare: the dynamic type codes, then that type's comparison, or
// member by member. Every registry copy gives the copy a clone of its own,
// made through the object's dynamic type's registration: the registry hands
// the source over as const, and it keeps its object, even where the pointer
// itself would hand it on.

#include "system/qorlib/file_stream.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/glue.h"
#include "system/xtti/ptr_compare.h"

#include <new>
#include <type_traits>
#include <utility>

namespace xtti {

template <class P>
struct owned_ptr_glue {
    using T = std::remove_pointer_t<decltype(std::declval<P const&>().get())>;

    static type_code declared() { return get_type_code(static_cast<T const*>(nullptr)); }

    static P const& of(void const* p) { return *static_cast<P const*>(p); }
    static P& of(void* p) { return *static_cast<P*>(p); }

    // Takes a loaded object; one of a type that cannot be deleted as a T
    // is destroyed and fails the load.
    template <class Stream>
    static void take(Stream& s, P& p, void* object, type_reg const* stored)
    {
        if constexpr (!std::has_virtual_destructor_v<T>) {
            if (object && stored->code != declared()) {
                destroy_object(object, declared(), *stored);
                s.setifail(L"stored object is not of the pointer's own type");
                object = nullptr;
            }
        }
        p.reset(static_cast<T*>(object));
    }

    static void save(qor::ostream& s, void const* p, type_reg const&)
    {
        T const* object = of(p).get();
        save_object(s, object, get_type_code(object), declared());
    }
    static void load(qor::istream& s, void* p, type_reg const&)
    {
        type_reg const* stored = nullptr;
        void* object = load_object(s, declared(), &stored);
        take(s, of(p), object, stored);
    }
    static void save_text(qor::file_ostream& s, void const* p, type_reg const& reg)
    {
        T const* object = of(p).get();
        s.save_element_start(reg.name, reg.code);
        s.save_attribute_end();
        save_object_text(s, object, get_type_code(object), declared());
        s.save_element_end(reg.name);
    }
    static void load_text(qor::file_istream& s, void* p, type_reg const& reg)
    {
        s.load_element_start(reg.name, reg.code);
        s.load_attribute_end();
        type_reg const* stored = nullptr;
        void* object = s.igood() ? load_object_text(s, declared(), &stored) : nullptr;
        take(s, of(p), object, stored);
        if (s.igood())
            s.load_element_end(reg.name);
    }

    static void pctor(void* p, type_reg const&)
    {
        if (p)
            ::new (p) P();
    }
    static void pdtor(void* p, type_reg const&)
    {
        if (p)
            of(p).~P();
    }
    static void* ctor(type_reg const&) { return new P(); }
    static void dtor(void* p, type_reg const&) { delete static_cast<P*>(p); }
    static void* cpyctor(void const* src, type_reg const&)
    {
        P copy(clone_object(of(src).get()));
        return new P(std::move(copy));
    }
    static void pcpyctor(void* dst, void const* src, type_reg const&)
    {
        if (dst)
            ::new (dst) P(clone_object(of(src).get()));
    }
    static void ass(void* dst, void const* src, type_reg const&)
    {
        if (dst != src)
            of(dst).reset(clone_object(of(src).get()));
    }
    static std::int32_t compare(void const* a, void const* b, type_reg const&)
    {
        return compare_objects(of(a).get(), of(b).get());
    }
    // The object's own text; nothing for none.
    static void to_text(qor::text_base<wchar_t>& t, void const* p, type_reg const&)
    {
        T const* object = of(p).get();
        if (!object)
            return;
        type_code const dynamic = get_type_code(object);
        type_reg const& type = TypeReg(dynamic);
        if (type.to_text)
            type.to_text(t, up_cast(static_cast<void const*>(object), declared(), dynamic, throw_on), type);
    }
    // Into the object through its own type's reader; into one of the
    // declared type, made first, where there is none.
    static void from_text(qor::text_base<wchar_t>& t, void* p, type_reg const&)
    {
        P& ptr = of(p);
        if (!ptr) {
            type_reg const& type = TypeReg(declared());
            if (!type.from_text || !type.ctor)
                return;
            ptr.reset(static_cast<T*>(type.ctor(type)));
        }
        T* object = ptr.get();
        type_code const dynamic = get_type_code(static_cast<T const*>(object));
        type_reg const& type = TypeReg(dynamic);
        if (type.from_text)
            type.from_text(t, up_cast(static_cast<void*>(object), declared(), dynamic, throw_on), type);
    }
};

template <class P>
reg_spec owned_ptr_spec()
{
    using G = owned_ptr_glue<P>;
    reg_spec s;
    s.glue =
        glue_table{&G::save,    &G::load, &G::save_text, &G::load_text, &G::pctor,   &G::pdtor,     &G::ctor, &G::dtor,
                   &G::cpyctor, &G::ass,  &G::pcpyctor,  &G::compare,   &G::to_text, &G::from_text, nullptr};
    return s;
}

} // namespace xtti

#define XTTI_OWNED_PTR(prefix, P, code, name)                                                                          \
    xtti::type_reg prefix##_type_reg(code, name, sizeof(P), nullptr, nullptr, xtti::owned_ptr_spec<P>(), 0);           \
    XTTI_TYPE_CODE(P, code)
