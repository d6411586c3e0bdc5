#pragma once

#include <cstdint>
#include <list>

// Hands out small integer ids from a range and takes freed ids back. Reuse is
// delayed: a freed id returns only once more than `holdback` others wait
// behind it, so that a stale reference seldom meets a new owner.
class IdAllocator {
public:
    // Hands out nothing until Init.
    IdAllocator() = default;
    IdAllocator(unsigned int bits, unsigned int holdback, unsigned int capacity, unsigned int first);

    // Ids of `bits` bits (1 to 32) from `first`; keeps the ids already waiting.
    void Init(unsigned int bits, unsigned int holdback, unsigned int capacity, unsigned int first);

    // False when the range is used up and nothing can be reused yet.
    bool Allocate(unsigned int& id);
    // False, setting the overflow flag, when the recycler is full: the id is
    // then lost to reuse. Ids below the range are accepted and ignored.
    bool Free(unsigned int id);
    // Frees `from` to `to` inclusive, stopping at the first refusal.
    bool Free(unsigned int from, unsigned int to);
    // Marks every id up to `id` as handed out, for rebuilding from stored ids.
    void SetUsed(unsigned int id);

    void Clear();
    void ClearRecycler();

    bool IsOverflowed() const { return m_overflowed; }

private:
    std::list<std::uint32_t> m_recycler; // newest at the front
    std::uint32_t m_holdback = 0xFFFFFFFF;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_next = 0;
    std::uint32_t m_first = 0;
    std::uint32_t m_limit = 0;
    bool m_overflowed = false;
};
