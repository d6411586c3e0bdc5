#pragma once

#include "system/qorlib/memory_block.h"

#include <cstddef>
#include <new>

namespace qor {

// The process-wide pool of one element size, 64 elements a block, which
// each thread takes from and gives back to without a lock in the steady
// state. Made once and never destroyed, so that objects released at exit
// still find it.
template <std::size_t Size>
ThreadCachedMemoryBlock& SizePool()
{
    static ThreadCachedMemoryBlock& pool = *new ThreadCachedMemoryBlock(Size, 64, false);
    return pool;
}

// A container allocator over those pools: single elements, such as map
// nodes or the control blocks of shared pointers, come from the pool of
// their size; arrays from the heap.
template <class T>
class PoolAllocator {
public:
    using value_type = T;

    PoolAllocator() = default;
    template <class U>
    PoolAllocator(PoolAllocator<U> const&) noexcept
    {}

    T* allocate(std::size_t n)
    {
        if (n == 1)
            return static_cast<T*>(SizePool<ElementSize>().New());
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n == 1)
            SizePool<ElementSize>().Delete(p);
        else
            ::operator delete(p);
    }

    template <class U>
    bool operator==(PoolAllocator<U> const&) const noexcept
    {
        return true;
    }

private:
    static constexpr std::size_t ElementSize = sizeof(T) < sizeof(void*) ? sizeof(void*) : sizeof(T);
};

} // namespace qor
