#include "system/net/sgvector.h"

#include "system/qorlib/memory_block.h"

#include <algorithm>
#include <cstring>

namespace Net {

namespace {
constexpr unsigned vectors_per_block = 4;
} // namespace

// The pools outlive every buffer, including those of static objects destroyed
// at exit, so they are made once and never destroyed.
// Frames lie back to back in a block, and a thread keeps the frames of a
// message below the release size for its next one in the order it took
// them: a message's frames then mostly follow one another in memory, and
// leave in few system I/O elements; its copies run on lines its own core
// wrote last rather than on frames another thread's core just filled.
qor::ThreadCachedMemoryBlock& SgVector::M_frameAllocator =
    *new qor::ThreadCachedMemoryBlock(FrameSize, FramesPerBlock, true, ReleaseAbove);
qor::ThreadCachedMemoryBlock& SgVector::M_vectorAllocator =
    *new qor::ThreadCachedMemoryBlock(sizeof(SgVector), vectors_per_block, true);

void SgVector::ReleaseFrames()
{
    M_frameAllocator.Release(KeptFrames);
}

std::uint32_t SgVector::CountFramesInUse()
{
    return M_frameAllocator.CountBlocks() * FramesPerBlock - M_frameAllocator.CountFree();
}

void* SgVector::operator new(std::size_t)
{
    return M_vectorAllocator.New();
}

void SgVector::operator delete(void* p)
{
    M_vectorAllocator.Delete(p);
}

SgVector::SgVector(std::uint32_t n)
{
    Grow(n);
}

SgVector::~SgVector()
{
    for (std::uint32_t i = m_first; i < m_count; ++i)
        M_frameAllocator.Delete(m_entries[i].base);
}

void SgVector::Grow(std::uint32_t n)
{
    Socket::IoVector* const added = m_entries + m_count;
    for (std::uint32_t i = 0; i < n; ++i)
        added[i] = {M_frameAllocator.New(), FrameSize};
    // In address order, frames of one block that the pool handed out in
    // another order lie one after another and move as one system element.
    // Frames given back in address order come out of the pool in reverse:
    // reversing them then spares the sort.
    auto const earlier = [](Socket::IoVector const& a, Socket::IoVector const& b) { return a.base < b.base; };
    auto const later = [](Socket::IoVector const& a, Socket::IoVector const& b) { return a.base > b.base; };
    if (std::is_sorted(added, added + n, later))
        std::reverse(added, added + n);
    else if (!std::is_sorted(added, added + n, earlier))
        std::sort(added, added + n, earlier);
    m_count += n;
}

void SgVector::Shrink(std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n && m_first < m_count; ++i)
        M_frameAllocator.Delete(m_entries[m_first++].base);
    if (m_first >= m_count)
        m_first = m_count = 0;
}

void SgVector::ShrinkBack(std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n && m_count > m_first; ++i)
        M_frameAllocator.Delete(m_entries[--m_count].base);
    if (m_first >= m_count)
        m_first = m_count = 0;
}

void SgVector::Resize(std::uint32_t n)
{
    if (m_first != 0) {
        for (std::uint32_t i = m_first; i < m_count; ++i)
            M_frameAllocator.Delete(m_entries[i].base);
        m_first = m_count = 0;
    }
    while (m_count > n)
        M_frameAllocator.Delete(m_entries[--m_count].base);
    while (m_count < n)
        m_entries[m_count++].base = M_frameAllocator.New();
    for (std::uint32_t i = 0; i < n; ++i)
        m_entries[i].length = FrameSize;
}

void SgVector::Compact()
{
    if (m_first == 0)
        return;
    std::memmove(m_entries, m_entries + m_first, (m_count - m_first) * sizeof(Socket::IoVector));
    m_count -= m_first;
    m_first = 0;
}

} // namespace Net
