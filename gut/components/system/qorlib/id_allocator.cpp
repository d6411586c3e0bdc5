#include "system/qorlib/id_allocator.h"

IdAllocator::IdAllocator(unsigned int bits, unsigned int holdback, unsigned int capacity, unsigned int first)
{
    Init(bits, holdback, capacity, first);
}

void IdAllocator::Init(unsigned int bits, unsigned int holdback, unsigned int capacity, unsigned int first)
{
    m_holdback = holdback;
    m_capacity = capacity;
    m_next = first;
    m_first = first;
    m_limit = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    m_overflowed = false;
}

bool IdAllocator::Allocate(unsigned int& id)
{
    if (m_recycler.size() > m_holdback) {
        id = m_recycler.back();
        m_recycler.pop_back();
        return true;
    }
    if (m_next < m_limit) {
        id = m_next++;
        return true;
    }
    return false;
}

bool IdAllocator::Free(unsigned int id)
{
    if (id < m_first)
        return true;
    if (m_recycler.size() >= m_capacity) {
        m_overflowed = true;
        return false;
    }
    m_recycler.push_front(id);
    return true;
}

bool IdAllocator::Free(unsigned int from, unsigned int to)
{
    for (std::uint64_t id = from; id <= to; ++id)
        if (!Free(static_cast<unsigned int>(id)))
            return false;
    return true;
}

void IdAllocator::SetUsed(unsigned int id)
{
    if (id >= m_next)
        m_next = id < m_limit ? id + 1 : m_limit;
}

void IdAllocator::Clear()
{
    ClearRecycler();
    m_next = m_first;
}

void IdAllocator::ClearRecycler()
{
    m_recycler.clear();
    m_overflowed = false;
}
