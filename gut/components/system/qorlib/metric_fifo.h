#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

namespace qor {

// A first-in, first-out list of elements that its owner appends at the back
// and removes from the front, kept in a ring that doubles when full and
// never shrinks: once it has grown to the longest queue seen, appending and
// removing allocate nothing. The owner may walk it front to back and change
// elements in place. T must be default-constructible and movable; a removed
// slot is given a default T, so that it holds nothing of the element.
template <class T>
class metric_fifo {
public:
    template <class Fifo, class V>
    class basic_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = V*;
        using reference = V&;

        basic_iterator() = default;
        basic_iterator(Fifo* fifo, std::size_t index) : m_fifo(fifo), m_index(index) {}
        V& operator*() const { return m_fifo->at(m_index); }
        V* operator->() const { return &m_fifo->at(m_index); }
        basic_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        basic_iterator operator++(int)
        {
            basic_iterator was = *this;
            ++m_index;
            return was;
        }
        bool operator==(basic_iterator const& other) const { return m_index == other.m_index; }

    private:
        Fifo* m_fifo = nullptr;
        std::size_t m_index = 0;
    };
    using iterator = basic_iterator<metric_fifo, T>;
    using const_iterator = basic_iterator<metric_fifo const, T const>;

    metric_fifo() = default;
    metric_fifo(metric_fifo const&) = delete;
    metric_fifo& operator=(metric_fifo const&) = delete;

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Slots held, used or not.
    std::size_t capacity() const { return m_capacity; }

    void push_back(T element)
    {
        if (m_count == m_capacity)
            grow();
        m_slots[(m_head + m_count) & (m_capacity - 1)] = std::move(element);
        ++m_count;
    }
    // The queue must not be empty.
    T& front() { return m_slots[m_head]; }
    T const& front() const { return m_slots[m_head]; }
    T& back() { return at(m_count - 1); }
    // Removes the front element and gives it to the caller.
    T pop_front()
    {
        T element = std::move(m_slots[m_head]);
        m_slots[m_head] = T();
        m_head = (m_head + 1) & (m_capacity - 1);
        --m_count;
        return element;
    }
    // Drops every element; the ring keeps its size.
    void clear()
    {
        while (m_count > 0)
            pop_front();
        m_head = 0;
    }

    // The element `index` places behind the front.
    T& at(std::size_t index) { return m_slots[(m_head + index) & (m_capacity - 1)]; }
    T const& at(std::size_t index) const { return m_slots[(m_head + index) & (m_capacity - 1)]; }

    // The index of the first element at `from` or behind it that `found`
    // takes, or size(). The ring is walked in its one or two runs of
    // adjacent slots, its place read once: a walk through at() masks the
    // index and reads the ring's members again at every slot.
    template <class Found>
    std::size_t find_from(std::size_t from, Found&& found) const
    {
        T const* const ring = m_slots.get();
        std::size_t const count = m_count;
        std::size_t const head = m_head;
        std::size_t const firstRun = count < m_capacity - head ? count : m_capacity - head;
        std::size_t index = from;
        for (; index < firstRun; ++index)
            if (found(ring[head + index]))
                return index;
        for (; index < count; ++index)
            if (found(ring[index - firstRun]))
                return index;
        return count;
    }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, m_count); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_count); }

private:
    static constexpr std::size_t FirstCapacity = 16;

    // Twice the slots, the elements moved to the front of the new ring in
    // queue order; a power of two, so that a slot is found by masking.
    void grow()
    {
        std::size_t const capacity = m_capacity ? 2 * m_capacity : FirstCapacity;
        auto ring = std::make_unique<T[]>(capacity);
        for (std::size_t i = 0; i < m_count; ++i)
            ring[i] = std::move(at(i));
        m_slots = std::move(ring);
        m_capacity = capacity;
        m_head = 0;
    }

    std::unique_ptr<T[]> m_slots;
    std::size_t m_capacity = 0;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

} // namespace qor
