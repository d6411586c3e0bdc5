#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace qor {

template <class T>
class counted_ref;

// The base of every object shared through counted_ref: the reference count,
// zero when the object is made. The count is atomic, so references may be
// taken and dropped on any thread; the thread that drops the last one deletes
// the object.
class counter {
public:
    counter() = default;
    // A copy is a new object that nobody references yet.
    counter(counter const&) {}
    counter& operator=(counter const&) { return *this; }
    virtual ~counter() = default;

    unsigned _refcount() const { return m_count.load(std::memory_order_relaxed); }

private:
    template <class>
    friend class counted_ref;

    void acquire() { m_count.fetch_add(1, std::memory_order_relaxed); }
    // True when this was the last reference.
    bool release() { return m_count.fetch_sub(1, std::memory_order_acq_rel) == 1; }

    std::atomic<std::uint32_t> m_count{0};
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

// An intrusive shared reference to a T derived from counter; may be null.
template <class T>
class counted_ref {
public:
    counted_ref() = default;
    counted_ref(T* p) { set(p); }
    counted_ref(counted_ref const& other) { set(other.m_p); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    counted_ref(counted_ref<U> const& other)
    {
        set(other.get());
    }
    counted_ref(counted_ref&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    virtual ~counted_ref() { set(nullptr); }

    counted_ref& operator=(counted_ref const& other)
    {
        set(other.m_p);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    counted_ref& operator=(counted_ref<U> const& other)
    {
        set(other.get());
        return *this;
    }
    counted_ref& operator=(counted_ref&& other) noexcept
    {
        T* old = m_p;
        m_p = other.m_p;
        other.m_p = nullptr;
        drop(old);
        return *this;
    }
    counted_ref& operator=(T* p)
    {
        set(p);
        return *this;
    }

    // The new object is acquired before the old one is released, so that
    // releasing the old one can never delete the new one (the old object may
    // hold the last other reference to it).
    void set(T* p)
    {
        if (p == m_p)
            return;
        if (p)
            static_cast<counter*>(p)->acquire();
        T* old = m_p;
        m_p = p;
        drop(old);
    }

    bool bool_isvalid() const { return m_p != nullptr; }
    explicit operator bool() const { return m_p != nullptr; }

    T* get() const { return m_p; }
    T& operator*() const { return *m_p; }
    T* operator->() const { return m_p; }

private:
    static void drop(T* p)
    {
        if (p && static_cast<counter*>(p)->release())
            delete p;
    }

    T* m_p = nullptr;
};

} // namespace qor
