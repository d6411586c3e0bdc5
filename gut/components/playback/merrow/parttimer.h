#pragma once

#include "system/os/ostime.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/fixed.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// What made a part timer; the values are those the active-fades feedback
// reports.
enum FadeType : std::int32_t {
    FADE_IN = 0,
    FADE_OUT = 1,
    FADE_ASSERT = 2,
    // Never scaled by the playback's rate.
    FADE_RELEASE = 3,
    FADE_JUMP = 4,
    FADE_AUTOMATIC = 5,
    FADE_UPDATE = 6,
    // Becomes FADE_IN once the marked look is gone.
    FADE_MARK = 7,
    FADE_MANUAL = 8,
    FADE_MANUAL_RELEASE = 9,
};

class PartTimerList;

// Asks for every cache line of [begin, end), ahead of reading it.
inline void PrefetchLines(void const* begin, void const* end)
{
    constexpr std::uintptr_t Line = 64;
    auto const last = reinterpret_cast<std::uintptr_t>(end);
    for (std::uintptr_t at = reinterpret_cast<std::uintptr_t>(begin) & ~(Line - 1); at < last; at += Line)
        __builtin_prefetch(reinterpret_cast<void const*>(at));
}

// The clock of one part of a fade, shared by every playel that the action
// which made it started or released: frame time scaled by the timer's own
// rate and by its playback's, continuous across rate changes, or moved by
// hand when its own rate is 0. Lives in its playback's list, newest first,
// on the engine thread only; one made on the heap sits in a slot of its
// list (PartTimerList::Make) and goes back to it when the list erases it.
class PartTimer : public qor::dlist_node<PartTimer> {
public:
    static constexpr std::int32_t RealTime = 0x10000;
    static constexpr std::uint32_t ManualLength = 65536;
    static constexpr std::uint32_t NoItem = 0xFFFFFFFF;

    explicit PartTimer(PartTimerList& list) : m_list(&list) {}

    static void* operator new(std::size_t) = delete;
    static void operator delete(PartTimer* timer, std::destroying_delete_t);

    void Init(Os::TimeMs start, int masterRate, unsigned itemId, FadeType type, unsigned length);
    void CheckExtendLength(unsigned length);
    void ChangeRate(Os::TimeMs now, int rate);
    void ChangeMasterRate(Os::TimeMs now, int masterRate);
    void DoManual(int delta, bool persist);
    // The progress at frame time `now`, kept in m_position. Inline: the
    // frame runs it for every timer of every playback.
    void Refresh(Os::TimeMs now)
    {
        std::uint32_t const elapsed = now - m_start;
        if (Earlier(elapsed, now, m_start)) {
            m_position = 0;
            return;
        }
        std::int32_t const t = static_cast<std::int32_t>(UMulUIRes16(elapsed, static_cast<std::uint32_t>(m_rate)));
        std::int32_t const p = SMulSIRes16(t + m_offset, m_masterRate);
        std::int32_t const position = p + m_masterOffset;
        if (position >= 0)
            m_position = position;
        else
            RunBackPastStart(p);
    }

    // Whether `now` is earlier than `start`, `elapsed` being now - start:
    // circ's order (later when less than 2^31 ahead; exactly 2^31 apart,
    // the plain order), without its virtual call.
    static constexpr bool Earlier(std::uint32_t elapsed, std::uint32_t now, std::uint32_t start)
    {
        return elapsed > 0x80000000u || (elapsed == 0x80000000u && now < start);
    }

    // A holder other than a key lets go; the timer stays listed until the
    // active-fades collation or its playback frees it.
    void Release()
    {
        if (m_useCount)
            --m_useCount;
    }
    void AddUse() { ++m_useCount; }

    Os::TimeMs m_start;
    std::int32_t m_position = 0;
    std::int32_t m_offset = 0;
    std::int32_t m_masterOffset = 0;
    std::int32_t m_rate = RealTime;
    std::int32_t m_masterRate = RealTime;
    std::uint32_t m_useCount = 0;
    bool m_persist = false;
    std::uint32_t m_itemId = NoItem;
    FadeType m_fadeType = FADE_IN;
    std::uint32_t m_length = 0;

private:
    friend class PartTimerKey;

    void RunBackPastStart(std::int32_t p);

    // The playback's list, for the last key's unlinking.
    PartTimerList* m_list;
};

// A scoped hold on one timer: taking the timer counts one use, and the
// destruction of the key lets it go, freeing the timer when nobody else
// holds it.
class PartTimerKey {
public:
    explicit PartTimerKey(PartTimer* timer) : m_timer(timer)
    {
        if (m_timer)
            m_timer->AddUse();
    }
    ~PartTimerKey();
    PartTimerKey(PartTimerKey const&) = delete;
    PartTimerKey& operator=(PartTimerKey const&) = delete;

    PartTimer* operator->() const { return m_timer; }
    PartTimer* get() const { return m_timer; }

private:
    PartTimer* m_timer;
};

// A playback's part timers, newest first, kept in slots of the list's own:
// the first 16 inside the list, then chunks that double in size, so that the
// frame's refresh of every timer reads a few runs of memory in order rather
// than chasing links across the heap. Erasing a timer destroys it and frees
// its slot; a slot freed during a frame never allocates.
class PartTimerList : public qor::owner_dlist<PartTimer> {
public:
    PartTimerList() = default;
    // The timers go before the slots that hold them.
    ~PartTimerList() { clear(); }
    PartTimerList(PartTimerList const&) = delete;
    PartTimerList& operator=(PartTimerList const&) = delete;

    // A new timer of this list in a free slot, linked at the front.
    PartTimer* Make();

    // Every timer in a slot, in slot order: for work whose order among the
    // timers does not matter.
    template <class Each>
    void ForEachInSlots(Each each)
    {
        Visit(m_first, each);
        for (Chunk const& chunk : m_more)
            Visit(chunk, each);
    }

    // Starts reading the list and its first slots in use, which follow it,
    // ahead of a walk: the frame asks for the next playbacks' while it
    // refreshes one.
    void Prefetch() const
    {
        std::size_t const used = static_cast<std::size_t>(64 - std::countl_zero(m_first.live));
        PrefetchLines(this, m_inline + used);
    }

private:
    friend class PartTimer;
    static constexpr std::size_t FirstChunk = 16;
    // A chunk's slots fit one word of flags.
    static constexpr std::size_t MostChunk = 64;

    struct Slot {
        alignas(PartTimer) unsigned char bytes[sizeof(PartTimer)];
    };
    // The flags sit beside the slots' address, so that the walk reads only
    // the slots that hold a timer.
    struct Chunk {
        Slot* cells = nullptr;
        std::size_t size = 0;
        std::uint64_t live = 0;
        std::unique_ptr<Slot[]> owned;
    };

    template <class Each>
    static void Visit(Chunk const& chunk, Each& each)
    {
        Slot* const cells = chunk.cells;
        std::uint64_t live = chunk.live;
        if ((live & (live + 1)) == 0) {
            // The slots in use run from the first, as they do until a timer
            // before the last is erased: counted, each slot's address no
            // longer waits for the search of the flags.
            for (int i = 0, n = std::countr_one(live); i < n; ++i)
                each(*std::launder(reinterpret_cast<PartTimer*>(cells[i].bytes)));
            return;
        }
        for (; live; live &= live - 1)
            each(*std::launder(reinterpret_cast<PartTimer*>(cells[std::countr_zero(live)].bytes)));
    }

    void Free(PartTimer* timer);
    // The chunk and index of a timer made here; null for one made elsewhere.
    Chunk* Find(PartTimer const* timer, std::size_t& index);

    // The first slots are the list's own, just after it, so that the walk
    // reads a playback's frame state and its first timers as one run of
    // memory; then each chunk twice the one before.
    Chunk m_first;
    std::vector<Chunk> m_more;
    Slot m_inline[FirstChunk];
    // The free slots; its capacity covers every slot.
    std::vector<Slot*> m_free;
};
