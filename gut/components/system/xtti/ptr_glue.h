#pragma once

// Glue of a registered single-owner pointer, qor::ptr<T>: the pointee is
// stored as an object of its dynamic type (null as no object), in text
// archives inside an element named after the pointer's registration. A
// registry copy gives the copy a duplicate of its own, so that the source,
// which the registry hands over as const, keeps its pointee:
//
//   XTTI_PTR(qor_ptrTShapeT, Shape, 866, "qor::ptr<Shape>");

#include "system/qorlib/file_stream.h"
#include "system/qorlib/ptr.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/glue.h"
#include "system/xtti/ptr_compare.h"

#include <new>
#include <type_traits>

namespace xtti {

template <class T>
struct owned_ptr {
    using P = qor::ptr<T>;

    static type_code declared() { return get_type_code(static_cast<T const*>(nullptr)); }

    // A copy of the pointee of its dynamic type, seen as T; null for null.
    static T* duplicate(T const* p)
    {
        if (!p)
            return nullptr;
        type_code const dynamic = get_type_code(p);
        type_reg const& type = TypeReg(dynamic);
        if (!type.cpyctor)
            throw qor::invalid(L"no copy constructor registered for an owned object");
        void const* whole = up_cast(p, declared(), dynamic, throw_on);
        return static_cast<T*>(down_cast(type.cpyctor(whole, type), dynamic, declared(), throw_on));
    }

    // A loaded object held by a pointer that deletes it as a T: only a T
    // itself, unless T's destructor reaches the dynamic type.
    static T* adopt(void* loaded, type_reg const* stored)
    {
        if (!loaded)
            return nullptr;
        if constexpr (!std::has_virtual_destructor_v<T>) {
            if (stored->code != declared()) {
                destroy_object(loaded, declared(), *stored);
                return nullptr;
            }
        }
        return static_cast<T*>(loaded);
    }

    static P const& of(void const* p) { return *static_cast<P const*>(p); }
    static P& of(void* p) { return *static_cast<P*>(p); }

    static void save(qor::ostream& s, void const* p, type_reg const&)
    {
        T const* held = of(p).get();
        save_object(s, held, held ? get_type_code(held) : declared(), declared());
    }
    static void load(qor::istream& s, void* p, type_reg const&)
    {
        type_reg const* stored = nullptr;
        void* loaded = load_object(s, declared(), &stored);
        of(p).reset(adopt(loaded, stored));
    }
    static void save_text(qor::file_ostream& s, void const* p, type_reg const& reg)
    {
        T const* held = of(p).get();
        s.save_element_start(reg.name, reg.code);
        s.save_attribute_end();
        save_object_text(s, held, held ? get_type_code(held) : declared(), declared());
        s.save_element_end(reg.name);
    }
    static void load_text(qor::file_istream& s, void* p, type_reg const& reg)
    {
        s.load_element_start(reg.name, reg.code);
        s.load_attribute_end();
        if (!s.igood())
            return;
        type_reg const* stored = nullptr;
        void* loaded = load_object_text(s, declared(), &stored);
        of(p).reset(adopt(loaded, stored));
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
    static void* cpyctor(void const* src, type_reg const&) { return new P(duplicate(of(src).get())); }
    static void pcpyctor(void* dst, void const* src, type_reg const&)
    {
        if (dst)
            ::new (dst) P(duplicate(of(src).get()));
    }
    static void ass(void* dst, void const* src, type_reg const&)
    {
        if (dst != src)
            of(dst).reset(duplicate(of(src).get()));
    }
    static std::int32_t compare(void const* a, void const* b, type_reg const&) { return qor::compare(of(a), of(b)); }
    // The pointee's display text; nothing for null or a pointee without one.
    static void to_text(qor::text_base<wchar_t>& t, void const* p, type_reg const&)
    {
        T const* held = of(p).get();
        if (!held)
            return;
        type_code const dynamic = get_type_code(held);
        type_reg const& type = TypeReg(dynamic);
        if (type.to_text)
            type.to_text(t, up_cast(held, declared(), dynamic, throw_on), type);
    }
    // Into the pointee through its own type's reader; into one of the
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
        type_code const dynamic = get_type_code(ptr.get());
        type_reg const& held = TypeReg(dynamic);
        if (held.from_text)
            held.from_text(t, up_cast(ptr.get(), declared(), dynamic, throw_on), held);
    }
};

} // namespace xtti

// The glue functions <prefix>_save, _load, ... of qor::ptr<Pointee> and its
// registration.
#define XTTI_PTR_OP_(prefix, Pointee, op, ret, params, args)                                                           \
    ret prefix##_##op params                                                                                           \
    {                                                                                                                  \
        return xtti::owned_ptr<Pointee>::op args;                                                                      \
    }
#define XTTI_PTR(prefix, Pointee, code, name)                                                                          \
    XTTI_PTR_OP_(prefix, Pointee, save, void, (qor::ostream & s, void const* p, xtti::type_reg const& r), (s, p, r))   \
    XTTI_PTR_OP_(prefix, Pointee, load, void, (qor::istream & s, void* p, xtti::type_reg const& r), (s, p, r))         \
    XTTI_PTR_OP_(prefix, Pointee, save_text, void, (qor::file_ostream & s, void const* p, xtti::type_reg const& r),    \
                 (s, p, r))                                                                                            \
    XTTI_PTR_OP_(prefix, Pointee, load_text, void, (qor::file_istream & s, void* p, xtti::type_reg const& r),          \
                 (s, p, r))                                                                                            \
    XTTI_PTR_OP_(prefix, Pointee, pctor, void, (void* p, xtti::type_reg const& r), (p, r))                             \
    XTTI_PTR_OP_(prefix, Pointee, pdtor, void, (void* p, xtti::type_reg const& r), (p, r))                             \
    XTTI_PTR_OP_(prefix, Pointee, ctor, void*, (xtti::type_reg const& r), (r))                                         \
    XTTI_PTR_OP_(prefix, Pointee, dtor, void, (void* p, xtti::type_reg const& r), (p, r))                              \
    XTTI_PTR_OP_(prefix, Pointee, cpyctor, void*, (void const* p, xtti::type_reg const& r), (p, r))                    \
    XTTI_PTR_OP_(prefix, Pointee, pcpyctor, void, (void* d, void const* p, xtti::type_reg const& r), (d, p, r))        \
    XTTI_PTR_OP_(prefix, Pointee, ass, void, (void* d, void const* p, xtti::type_reg const& r), (d, p, r))             \
    XTTI_PTR_OP_(prefix, Pointee, compare, std::int32_t, (void const* a, void const* b, xtti::type_reg const& r),      \
                 (a, b, r))                                                                                            \
    XTTI_PTR_OP_(prefix, Pointee, to_text, void,                                                                       \
                 (qor::text_base<wchar_t> & t, void const* p, xtti::type_reg const& r), (t, p, r))                     \
    XTTI_PTR_OP_(prefix, Pointee, from_text, void, (qor::text_base<wchar_t> & t, void* p, xtti::type_reg const& r),    \
                 (t, p, r))                                                                                            \
    xtti::type_reg prefix##_type_reg(code, name, sizeof(qor::ptr<Pointee>), 0, nullptr, nullptr, &prefix##_save,       \
                                     &prefix##_load, &prefix##_save_text, &prefix##_load_text, &prefix##_pctor,        \
                                     &prefix##_pdtor, &prefix##_ctor, &prefix##_dtor, &prefix##_cpyctor,               \
                                     &prefix##_ass, &prefix##_pcpyctor, &prefix##_compare, &prefix##_to_text,          \
                                     &prefix##_from_text, nullptr, 0);                                                 \
    XTTI_TYPE_CODE(qor::ptr<Pointee>, code)
