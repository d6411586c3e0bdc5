#pragma once

#include "xtti/xtti.h"

#include <cstdint>

namespace qor {

// The single owner of a T, or null. Copying hands the object over: the
// source becomes null. The object is deleted with its owner, or when the
// owner takes another.
template <class T>
class ptr {
public:
    ptr() = default;
    ptr(T* p) : m_p(p) {}
    ptr(ptr const& other) : m_p(other.m_p) { other.m_p = nullptr; }
    ~ptr() { delete m_p; }

    ptr& operator=(ptr const& other)
    {
        if (&other != this) {
            T* p = other.m_p;
            other.m_p = nullptr;
            reset(p);
        }
        return *this;
    }

    // Takes `p`, deleting the object held before unless it is the same one.
    void reset(T* p = nullptr)
    {
        T* old = m_p;
        m_p = p;
        if (old != p)
            delete old;
    }

    // Gives up the object without deleting it.
    T* release()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

    T* get() const { return m_p; }
    T& operator*() const { return *m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    // Mutable so that a copy from a const source can take the object over.
    mutable T* m_p = nullptr;
};

// Orders by the registered codes of the objects' dynamic types, then by that
// type's registered comparison; an empty pointer comes before any object.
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
    if (!type.compare)
        return 0;
    // The registered comparison takes whole objects of the dynamic type.
    xtti::type_code const declared = get_type_code(static_cast<T const*>(nullptr));
    void const* oa = pa;
    void const* ob = pb;
    if (ca != declared) {
        oa = xtti::up_cast(oa, declared, ca, throw_on);
        ob = xtti::up_cast(ob, declared, ca, throw_on);
    }
    return type.compare(oa, ob, type);
}

} // namespace qor
