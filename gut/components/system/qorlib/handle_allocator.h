#pragma once

#include "system/qorlib/thread_safety.h"
#include "system/qorlib/vector.h"

#include <cstdint>

// Gives 32-bit handles to pointers, so that a pointer can travel as a 32-bit
// word (in a local message, say). A handle is an index into a table of
// pointer-sized slots; 0xFFFFFFFF is never a handle.
//
// Freed handles join the tail of the free list and the table grows while
// fewer than the low-water mark are free, so a freed handle value is not
// handed out again soon. Every operation holds the allocator's own lock, so
// one allocator may be shared between threads.
class HandleAllocator {
public:
    static constexpr unsigned int InvalidHandle = 0xFFFFFFFF;

    HandleAllocator(unsigned int maximum, unsigned int lowWater, unsigned int step);
    ~HandleAllocator();
    HandleAllocator(HandleAllocator const&) = delete;
    HandleAllocator& operator=(HandleAllocator const&) = delete;

    // The process-wide allocator (65536 slots, low water 64, step 128),
    // created on first use from any thread and kept until the process ends.
    static HandleAllocator& Instance();

    // Throws qor::invalid when every handle of the full table is in use.
    unsigned int GetNewHandle(void* pointer);
    // Null for InvalidHandle, a handle beyond the table and a free handle.
    void* GetPointer(unsigned int handle) const;
    // Frees `handle`, which must be in use and hold `pointer`; false, changing
    // nothing, otherwise (a handle freed twice, a stale or a foreign one).
    bool FreeHandle(unsigned int handle, void* pointer);

    unsigned int GetSlotCount() const;
    unsigned int GetFreeCount() const;

private:
    // A free slot holds this bit and the index of the next free handle, or
    // only ones at the end of the list. User-space pointers never have the
    // top bit set, so a slot in use cannot be taken for a free one.
    static constexpr std::uintptr_t FreeBit = std::uintptr_t(1) << (sizeof(std::uintptr_t) * 8 - 1);
    static constexpr unsigned long NoHandle = -1UL;

    static std::uintptr_t FreeLink(unsigned long next)
    {
        return next == NoHandle ? ~std::uintptr_t(0) : FreeBit | next;
    }
    static unsigned long NextFree(std::uintptr_t slot)
    {
        return slot == ~std::uintptr_t(0) ? NoHandle : slot & ~FreeBit;
    }
    static bool IsFree(std::uintptr_t slot) { return (slot & FreeBit) != 0; }

    void Grow() GUT_REQUIRES(m_lock);
    void CheckFreeList() const GUT_REQUIRES(m_lock);

    // A leaf: nothing else is taken while it is held.
    mutable qor::checked_mutex m_lock;
    qor::vector<std::uintptr_t> m_slots GUT_GUARDED_BY(m_lock);
    unsigned long m_head GUT_GUARDED_BY(m_lock) = NoHandle;
    unsigned long m_tail GUT_GUARDED_BY(m_lock) = NoHandle;
    std::uint32_t m_maximum;
    std::uint32_t m_step;
    std::uint32_t m_lowWater;
    std::uint32_t m_freeCount GUT_GUARDED_BY(m_lock) = 0;
};
