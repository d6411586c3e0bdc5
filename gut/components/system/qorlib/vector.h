#pragma once

#include "system/qorlib/globals.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace qor {

// The most storage a vector may own. Programs asking for more have a bug;
// loaders refuse stored counts that would need more.
inline constexpr std::size_t MAX_VECTOR_BYTES = 16777216;

// True when `count` elements of `element_bytes` each stay within the vector limit.
inline bool fits_vector_limit(std::uint64_t count, std::size_t element_bytes)
{
    return count * element_bytes <= MAX_VECTOR_BYTES;
}

// A vector with no constructor or destructor of its own, so that it can live in
// unions, shared memory and raw storage. A zero-filled object is an empty
// vector; its owner tears it down with clear() or _dtor(). Copying would alias
// the storage, so owners copy with _init().
//
// resize_capacity makes the storage exactly the capacity asked for; appending
// doubles it when full, so that a vector filled one element at a time costs
// time in proportion to its size.
template <class T>
class passive_vector {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = T const*;

    passive_vector() = default;
    passive_vector(passive_vector const&) = delete;
    passive_vector& operator=(passive_vector const&) = delete;

    T* begin() { return m_begin; }
    T* end() { return m_end; }
    T const* begin() const { return m_begin; }
    T const* end() const { return m_end; }
    T* data() { return m_begin; }
    T const* data() const { return m_begin; }

    unsigned size() const { return static_cast<unsigned>(m_end - m_begin); }
    unsigned capacity() const { return m_capacity; }
    bool empty() const { return m_end == m_begin; }

    T& operator[](unsigned i) { return m_begin[i]; }
    T const& operator[](unsigned i) const { return m_begin[i]; }
    T& front() { return *m_begin; }
    T const& front() const { return *m_begin; }
    T& back() { return m_end[-1]; }
    T const& back() const { return m_end[-1]; }

    // Makes the size `ns`. The storage is reallocated to exactly `newCapacity`
    // elements when `force` is set or when that exceeds the present capacity;
    // otherwise it stays. New positions take copies of `fill`.
    void resize_capacity(unsigned ns, T const& fill, unsigned newCapacity, bool force)
    {
        // The fatal error is declared as returning: never go on to fill past
        // the storage.
        if (ns > newCapacity) {
            Trap(ns > newCapacity);
            return;
        }
        if (force || newCapacity > m_capacity)
            reallocate(ns, fill, newCapacity);
        else
            resize_in_place(ns, fill);
    }

    // Appends one element; full storage doubles, up to what the storage
    // limit allows.
    void push_back(T const& element)
    {
        unsigned const ns = size() + 1;
        resize_capacity(ns, element, ns > m_capacity ? grown_capacity(ns) : m_capacity, false);
    }

    // Destroys the elements, last first, frees the storage and zeroes the vector.
    void clear()
    {
        destroy(m_begin, m_end);
        deallocate(m_begin);
        m_end = nullptr;
        m_begin = nullptr;
        m_capacity = 0;
    }

    void _dtor() { clear(); }

    // Makes this (empty, storage-less) vector a copy of `other` with capacity
    // equal to other's size.
    void _init(passive_vector const& other)
    {
        unsigned const n = other.size();
        m_end = m_begin = nullptr;
        m_capacity = 0;
        if (n == 0)
            return;
        T* storage = allocate(n);
        unsigned done = 0;
        try {
            for (; done < n; ++done)
                ::new (static_cast<void*>(storage + done)) T(other.m_begin[done]);
        } catch (...) {
            destroy(storage, storage + done);
            deallocate(storage);
            throw;
        }
        m_begin = storage;
        m_end = storage + n;
        m_capacity = n;
    }

protected:
    void zero() noexcept
    {
        m_end = m_begin = nullptr;
        m_capacity = 0;
    }

    // Takes over other's storage, leaving other empty; this vector holds none.
    void steal(passive_vector& other) noexcept
    {
        m_end = other.m_end;
        m_begin = other.m_begin;
        m_capacity = other.m_capacity;
        other.m_end = other.m_begin = nullptr;
        other.m_capacity = 0;
    }

private:
    static T* allocate(unsigned nobjs)
    {
        Trap(nobjs*sizeof(T)>MAX_VECTOR_BYTES);
        return static_cast<T*>(::operator new(nobjs * sizeof(T), std::align_val_t(alignof(T))));
    }

    static void deallocate(T* p)
    {
        if (p)
            ::operator delete(static_cast<void*>(p), std::align_val_t(alignof(T)));
    }

    // Twice the capacity (1 from none), capped at the storage limit, and never
    // below ns: a size beyond the limit still meets the allocation's trap.
    unsigned grown_capacity(unsigned ns) const
    {
        std::uint64_t const most = MAX_VECTOR_BYTES / sizeof(T);
        std::uint64_t grown = m_capacity ? 2 * std::uint64_t(m_capacity) : 1;
        if (grown > most)
            grown = most;
        return static_cast<unsigned>(grown < ns ? ns : grown);
    }

    static void destroy(T* first, T* last)
    {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            while (last != first)
                (--last)->~T();
        }
    }

    void reallocate(unsigned ns, T const& fill, unsigned newCapacity)
    {
        unsigned const old = size();
        unsigned const kept = ns < old ? ns : old;
        T* storage = newCapacity ? allocate(newCapacity) : nullptr;
        // The fill may be one of our own elements: copy it before moving any.
        unsigned filled = kept;
        try {
            for (; filled < ns; ++filled)
                ::new (static_cast<void*>(storage + filled)) T(fill);
        } catch (...) {
            destroy(storage + kept, storage + filled);
            deallocate(storage);
            throw;
        }
        unsigned moved = 0;
        try {
            for (; moved < kept; ++moved)
                ::new (static_cast<void*>(storage + moved)) T(std::move_if_noexcept(m_begin[moved]));
        } catch (...) {
            destroy(storage, storage + moved);
            destroy(storage + kept, storage + ns);
            deallocate(storage);
            throw;
        }
        destroy(m_begin, m_end);
        deallocate(m_begin);
        m_begin = storage;
        m_end = storage + ns;
        m_capacity = newCapacity;
    }

    void resize_in_place(unsigned ns, T const& fill)
    {
        T* const target = m_begin + ns;
        if (target < m_end) {
            destroy(target, m_end);
            m_end = target;
            return;
        }
        for (; m_end != target; ++m_end)
            ::new (static_cast<void*>(m_end)) T(fill);
    }

    T* m_end;
    T* m_begin;
    std::uint32_t m_capacity;
};

// The owning form: starts empty, copies by _init and frees its storage when it goes.
template <class T>
class vector : public passive_vector<T> {
    using base = passive_vector<T>;

public:
    vector() : base() { this->zero(); }
    vector(vector const& other) : base() { this->_init(other); }
    vector(vector&& other) noexcept : base() { this->steal(other); }
    ~vector() { this->clear(); }

    vector& operator=(vector const& other)
    {
        if (this != &other) {
            vector copy(other);
            this->clear();
            this->steal(copy);
        }
        return *this;
    }

    vector& operator=(vector&& other) noexcept
    {
        if (this != &other) {
            this->clear();
            this->steal(other);
        }
        return *this;
    }
};

// Equal sizes and equal elements in order.
template <class T>
bool operator==(passive_vector<T> const& a, passive_vector<T> const& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace qor
