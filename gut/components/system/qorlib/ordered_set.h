#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace qor {

// Elements in the order they were first inserted, each element once: a list
// for the order beside a set that answers whether an element is already
// held. Inserting an element that is held changes nothing. A copy copies
// both halves, so the copy keeps the order and the uniqueness of the
// original.
template <class T, class Less = std::less<T>>
class OrderedSet {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    OrderedSet() = default;

    // True when the element was not held and now is, at the end.
    bool insert(T const& element)
    {
        if (!m_set.insert(element).second)
            return false;
        m_list.push_back(element);
        return true;
    }

    // True when the element was held; the others keep their order.
    bool erase(T const& element)
    {
        if (m_set.erase(element) == 0)
            return false;
        for (auto it = m_list.begin(); it != m_list.end(); ++it) {
            if (!Less{}(*it, element) && !Less{}(element, *it)) {
                m_list.erase(it);
                break;
            }
        }
        return true;
    }

    bool contains(T const& element) const { return m_set.count(element) != 0; }
    void clear()
    {
        m_list.clear();
        m_set.clear();
    }

    std::size_t size() const { return m_list.size(); }
    bool empty() const { return m_list.empty(); }
    T const& operator[](std::size_t index) const { return m_list[index]; }
    const_iterator begin() const { return m_list.begin(); }
    const_iterator end() const { return m_list.end(); }
    // The elements in insertion order.
    std::vector<T> const& list() const { return m_list; }

    // Same elements in the same order.
    bool operator==(OrderedSet const& other) const
    {
        if (m_list.size() != other.m_list.size())
            return false;
        for (std::size_t i = 0; i < m_list.size(); ++i) {
            if (Less{}(m_list[i], other.m_list[i]) || Less{}(other.m_list[i], m_list[i]))
                return false;
        }
        return true;
    }

private:
    std::vector<T> m_list;
    std::set<T, Less> m_set;
};

} // namespace qor
