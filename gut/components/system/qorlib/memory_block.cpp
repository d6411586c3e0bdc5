#include "system/qorlib/memory_block.h"

#include "system/qorlib/globals.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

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

unsigned int MemoryBlockBase::Release(unsigned int keep)
{
    // The blocks by address, each with the count of its free elements.
    std::vector<std::pair<unsigned char const*, block*>> blocks;
    blocks.reserve(m_blocks.size());
    for (block& b : m_blocks)
        blocks.emplace_back(b.memory.get(), &b);
    std::sort(blocks.begin(), blocks.end());
    auto owner = [&](void const* el) {
        auto const* at = static_cast<unsigned char const*>(el);
        auto const next = std::upper_bound(blocks.begin(), blocks.end(), at,
                                           [](unsigned char const* a, auto const& b) { return a < b.first; });
        return static_cast<std::size_t>(next - blocks.begin()) - 1;
    };
    std::vector<std::uint32_t> free(blocks.size(), 0);
    std::uint64_t total = 0;
    for (void const* el = m_free; el; el = Link(el)) {
        ++free[owner(el)];
        ++total;
    }
    std::vector<bool> released(blocks.size(), false);
    unsigned int count = 0;
    for (std::size_t i = 0; i < blocks.size() && total >= std::uint64_t(keep) + m_perBlock; ++i) {
        if (free[i] != m_perBlock)
            continue;
        released[i] = true;
        total -= m_perBlock;
        ++count;
    }
    if (count == 0)
        return 0;
    // The free list without the elements of the blocks that go.
    void* head = nullptr;
    void* tail = nullptr;
    for (void* el = m_free; el;) {
        void* const next = Link(el);
        if (!released[owner(el)]) {
            if (tail)
                SetLink(tail, el);
            else
                head = el;
            tail = el;
        }
        el = next;
    }
    if (tail)
        SetLink(tail, nullptr);
    m_free = head;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (released[i])
            delete m_blocks.unlink(blocks[i].second);
    // The C library keeps freed blocks of this size in its heap, where they
    // still count against the process; trimming hands their pages over.
    ::malloc_trim(0);
    return count;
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
    qor::checked_lock const key(m_lock);
    return MemoryBlockBase::New();
}

void ProtectedMemoryBlock::Delete(void* p)
{
    qor::checked_lock const key(m_lock);
    MemoryBlockBase::Delete(p);
}

struct ThreadCachedMemoryBlock::Cache : dlist_node<Cache> {
    ThreadCachedMemoryBlock* pool = nullptr;
    // A stack of the free elements, the last given back on top: taking and
    // giving back touch no element, so a large buffer's frames are not read
    // one after another as a linked list would have them. A plain pointer,
    // freed as the thread ends: a destructor of the caches' own would guard
    // every look-up of them.
    void** free = nullptr;
    // Changed by its own thread only; others read it to count the free elements.
    std::atomic<std::uint32_t> count{0};
};

namespace {

// The caches of the calling thread, one per pool it uses. A thread uses few
// pools (a LAN thread its stream frames and the cloud's packet records);
// beyond these it goes to the shared lists, as it does once it ends.
// Initial-exec: the library is loaded with the program, and every take and
// give-back looks here.
struct ThreadCaches {
    static constexpr std::uint32_t slot_count = 8;
    ThreadCachedMemoryBlock::Cache caches[slot_count];
    std::uint32_t used = 0;
    bool ended = false;
};

[[gnu::tls_model("initial-exec")]] thread_local ThreadCaches t_caches;

} // namespace

struct ThreadCachedMemoryBlock::CacheRelease {
    ~CacheRelease();
};

ThreadCachedMemoryBlock::ThreadCachedMemoryBlock(unsigned int elSize, unsigned int perBlock, bool allocateNow,
                                                 unsigned int keep)
    : MemoryBlockBase(elSize, perBlock, allocateNow), m_batch(perBlock > 1 ? perBlock / 2 : 1),
      m_keep(std::max(keep, 2 * m_batch))
{}

ThreadCachedMemoryBlock::Cache* ThreadCachedMemoryBlock::Mine()
{
    ThreadCaches& mine = t_caches;
    for (std::uint32_t i = 0; i < mine.used; ++i)
        if (mine.caches[i].pool == this)
            return &mine.caches[i];
    if (mine.ended || mine.used == ThreadCaches::slot_count)
        return nullptr;
    static thread_local CacheRelease release;
    (void)release;
    Cache& cache = mine.caches[mine.used++];
    cache.pool = this;
    cache.free = new void*[m_keep];
    qor::checked_lock const key(m_lock);
    m_caches.push_back(&cache);
    return &cache;
}

void* ThreadCachedMemoryBlock::New()
{
    Cache* cache = Mine();
    if (!cache) {
        qor::checked_lock const key(m_lock);
        return MemoryBlockBase::New();
    }
    std::uint32_t count = cache->count.load(std::memory_order_relaxed);
    if (count == 0) {
        // The batch comes off in the shared list's order, so that elements
        // of one block come out one after another as they lie.
        qor::checked_lock const key(m_lock);
        for (; count < m_batch; ++count)
            cache->free[m_batch - 1 - count] = MemoryBlockBase::New();
    }
    --count;
    cache->count.store(count, std::memory_order_relaxed);
    return cache->free[count];
}

void ThreadCachedMemoryBlock::Delete(void* p)
{
    if (!p)
        return;
    Cache* cache = Mine();
    if (!cache) {
        qor::checked_lock const key(m_lock);
        MemoryBlockBase::Delete(p);
        return;
    }
    std::uint32_t count = cache->count.load(std::memory_order_relaxed);
    cache->free[count++] = p;
    // A thread that gives back more than it takes hands the surplus on.
    if (count == m_keep) {
        qor::checked_lock const key(m_lock);
        for (std::uint32_t const left = m_keep - m_batch; count > left;)
            MemoryBlockBase::Delete(cache->free[--count]);
    }
    cache->count.store(count, std::memory_order_relaxed);
}

void ThreadCachedMemoryBlock::Drain(Cache& cache)
{
    for (std::uint32_t count = cache.count.load(std::memory_order_relaxed); count > 0;)
        MemoryBlockBase::Delete(cache.free[--count]);
    cache.count.store(0, std::memory_order_relaxed);
}

ThreadCachedMemoryBlock::CacheRelease::~CacheRelease()
{
    ThreadCaches& mine = t_caches;
    mine.ended = true;
    for (std::uint32_t i = 0; i < mine.used; ++i) {
        Cache& cache = mine.caches[i];
        ThreadCachedMemoryBlock& pool = *cache.pool;
        qor::checked_lock const key(pool.m_lock);
        pool.Drain(cache);
        pool.m_caches.unlink(&cache);
        delete[] cache.free;
        cache.free = nullptr;
        // Threads that come and go (a worker for each peer) would otherwise
        // leave the pool as large as the most that ever ran at once.
        pool.MemoryBlockBase::Release(pool.m_keep);
    }
    mine.used = 0;
}

unsigned int ThreadCachedMemoryBlock::CountFree() const
{
    qor::checked_lock const key(m_lock);
    unsigned int n = MemoryBlockBase::CountFree();
    for (Cache const& cache : m_caches)
        n += cache.count.load(std::memory_order_relaxed);
    return n;
}

unsigned int ThreadCachedMemoryBlock::Release(unsigned int keep)
{
    ThreadCaches& mine = t_caches;
    qor::checked_lock const key(m_lock);
    for (std::uint32_t i = 0; i < mine.used; ++i)
        if (mine.caches[i].pool == this)
            Drain(mine.caches[i]);
    return MemoryBlockBase::Release(keep);
}

unsigned int ThreadCachedMemoryBlock::CountBlocks() const
{
    qor::checked_lock const key(m_lock);
    return MemoryBlockBase::CountBlocks();
}

} // namespace qor
