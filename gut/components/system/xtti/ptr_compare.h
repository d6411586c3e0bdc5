#pragma once

// The comparison of single-owner pointers by the registry, kept out of the
// foundation's pointer itself. A registered type that holds a qor::ptr
// includes this, so that its glue finds the comparison by argument-dependent
// lookup; other owning pointers compare their objects the same way.

#include "system/qorlib/ptr.h"
#include "system/xtti/defaults.h"
#include "system/xtti/xtti.h"

#include <cstdint>

namespace xtti {

// Orders by the registered codes of the objects' dynamic types, then by that
// type's registered comparison, or member by member for a class that
// registers none; no object comes before any object.
template <class T>
std::int32_t compare_objects(T const* pa, T const* pb)
{
    if (!pa || !pb)
        return (pa != nullptr) - (pb != nullptr);
    type_code const ca = get_type_code(pa);
    type_code const cb = get_type_code(pb);
    if (ca != cb)
        return static_cast<std::int32_t>(ca) - static_cast<std::int32_t>(cb);
    type_reg const& type = TypeReg(ca);
    compare_fn const by = type.compare ? type.compare : type.is_class() ? &class_compare : nullptr;
    if (!by)
        return 0;
    // The registered comparison takes whole objects of the dynamic type.
    type_code const declared = get_type_code(static_cast<T const*>(nullptr));
    void const* oa = pa;
    void const* ob = pb;
    if (ca != declared) {
        oa = up_cast(oa, declared, ca, throw_on);
        ob = up_cast(ob, declared, ca, throw_on);
    }
    return by(oa, ob, type);
}

} // namespace xtti

namespace qor {

template <class T>
std::int32_t compare(ptr<T> const& a, ptr<T> const& b)
{
    return xtti::compare_objects(a.get(), b.get());
}

} // namespace qor
