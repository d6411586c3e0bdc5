#pragma once

#include "system/qorlib/globals.h"

#include <cstdint>
#include <iterator>
#include <utility>

namespace qor {

template <class T, bool Owning>
class basic_dlist;
template <class T>
class dlist_iterator;
template <class T>
class dlist_const_iterator;

// The previous and next links that every element and every list carries.
// An element's links are null while it is in no list.
class dlist_link {
    template <class, bool>
    friend class basic_dlist;
    template <class>
    friend class dlist_iterator;
    template <class>
    friend class dlist_const_iterator;

public:
    bool is_linked() const { return m_next != nullptr; }

protected:
    dlist_link() = default;
    // A copy is in no list, and assignment leaves both objects where they are.
    dlist_link(dlist_link const&) {}
    dlist_link& operator=(dlist_link const&) { return *this; }
    ~dlist_link() = default;

private:
    dlist_link* m_prev = nullptr;
    dlist_link* m_next = nullptr;
};

// The base of every element type T of an intrusive list, so that the list
// needs no nodes of its own.
template <class T>
class dlist_node : public dlist_link {};

// A plain value as a list element.
template <class X>
class dlist_object : public dlist_node<dlist_object<X>> {
public:
    dlist_object() = default;
    dlist_object(X const& v) : value(v) {}
    dlist_object(X&& v) : value(std::move(v)) {}

    X value;
};

template <class T>
class dlist_iterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    dlist_iterator() = default;
    explicit dlist_iterator(dlist_link* link) : m_link(link) {}

    T& operator*() const { return *get(); }
    T* operator->() const { return get(); }
    T* get() const { return static_cast<T*>(static_cast<dlist_node<T>*>(m_link)); }

    dlist_iterator& operator++()
    {
        m_link = m_link->m_next;
        return *this;
    }
    dlist_iterator operator++(int)
    {
        dlist_iterator old = *this;
        m_link = m_link->m_next;
        return old;
    }
    dlist_iterator& operator--()
    {
        m_link = m_link->m_prev;
        return *this;
    }
    dlist_iterator operator--(int)
    {
        dlist_iterator old = *this;
        m_link = m_link->m_prev;
        return old;
    }

    bool operator==(dlist_iterator const& other) const { return m_link == other.m_link; }

private:
    template <class, bool>
    friend class basic_dlist;
    friend class dlist_const_iterator<T>;
    dlist_link* m_link = nullptr;
};

template <class T>
class dlist_const_iterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T const*;
    using reference = T const&;

    dlist_const_iterator() = default;
    explicit dlist_const_iterator(dlist_link const* link) : m_link(link) {}
    dlist_const_iterator(dlist_iterator<T> const& it) : m_link(it.m_link) {}

    T const& operator*() const { return *get(); }
    T const* operator->() const { return get(); }
    T const* get() const { return static_cast<T const*>(static_cast<dlist_node<T> const*>(m_link)); }

    dlist_const_iterator& operator++()
    {
        m_link = m_link->m_next;
        return *this;
    }
    dlist_const_iterator operator++(int)
    {
        dlist_const_iterator old = *this;
        m_link = m_link->m_next;
        return old;
    }
    dlist_const_iterator& operator--()
    {
        m_link = m_link->m_prev;
        return *this;
    }
    dlist_const_iterator operator--(int)
    {
        dlist_const_iterator old = *this;
        m_link = m_link->m_prev;
        return old;
    }

    bool operator==(dlist_const_iterator const& other) const { return m_link == other.m_link; }

private:
    dlist_link const* m_link = nullptr;
};

// An intrusive, circular doubly linked list whose object is its own sentinel:
// its previous link is the last element and its next link the first, or the
// list itself when it is empty. An owning list deletes the elements it erases
// and those it still holds when it goes.
template <class T, bool Owning>
class basic_dlist : public dlist_link {
public:
    using value_type = T;
    using iterator = dlist_iterator<T>;
    using const_iterator = dlist_const_iterator<T>;

    basic_dlist() { make_empty(); }
    basic_dlist(basic_dlist const&) = delete;
    basic_dlist& operator=(basic_dlist const&) = delete;

    ~basic_dlist()
    {
        clear();
        dlist_link::m_prev = nullptr;
        dlist_link::m_next = nullptr;
    }

    iterator begin() { return iterator(dlist_link::m_next); }
    iterator end() { return iterator(this); }
    const_iterator begin() const { return const_iterator(dlist_link::m_next); }
    const_iterator end() const { return const_iterator(this); }

    unsigned size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    T& front() { return *begin(); }
    T const& front() const { return *begin(); }
    T& back() { return *iterator(dlist_link::m_prev); }
    T const& back() const { return *const_iterator(dlist_link::m_prev); }

    void push_back(T* element) { insert(end(), element); }
    void push_front(T* element) { insert(begin(), element); }

    // Links `element` (which must be in no list) before `pos`.
    iterator insert(iterator pos, T* element)
    {
        dlist_link* node = static_cast<dlist_node<T>*>(element);
        Trap(node->m_next);
        dlist_link* next = pos.m_link;
        dlist_link* prev = next->m_prev;
        node->m_prev = prev;
        node->m_next = next;
        prev->m_next = node;
        next->m_prev = node;
        ++m_count;
        return iterator(node);
    }

    // Takes `element` out of the list without deleting it.
    T* unlink(T* element)
    {
        unlink_node(static_cast<dlist_node<T>*>(element));
        return element;
    }

    // Erases the elements from `first` up to `last`, deleting them when the
    // list owns them; returns `last`.
    iterator erase(iterator first, iterator last)
    {
        while (first != last)
            first = erase(first);
        return last;
    }

    iterator erase(iterator pos)
    {
        dlist_link* node = pos.m_link;
        iterator next(node->m_next);
        unlink_node(node);
        if constexpr (Owning)
            delete pos.get();
        return next;
    }

    void clear() { erase(begin(), end()); }

private:
    void make_empty()
    {
        dlist_link::m_prev = this;
        dlist_link::m_next = this;
        m_count = 0;
    }

    void unlink_node(dlist_link* node)
    {
        node->m_prev->m_next = node->m_next;
        node->m_next->m_prev = node->m_prev;
        node->m_prev = nullptr;
        node->m_next = nullptr;
        --m_count;
    }

    std::uint32_t m_count;
};

// Owns its elements.
template <class T>
class owner_dlist : public basic_dlist<T, true> {};

// Copies of every element of `from`, each made by its copy constructor,
// appended to `to` in order.
template <class T>
void append_copies(owner_dlist<T>& to, owner_dlist<T> const& from)
{
    for (T const& element : from)
        to.push_back(new T(element));
}

// Links elements that others own; its iterators are those of owner_dlist.
template <class T>
class ref_dlist : public basic_dlist<T, false> {};

} // namespace qor
