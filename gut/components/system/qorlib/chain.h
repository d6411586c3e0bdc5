#pragma once

// A singly walked intrusive chain whose elements unlink themselves: each
// element knows the link that points at it (the head's, for the first), so
// that it leaves the chain without the chain at hand. Elements derive from
// chain<T>::node; the chain neither counts nor owns them.
namespace qor {

template <class T>
class chain {
public:
    class node {
        friend class chain;

    public:
        node() = default;
        // A copy is in no chain.
        node(node const&) {}
        node& operator=(node const&) { return *this; }

        bool is_linked() const { return m_prev != nullptr; }
        T* next() const { return static_cast<T*>(m_next); }
        // Takes the element out of its chain; nothing when it is in none.
        void unlink()
        {
            if (!m_prev)
                return;
            m_prev->m_next = m_next;
            if (m_next)
                m_next->m_prev = m_prev;
            m_prev = nullptr;
            m_next = nullptr;
        }
        // Links `element` (in no chain) right after this one.
        void link_after(T* element)
        {
            node* const n = element;
            n->m_prev = this;
            n->m_next = m_next;
            if (m_next)
                m_next->m_prev = n;
            m_next = n;
        }

    protected:
        ~node() = default;

    private:
        node* m_prev = nullptr;
        node* m_next = nullptr;
    };

    chain() = default;
    chain(chain const&) = delete;
    chain& operator=(chain const&) = delete;

    T* front() const { return m_head.next(); }
    bool empty() const { return m_head.m_next == nullptr; }
    void push_front(T* element) { m_head.link_after(element); }

private:
    struct head : node {};
    head m_head;
};

} // namespace qor
