#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

namespace qor {

// A count followed by inline room for N elements, of which the first `count`
// are live. Like passive_vector it has no constructor or destructor of its
// own: a zero-filled object is empty and its owner calls clear().
template <class T, unsigned N>
class passive_static_vector {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = T const*;

    passive_static_vector() = default;
    passive_static_vector(passive_static_vector const&) = delete;
    passive_static_vector& operator=(passive_static_vector const&) = delete;

    static constexpr unsigned capacity() { return N; }
    unsigned size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    T* begin() { return slot(0); }
    T* end() { return slot(m_count); }
    T const* begin() const { return slot(0); }
    T const* end() const { return slot(m_count); }
    T& operator[](unsigned i) { return *slot(i); }
    T const& operator[](unsigned i) const { return *slot(i); }

    // False, changing nothing, when n exceeds the room.
    bool resize(unsigned n)
    {
        if (n > N)
            return false;
        while (m_count > n)
            slot(--m_count)->~T();
        for (; m_count < n; ++m_count)
            ::new (static_cast<void*>(slot(m_count))) T();
        return true;
    }

    // Replaces the content by min(n, N) default elements.
    void init(unsigned n)
    {
        clear();
        resize(n < N ? n : N);
    }

    void clear()
    {
        while (m_count > 0)
            slot(--m_count)->~T();
    }

protected:
    void zero() { m_count = 0; }

    // Appends copies of other's elements; this vector is empty.
    void copy_from(passive_static_vector const& other)
    {
        for (; m_count < other.m_count; ++m_count)
            ::new (static_cast<void*>(slot(m_count))) T(other[m_count]);
    }

private:
    T* slot(unsigned i) { return std::launder(reinterpret_cast<T*>(m_room)) + i; }
    T const* slot(unsigned i) const { return std::launder(reinterpret_cast<T const*>(m_room)) + i; }

    std::uint32_t m_count;
    alignas(T) unsigned char m_room[N * sizeof(T)];
};

// The owning form: starts empty, copies element by element and destroys its
// elements when it goes.
template <class T, unsigned N>
class static_vector : public passive_static_vector<T, N> {
    using base = passive_static_vector<T, N>;

public:
    static_vector() : base() { this->zero(); }
    static_vector(static_vector const& other) : static_vector() { this->copy_from(other); }
    ~static_vector() { this->clear(); }

    static_vector& operator=(static_vector const& other)
    {
        if (this != &other) {
            this->clear();
            this->copy_from(other);
        }
        return *this;
    }
};

} // namespace qor
