#include "qorlib/memory_block.h"

#include "qorlib/globals.h"

#include <cstring>

namespace qor {

MemoryBlockBase::MemoryBlockBase(unsigned int elSize, unsigned int perBlock, bool allocateNow)
    : m_perBlock(perBlock), m_elementSize(elSize)
{
    Trap(elSize<sizeof(element));
    Trap(perBlock == 0);
    if (allocateNow)
        AddBlock();
}

MemoryBlockBase::~MemoryBlockBase() = default;

void* MemoryBlockBase::Link(void const* el)
{
    void* next;
    std::memcpy(&next, el, sizeof next);
    return next;
}

void MemoryBlockBase::SetLink(void* el, void* next)
{
    std::memcpy(el, &next, sizeof next);
}

void* MemoryBlockBase::New()
{
    if (!m_free)
        AddBlock();
    void* el = m_free;
    m_free = Link(el);
    return el;
}

void MemoryBlockBase::Delete(void* p)
{
    if (!p)
        return;
    SetLink(p, m_free);
    m_free = p;
}

unsigned int MemoryBlockBase::CountFree() const
{
    unsigned int n = 0;
    for (void const* el = m_free; el; el = Link(el))
        ++n;
    return n;
}

void* MemoryBlockBase::AddBlock()
{
    std::size_t const size = m_elementSize;
    block* b = new block(size * m_perBlock);
    unsigned char* first = b->memory.get();
    for (std::uint32_t i = 0; i + 1 < m_perBlock; ++i)
        SetLink(first + i * size, first + (i + 1) * size);
    // Elements still free stay reachable behind the new ones.
    SetLink(first + (m_perBlock - 1) * size, m_free);
    m_blocks.push_back(b);
    m_free = first;
    return first;
}

void* ProtectedMemoryBlock::New()
{
    std::lock_guard<std::mutex> const key(m_lock);
    return MemoryBlockBase::New();
}

void ProtectedMemoryBlock::Delete(void* p)
{
    std::lock_guard<std::mutex> const key(m_lock);
    MemoryBlockBase::Delete(p);
}

} // namespace qor
