/*
 * Keeps pointers and the free list in one table: a slot holds either a pointer in use or a link to
 * the next free handle. Handles are taken from the head of the list, while freed and newly added
 * ones join at the tail, so reuse comes as late as possible. The public operations take the lock
 * themselves, and the private helpers expect it to be held.
 */
#include "system/qorlib/handle_allocator.h"

#include "system/qorlib/exception.h"

HandleAllocator::HandleAllocator(unsigned int maximum, unsigned int lowWater, unsigned int step)
    // The handle 0xFFFFFFFF must stay out of the table.
    : m_maximum(maximum < InvalidHandle ? maximum : InvalidHandle - 1), m_step(step), m_lowWater(lowWater)
{}

HandleAllocator::~HandleAllocator() = default;

HandleAllocator& HandleAllocator::Instance()
{
    // Never destroyed: handles may be freed by static destructors that run late.
    static HandleAllocator* const instance = new HandleAllocator(65536, 64, 128);
    return *instance;
}

unsigned int HandleAllocator::GetNewHandle(void* pointer)
{
    qor::checked_lock const key(m_lock);
    // With low water 64 and step 128 the first call makes 128 slots, and the 66th call, finding 63
    // free, adds 128 more. At the maximum the table stays as it is and the remaining free handles
    // are still given out.
    if (m_head == NoHandle || m_freeCount < m_lowWater)
        Grow();
    if (m_head == NoHandle)
        throw qor::invalid();
    unsigned long const handle = m_head;
    // The link must be read before the pointer overwrites it.
    m_head = NextFree(m_slots[handle]);
    // The tail goes with the head; otherwise the next append would write a link over a slot in
    // use.
    if (m_head == NoHandle)
        m_tail = NoHandle;
    CheckFreeList();
    --m_freeCount;
    m_slots[handle] = reinterpret_cast<std::uintptr_t>(pointer);
    return static_cast<unsigned int>(handle);
}

void HandleAllocator::Grow()
{
    unsigned const count = m_slots.size();
    unsigned const room = m_maximum - count;
    if (room == 0)
        return;
    unsigned const added = room < m_step ? room : m_step;
    unsigned const total = count + added;
    m_slots.resize_capacity(total, FreeLink(NoHandle), total, false);
    // Growing from 128 to 256 links 128 to 129 and so on up to 255, which ends the list.
    for (unsigned i = count; i + 1 < total; ++i)
        m_slots[i] = FreeLink(i + 1);
    m_slots[total - 1] = FreeLink(NoHandle);
    if (m_tail == NoHandle)
        m_head = count;
    else
        m_slots[m_tail] = FreeLink(count);
    m_tail = total - 1;
    m_freeCount += added;
    CheckFreeList();
}

void HandleAllocator::CheckFreeList() const
{
    // Both ends are set or neither is. A list with only one of them would lose handles or
    // overwrite a slot.
    unsigned long const nextHandle = m_head;
    unsigned long const lastHandle = m_tail;
    if (nextHandle != NoHandle)
        Trap(lastHandle == -1UL);
    if (lastHandle != NoHandle)
        Trap(nextHandle == -1UL);
}

void* HandleAllocator::GetPointer(unsigned int handle) const
{
    qor::checked_lock const key(m_lock);
    if (handle >= m_slots.size())
        return nullptr;
    std::uintptr_t const slot = m_slots[handle];
    // A handle made for a null pointer also answers null, so null alone does not prove the handle
    // free.
    return IsFree(slot) ? nullptr : reinterpret_cast<void*>(slot);
}

bool HandleAllocator::FreeHandle(unsigned int handle, void* pointer)
{
    qor::checked_lock const key(m_lock);
    if (handle >= m_slots.size())
        return false;
    std::uintptr_t const slot = m_slots[handle];
    // The free test comes first, so that a value equal to a free link can never match as a
    // pointer.
    if (IsFree(slot) || slot != reinterpret_cast<std::uintptr_t>(pointer))
        return false;
    m_slots[handle] = FreeLink(NoHandle);
    if (m_tail == NoHandle)
        m_head = handle;
    else
        m_slots[m_tail] = FreeLink(handle);
    m_tail = handle;
    ++m_freeCount;
    CheckFreeList();
    return true;
}

unsigned int HandleAllocator::GetSlotCount() const
{
    qor::checked_lock const key(m_lock);
    return m_slots.size();
}

unsigned int HandleAllocator::GetFreeCount() const
{
    qor::checked_lock const key(m_lock);
    return m_freeCount;
}
