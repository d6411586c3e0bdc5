#pragma once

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

} // namespace qor
