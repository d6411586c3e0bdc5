#pragma once

#include "system/qorlib/dlist.h"
#include "system/qorlib/thread_safety.h"

#include <cstdint>
#include <memory>

namespace qor {

// A pool of fixed-size elements, allocated in blocks that go back to the
// system with the pool or when Release finds them wholly free: allocation
// pops a free list, release pushes onto it (last freed, first reused).
// Serves class-level operator new and operator delete of frequently made
// objects. One thread at a time.
class MemoryBlockBase {
public:
    // Elements must hold at least a pointer, which links them while free.
    MemoryBlockBase(unsigned int elSize, unsigned int perBlock, bool allocateNow);
    virtual ~MemoryBlockBase();
    MemoryBlockBase(MemoryBlockBase const&) = delete;
    MemoryBlockBase& operator=(MemoryBlockBase const&) = delete;

    // Uninitialised memory of the element size; adds a block when none is free.
    void* New();
    // Null is ignored.
    void Delete(void* p);

    unsigned int CountFree() const;
    unsigned int CountBlocks() const { return m_blocks.size(); }

    // Hands back to the system every block whose elements are all free, as
    // long as at least `keep` free elements stay; the blocks handed back.
    // The free list keeps its order otherwise. Costs a walk of the free list.
    unsigned int Release(unsigned int keep);

    // Allocates a block, makes its elements (in address order) the free list
    // and returns the first element.
    void* AddBlock();

private:
    struct element {
        element* next;
    };
    struct block : dlist_node<block> {
        explicit block(std::size_t bytes) : memory(new unsigned char[bytes]) {}
        std::unique_ptr<unsigned char[]> memory;
    };

    // Elements need not be aligned for a pointer, so links are copied bytewise.
    static void* Link(void const* el);
    static void SetLink(void* el, void* next);

    void* m_free = nullptr;
    owner_dlist<block> m_blocks;
    std::uint32_t m_perBlock;
    std::uint32_t m_elementSize;
};

// A pool that any thread may use: New and Delete hold the pool's lock.
class ProtectedMemoryBlock : public MemoryBlockBase {
public:
    using MemoryBlockBase::MemoryBlockBase;

    void* New();
    void Delete(void* p);

private:
    // A leaf: nothing else is taken while it is held.
    qor::checked_mutex m_lock;
};

// A pool that many threads take from and give back to without meeting on one
// lock: each thread keeps a few free elements of its own and goes to the
// shared free list, under the pool's lock, only for a batch at a time. An
// element may go back on another thread than the one that took it. A thread
// that ends gives its cache back and has the pool hand back the blocks
// wholly free beyond its keep, as Release does. Threads'
// caches refer to the pool until the threads end, so a pool lives as long as
// the process: it is made with new, and its destructor is out of reach.
class ThreadCachedMemoryBlock : private MemoryBlockBase {
public:
    // A thread takes and hands on half a block at a time and keeps fewer
    // than keep free elements, at least a block's worth.
    ThreadCachedMemoryBlock(unsigned int elSize, unsigned int perBlock, bool allocateNow, unsigned int keep = 0);

    void* New();
    // Null is ignored.
    void Delete(void* p);

    // Free elements in the shared list and in every thread's cache.
    unsigned int CountFree() const;
    unsigned int CountBlocks() const;
    // As the base's, for the elements in the shared list and the calling
    // thread's cache: what other threads' caches hold keeps its blocks.
    unsigned int Release(unsigned int keep);

    // One thread's free elements of one pool.
    struct Cache;

private:
    ~ThreadCachedMemoryBlock() override = default;

    // Gives the thread's cached elements back to their pools as it ends.
    struct CacheRelease;

    Cache* Mine();
    // Moves a cache's elements to the shared list; the caller holds m_lock.
    void Drain(Cache& cache) GUT_REQUIRES(m_lock);

    // Guards the shared list and m_caches; a leaf.
    mutable qor::checked_mutex m_lock;
    ref_dlist<Cache> m_caches GUT_GUARDED_BY(m_lock);
    std::uint32_t const m_batch;
    std::uint32_t const m_keep;
};

} // namespace qor
