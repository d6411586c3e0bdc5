#pragma once

#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "system/qorlib/globals.h"
#include "system/xtti/glue.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

namespace qor {
class istream;
class ostream;
class file_istream;
class file_ostream;
} // namespace qor

namespace Lumadex {

// Elements of type E kept back to back in one byte buffer, each as long as
// its own header says, beside a flat index of each key and the offset of
// the first element of the buffer with that key, sorted by key: the index
// gives the elements in key order and makes each slot unique. Elements of a
// key indexed before stay in the buffer, unindexed, and are neither walked
// nor stored. Every buffer is followed by 8 bytes of the guard pattern, so
// that an overrun shows.
template <class E>
class UnionablePack {
public:
    using Key = decltype(std::declval<E const&>().GetSortKey());
    // Offsets rather than addresses, so that a growing buffer keeps its
    // index; a walk reads the key here without decoding the element.
    struct Entry {
        Key key;
        std::uint32_t offset;
    };
    using Index = std::vector<Entry>;
    static constexpr unsigned int GuardBytes = 8;

    // The indexed elements in key order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = E;
        using difference_type = std::ptrdiff_t;
        using pointer = E const*;
        using reference = E const&;

        const_iterator() = default;
        const_iterator(Entry const* at, std::uint8_t const* start) : m_at(at), m_start(start) {}
        E const& operator*() const { return E::At(m_start + m_at->offset); }
        E const* operator->() const { return &E::At(m_start + m_at->offset); }
        // The element's key, as indexed.
        Key const& GetSortKey() const { return m_at->key; }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_at;
            return was;
        }
        bool operator==(const_iterator const&) const = default;

    private:
        Entry const* m_at = nullptr;
        std::uint8_t const* m_start = nullptr;
    };

    UnionablePack() = default;
    UnionablePack(UnionablePack const& other) { Copy(other); }
    UnionablePack& operator=(UnionablePack const& other)
    {
        if (this != &other)
            Copy(other);
        return *this;
    }
    ~UnionablePack() { Clean(); }

    // Frees the buffer and empties the index.
    void Clean()
    {
        m_index.clear();
        delete[] m_start;
        m_start = m_end = nullptr;
    }

    // An independent copy: a buffer of exactly the other's used bytes, every
    // element of it copied in buffer order, and the other's index, whose
    // offsets hold in the copy. A copy of a pack without elements owns no
    // buffer.
    void Copy(UnionablePack const& other)
    {
        Clean();
        std::size_t const used = other.GetUsedBytes();
        if (used == 0)
            return;
        m_start = new std::uint8_t[used + GuardBytes];
        m_end = m_start + used;
        std::memcpy(m_start, other.m_start, used);
        deadbeef(m_end, GuardBytes);
        m_index = other.m_index;
    }

    const_iterator begin() const { return const_iterator(m_index.data(), m_start); }
    const_iterator end() const { return const_iterator(m_index.data() + m_index.size(), m_start); }
    const_iterator find(Key const& key) const
    {
        auto const at = std::lower_bound(m_index.begin(), m_index.end(), key,
                                         [](Entry const& entry, Key const& k) { return entry.key < k; });
        return at != m_index.end() && at->key == key ? const_iterator(&*at, m_start) : end();
    }
    bool empty() const { return m_index.empty(); }
    // The indexed elements.
    std::size_t size() const { return m_index.size(); }
    // The indexed element at a position in key order.
    E const& GetAt(std::size_t position) const { return E::At(m_start + m_index[position].offset); }
    Index const& GetIndex() const { return m_index; }
    // The buffer's first byte; null without a buffer.
    std::uint8_t const* GetBytes() const { return m_start; }
    // The bytes of every element of the buffer, indexed or not.
    std::size_t GetUsedBytes() const { return static_cast<std::size_t>(m_end - m_start); }
    bool HasBuffer() const { return m_start != nullptr; }

protected:
    std::uint8_t* m_start = nullptr;
    std::uint8_t* m_end = nullptr;
    Index m_index;

    template <class>
    friend class PackBuilder;
};

// The stored form of a look's elements.
template <class E>
class Pack : public UnionablePack<E> {
public:
    using UnionablePack<E>::UnionablePack;

    void save(qor::ostream& s) const;
    void load(qor::istream& s);
    void save_text(qor::file_ostream& s) const;
    void load_text(qor::file_istream& s);
};

// Builds a pack one element at a time: an element is written at the end,
// by copy or in place, and committed, which notes its key and offset; the
// buffer always has room for the largest element at its end, doubling when
// less would remain. Finishing sorts the notes once, the first of each key
// winning. Used once, then finished into its pack.
template <class E>
class PackBuilder : public UnionablePack<E> {
    using Base = UnionablePack<E>;

public:
    static constexpr unsigned int FirstCapacity = E::MaxLength;

    // Where the next element is written; committing it steps on.
    class iterator {
    public:
        explicit iterator(PackBuilder& builder) : m_builder(&builder) {}
        E& operator*() const { return *m_builder->End(); }
        E* operator->() const { return m_builder->End(); }
        iterator& operator++()
        {
            m_builder->Commit();
            return *this;
        }

    private:
        PackBuilder* m_builder;
    };

    PackBuilder() { Allocate(FirstCapacity); }
    PackBuilder(PackBuilder const&) = delete;
    PackBuilder& operator=(PackBuilder const&) = delete;
    ~PackBuilder() { Clean(); }

    iterator GetIterator() { return iterator(*this); }
    // The element being written; null once the builder lost its buffer.
    E* End() { return this->m_end ? &E::At(this->m_end) : nullptr; }
    // Commits the element written at the end.
    void Commit()
    {
        E const& element = E::At(this->m_end);
        this->m_index.push_back({element.GetSortKey(), static_cast<std::uint32_t>(this->GetUsedBytes())});
        this->m_end += element.GetLength();
        if (static_cast<std::size_t>(m_capacityEnd - this->m_end) < E::MaxLength)
            Reallocate();
    }
    // An exact copy of the element, committed; false once the builder lost
    // its buffer.
    bool Append(E const& element)
    {
        E* const at = End();
        if (!at)
            return false;
        at->CtorCopy(element);
        Commit();
        return true;
    }
    // Twice the room; without the memory, or beyond what a 32-bit offset
    // reaches, the builder cleans itself, and its end is null.
    void Reallocate()
    {
        std::size_t const used = this->GetUsedBytes();
        std::size_t const capacity = 2 * Capacity();
        auto* const bigger = capacity <= std::numeric_limits<std::uint32_t>::max()
                                 ? new (std::nothrow) std::uint8_t[capacity + Base::GuardBytes]
                                 : nullptr;
        if (!bigger) {
            Clean();
            return;
        }
        std::memcpy(bigger, this->m_start, used);
        delete[] this->m_start;
        this->m_start = bigger;
        this->m_end = bigger + used;
        m_capacityEnd = bigger + capacity;
        deadbeef(m_capacityEnd, Base::GuardBytes);
    }
    // The target takes the buffer, with its spare room, and the index,
    // sorted by key with the first committed of each key kept; the builder
    // keeps neither.
    void Finish(UnionablePack<E>& target)
    {
        auto& index = this->m_index;
        using Entry = typename Base::Entry;
        // Offsets grow in commit order, so that ordering equal keys by offset
        // keeps the first committed first without a stable sort's buffer.
        // Notes committed in order, as a look builder's are, need no sort.
        auto const before = [](Entry const& a, Entry const& b) {
            if (auto const order = a.key <=> b.key; order != 0)
                return order < 0;
            return a.offset < b.offset;
        };
        if (!std::is_sorted(index.begin(), index.end(), before))
            std::sort(index.begin(), index.end(), before);
        index.erase(
            std::unique(index.begin(), index.end(), [](Entry const& a, Entry const& b) { return a.key == b.key; }),
            index.end());
        target.Clean();
        target.m_start = this->m_start;
        target.m_end = this->m_end;
        target.m_index.swap(this->m_index);
        this->m_start = this->m_end = m_capacityEnd = nullptr;
        if (target.m_end)
            deadbeef(target.m_end, Base::GuardBytes);
    }
    void Clean()
    {
        Base::Clean();
        m_capacityEnd = nullptr;
    }
    std::size_t Capacity() const { return static_cast<std::size_t>(m_capacityEnd - this->m_start); }

private:
    // Until it finishes, the builder's notes are in commit order, duplicates
    // and all: it has no walk or lookup of its own.
    using Base::begin;
    using Base::empty;
    using Base::end;
    using Base::find;
    using Base::GetAt;
    using Base::GetIndex;
    using Base::size;

    void Allocate(std::size_t capacity)
    {
        this->m_start = this->m_end = new std::uint8_t[capacity + Base::GuardBytes];
        m_capacityEnd = this->m_start + capacity;
        deadbeef(m_capacityEnd, Base::GuardBytes);
    }

    std::uint8_t* m_capacityEnd = nullptr;
};

// The stored forms of look elements' packs: plain, a count and the elements;
// tagged, each element behind its type tag and the list closed.
template <>
void Pack<Lkel>::save(qor::ostream& s) const;
template <>
void Pack<Lkel>::load(qor::istream& s);
template <>
void Pack<Lkel>::save_text(qor::file_ostream& s) const;
template <>
void Pack<Lkel>::load_text(qor::file_istream& s);

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Pack<Lumadex::Lkel>);
