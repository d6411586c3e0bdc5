#pragma once

#include "qorlib/dlist.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace qor {

// A pool of fixed-size elements, allocated in blocks that go back to the
// system only with the pool: allocation pops a free list, release pushes
// onto it (last freed, first reused). Serves class-level operator new and
// operator delete of frequently made objects. One thread at a time.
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
    std::mutex m_lock;
};

} // namespace qor
