#pragma once

#include "system/qorlib/thread_safety.h"

#include <cstddef>
#include <cstdint>

namespace GearBox {

// The memory of the nodes one tree makes, each with its shared count: a node
// takes the last one given back or the next of a block, a pop where the heap
// would search its bins for an element of this size. The blocks go back to
// the system with the last node or holder, so a tree keeps the most it ever
// held while it lives. Any thread may give a node back.
class TreeNodeArena {
public:
    // Held once by the caller.
    static TreeNodeArena* Make();
    TreeNodeArena(TreeNodeArena const&) = delete;
    TreeNodeArena& operator=(TreeNodeArena const&) = delete;

    // The caller's hold goes; the last hold or node to go frees the arena.
    void Release();

    // Every element has the size the first asked for; each one taken holds
    // the arena until it is given back.
    void* Take(std::size_t bytes);
    void Give(void* element);

private:
    TreeNodeArena() = default;
    ~TreeNodeArena();
    // Drops one hold, with the element given back first; true when it was
    // the last.
    bool Drop(void* element);

    qor::checked_mutex m_lock;
    void* m_free GUT_GUARDED_BY(m_lock) = nullptr;
    // The last block made, whose first bytes link the one before.
    void* m_blocks GUT_GUARDED_BY(m_lock) = nullptr;
    unsigned char* m_next GUT_GUARDED_BY(m_lock) = nullptr;
    unsigned char* m_end GUT_GUARDED_BY(m_lock) = nullptr;
    std::size_t m_size GUT_GUARDED_BY(m_lock) = 0;
    std::size_t m_blockElements GUT_GUARDED_BY(m_lock) = 0;
    std::uint64_t m_holds GUT_GUARDED_BY(m_lock) = 1;
};

// Puts std::allocate_shared's one block of a node and its count in an arena.
template <class T>
class TreeNodeAllocator {
public:
    using value_type = T;

    explicit TreeNodeAllocator(TreeNodeArena* arena) noexcept : m_arena(arena) {}
    template <class U>
    TreeNodeAllocator(TreeNodeAllocator<U> const& other) noexcept : m_arena(other.Arena())
    {}

    T* allocate(std::size_t n) { return static_cast<T*>(m_arena->Take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { m_arena->Give(p); }

    TreeNodeArena* Arena() const noexcept { return m_arena; }
    template <class U>
    bool operator==(TreeNodeAllocator<U> const& other) const noexcept
    {
        return m_arena == other.Arena();
    }

private:
    TreeNodeArena* m_arena;
};

} // namespace GearBox
