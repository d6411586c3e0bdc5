/*
 * Turns frame time into fade progress and keeps each playback's timers in slots. Rate changes
 * leave the start alone and put the difference into offsets that the clock's Refresh adds back.
 * Make takes a free slot, marks it live and links its timer; erasing the timer runs the destroying
 * delete, which returns the slot through Free.
 */
#include "playback/merrow/parttimer.h"

#include "system/qorlib/fixed.h"

#include <algorithm>
#include <cstdint>

PartTimer::PartTimer(PartTimerList& list, PartTimerClock& clock) : m_clock(clock), m_list(&list)
{
    // A slot's clock keeps what its last timer left.
    m_clock = PartTimerClock{};
}

void PartTimer::Init(Os::TimeMs start, int masterRate, unsigned itemId, FadeType type, unsigned length)
{
    m_start = start;
    m_masterRate = masterRate;
    m_itemId = itemId;
    m_fadeType = type;
    m_length = length;
    m_rate = RealTime;
    m_position = 0;
    m_offset = 0;
    m_masterOffset = 0;
    m_useCount = 0;
    m_persist = false;
}

void PartTimer::CheckExtendLength(unsigned length)
{
    m_length = std::max(m_length, length);
}

void PartTimer::ChangeRate(Os::TimeMs now, int rate)
{
    std::uint32_t const elapsed = now - m_start;
    // Makes up for what the new rate would change in the time already run: 1000 ms at full rate,
    // then half, adds 500, and 500 + 500 is still 1000.
    m_offset += SMulSIRes16(static_cast<std::int32_t>(elapsed), m_rate - rate);
    m_rate = rate;
}

void PartTimer::ChangeMasterRate(Os::TimeMs now, int masterRate)
{
    std::uint32_t const elapsed = now - m_start;
    std::int32_t const t = static_cast<std::int32_t>(UMulUIRes16(elapsed, static_cast<std::uint32_t>(m_rate)));
    // The same one level up, on progress already scaled by the timer's own rate: 1000 going from
    // full to a quarter adds 750 to the 250 that remain.
    m_masterOffset += SMulSIRes16(t + m_offset, m_masterRate - masterRate);
    m_masterRate = masterRate;
}

void PartTimer::DoManual(int delta, bool persist)
{
    // Only a timer whose own rate is 0 is moved by hand.
    if (m_rate != 0) {
        m_persist = false;
        return;
    }
    m_persist = persist;
    // Summed in 64 bits, so that a large delta cannot overflow before the clamp.
    std::int64_t const moved = std::int64_t{m_offset} + delta;
    m_offset = static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, 0, static_cast<std::int32_t>(m_length)));
}

void PartTimerClock::RunBackPastStart(std::int32_t p)
{
    // The master rate has run the part back past its start: it holds there.
    position = 0;
    if (masterRate != 0)
        offset = std::max(0, offset - SDivSIRes16(p, masterRate));
}

void PartTimer::operator delete(PartTimer* timer, std::destroying_delete_t)
{
    // Read first, as the timer's members are gone after its destructor.
    PartTimerList* const list = timer->m_list;
    timer->~PartTimer();
    list->Free(timer);
}

PartTimer* PartTimerList::Make()
{
    if (m_free.empty()) {
        std::size_t const last = m_more.empty() ? m_first.size : m_more.back().size;
        // Chunks hold 16, 32, 64 and then 64 slots each.
        std::size_t const size = last ? std::min(last * 2, MostChunk) : FirstChunk;
        Chunk chunk;
        chunk.size = size;
        if (m_first.size) {
            chunk.owned = std::make_unique<Slot[]>(size);
            chunk.ownedClocks = std::make_unique<PartTimerClock[]>(size);
            chunk.cells = chunk.owned.get();
            chunk.clocks = chunk.ownedClocks.get();
        } else {
            chunk.cells = m_inline;
            chunk.clocks = m_inlineClocks;
        }
        // The list is empty here, but its capacity must cover the slots in use too, so that Free's
        // push_back never allocates.
        m_free.reserve(m_free.capacity() + size);
        // Pushed from the last down, so that slot 0 is handed out first and the live flags run
        // from the lowest bit, which suits the counted loop of Refresh.
        for (std::size_t i = size; i-- > 0;)
            m_free.push_back(&chunk.cells[i]);
        if (!m_first.size)
            m_first = std::move(chunk);
        else
            m_more.push_back(std::move(chunk));
    }
    Slot* const slot = m_free.back();
    m_free.pop_back();
    std::size_t index = 0;
    Chunk* const chunk = Find(slot, index);
    auto* const timer = ::new (slot->bytes) PartTimer(*this, chunk->clocks[index]);
    chunk->live |= std::uint64_t{1} << index;
    push_front(timer);
    return timer;
}

void PartTimerList::Free(PartTimer* timer)
{
    std::size_t index = 0;
    Chunk* const chunk = Find(timer, index);
    // Only the slots' timers are deleted.
    Trap(!chunk);
    chunk->live &= ~(std::uint64_t{1} << index);
    m_free.push_back(&chunk->cells[index]);
}

PartTimerList::Chunk* PartTimerList::Find(void const* slot, std::size_t& index)
{
    // Compared as addresses, as pointers into different arrays may not be.
    auto const at = reinterpret_cast<std::uintptr_t>(slot);
    auto const in = [at, &index](Chunk& chunk) {
        auto const begin = reinterpret_cast<std::uintptr_t>(chunk.cells);
        if (!chunk.cells || at < begin || at - begin >= chunk.size * sizeof(Slot))
            return false;
        index = (at - begin) / sizeof(Slot);
        return true;
    };
    if (in(m_first))
        return &m_first;
    for (Chunk& chunk : m_more)
        if (in(chunk))
            return &chunk;
    return nullptr;
}

PartTimerKey::~PartTimerKey()
{
    if (!m_timer)
        return;
    // With two uses one is left and the timer stays; a count of one, or one already at zero, goes
    // on to the erase.
    if (m_timer->m_useCount && --m_timer->m_useCount)
        return;
    PartTimerList& list = *m_timer->m_list;
    list.erase(PartTimerList::iterator(m_timer));
}
