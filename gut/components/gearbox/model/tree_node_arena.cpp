/*
 * Serves equally sized elements to one tree's nodes, from a free list first and otherwise from the
 * newest heap block. Elements out and holders share one count, which starts at one for the caller
 * of Make, so whichever of Release or Give brings it to zero deletes the arena. In
 * AddressSanitizer builds, elements not handed out stay poisoned.
 */
#include "gearbox/model/tree_node_arena.h"

#include "system/qorlib/globals.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define GUT_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define GUT_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define GUT_ARENA_POISON(p, n) ((void)(p), (void)(n))
#define GUT_ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace GearBox {

namespace {

// A block's elements, doubling from the first block up to the last size: a
// small tree stays small, and a large one's blocks stay below the size the
// heap maps pages of their own for.
constexpr std::size_t FirstBlockElements = 16;
constexpr std::size_t LastBlockElements = 256;
constexpr std::size_t ElementAlignment = alignof(std::max_align_t);

// A block's first bytes, before its elements.
struct Block {
    void* next;
    std::size_t elements;
};

constexpr std::size_t BlockHeader = (sizeof(Block) + ElementAlignment - 1) / ElementAlignment * ElementAlignment;

} // namespace

TreeNodeArena* TreeNodeArena::Make()
{
    return new TreeNodeArena();
}

TreeNodeArena::~TreeNodeArena()
{
    qor::checked_lock const key(m_lock);
    for (auto* block = static_cast<Block*>(m_blocks); block;) {
        auto* const next = static_cast<Block*>(block->next);
        GUT_ARENA_UNPOISON(block, BlockHeader + m_size * block->elements);
        ::operator delete(block);
        block = next;
    }
}

bool TreeNodeArena::Drop(void* element)
{
    qor::checked_lock const key(m_lock);
    if (element) {
        *static_cast<void**>(element) = m_free;
        m_free = element;
        // The link is written before the poisoning, as it lies in the element's own first bytes;
        // Take unpoisons before it reads the link.
        GUT_ARENA_POISON(element, m_size);
    }
    Trap(m_holds == 0);
    return --m_holds == 0;
}

void TreeNodeArena::Release()
{
    // Drop's lock has ended by the time it returns, so the mutex is not held when the arena is
    // destroyed.
    if (Drop(nullptr))
        delete this;
}

void* TreeNodeArena::Take(std::size_t bytes)
{
    qor::checked_lock const key(m_lock);
    if (m_size == 0) {
        // With an alignment of 16, a first request of 40 bytes gives (40 + 15) / 16 * 16 = 48, so
        // later requests of up to 48 fit.
        std::size_t const rounded = (bytes + ElementAlignment - 1) / ElementAlignment * ElementAlignment;
        m_size = rounded < sizeof(void*) ? sizeof(void*) : rounded;
    }
    Trap(bytes > m_size);
    void* element = m_free;
    if (element) {
        GUT_ARENA_UNPOISON(element, m_size);
        m_free = *static_cast<void**>(element);
    } else {
        // Both pointers start null, so the first Take lands here too. Block sizes run 16, 32, 64,
        // 128, 256, then stay at 256.
        if (m_next == m_end) {
            std::size_t const elements = m_blockElements == 0                  ? FirstBlockElements
                                         : m_blockElements < LastBlockElements ? 2 * m_blockElements
                                                                               : LastBlockElements;
            auto* const block = static_cast<Block*>(::operator new(BlockHeader + m_size * elements));
            block->next = m_blocks;
            block->elements = elements;
            m_blocks = block;
            m_blockElements = elements;
            m_next = reinterpret_cast<unsigned char*>(block) + BlockHeader;
            m_end = m_next + m_size * elements;
            GUT_ARENA_POISON(m_next, m_size * elements);
        }
        element = m_next;
        m_next += m_size;
        GUT_ARENA_UNPOISON(element, m_size);
    }
    // Counted only after the allocation, so a throwing operator new leaves no hold behind.
    ++m_holds;
    return element;
}

void TreeNodeArena::Give(void* element)
{
    if (Drop(element))
        delete this;
}

} // namespace GearBox
