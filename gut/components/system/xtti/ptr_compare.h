#pragma once

// The comparison of single-owner pointers by the registry, kept out of the
// foundation's pointer itself. A registered type that holds a qor::ptr
// includes this, so that its glue finds the comparison by argument-dependent
// lookup.

#include "system/qorlib/ptr.h"
#include "system/xtti/defaults.h"
#include "system/xtti/xtti.h"

#include <cstdint>

namespace qor {

// Orders by the registered codes of the objects' dynamic types, then by that
// type's registered comparison, or member by member for a class that
// registers none; an empty pointer comes before any object.
template <class T>
std::int32_t compare(ptr<T> const& a, ptr<T> const& b)
{
    T const* pa = a.get();
    T const* pb = b.get();
    if (!pa || !pb)
        return (pa != nullptr) - (pb != nullptr);
    xtti::type_code const ca = get_type_code(pa);
    xtti::type_code const cb = get_type_code(pb);
    if (ca != cb)
        return static_cast<std::int32_t>(ca) - static_cast<std::int32_t>(cb);
    xtti::type_reg const& type = xtti::TypeReg(ca);
    xtti::compare_fn const by = type.compare ? type.compare : type.is_class() ? &xtti::class_compare : nullptr;
    if (!by)
        return 0;
    // The registered comparison takes whole objects of the dynamic type.
    xtti::type_code const declared = get_type_code(static_cast<T const*>(nullptr));
    void const* oa = pa;
    void const* ob = pb;
    if (ca != declared) {
        oa = xtti::up_cast(oa, declared, ca, throw_on);
        ob = xtti::up_cast(ob, declared, ca, throw_on);
    }
    return by(oa, ob, type);
}

} // namespace qor
