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

// What the frame refreshes of a part timer, kept apart from the rest of it:
// a playback's clocks lie side by side in its list, so that the frame reads
// a few lines of them for every playback and nothing else of its timers.
struct PartTimerClock {
    static constexpr std::int32_t RealTime = 0x10000;

    // The progress at frame time `now`, kept in `position`. Inline: the
    // frame runs it for every timer of every playback.
    void Refresh(std::uint32_t now)
    {
        std::uint32_t const elapsed = now - start;
        if (Earlier(elapsed, now, start)) {
            position = 0;
            return;
        }
        std::int32_t const t = static_cast<std::int32_t>(UMulUIRes16(elapsed, static_cast<std::uint32_t>(rate)));
        std::int32_t const p = SMulSIRes16(t + offset, masterRate);
        std::int32_t const at = p + masterOffset;
        if (at >= 0)
            position = at;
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

    std::uint32_t start = 0;
    std::int32_t position = 0;
    std::int32_t offset = 0;
    std::int32_t masterOffset = 0;
    std::int32_t rate = RealTime;
    std::int32_t masterRate = RealTime;

private:
    void RunBackPastStart(std::int32_t p);
};

// The clock of one part of a fade, shared by every playel that the action
// which made it started or released: frame time scaled by the timer's own
// rate and by its playback's, continuous across rate changes, or moved by
// hand when its own rate is 0. Lives in its playback's list, newest first,
// on the engine thread only; one made on the heap sits in a slot of its
// list (PartTimerList::Make), its clock beside its neighbours' clocks, and
// goes back to it when the list erases it. One made elsewhere holds its own
// clock.
class PartTimer : public qor::dlist_node<PartTimer> {
public:
    static constexpr std::int32_t RealTime = PartTimerClock::RealTime;
    static constexpr std::uint32_t ManualLength = 65536;
    static constexpr std::uint32_t NoItem = 0xFFFFFFFF;

    explicit PartTimer(PartTimerList& list) : PartTimer(list, m_ownClock) {}
    PartTimer(PartTimer const&) = delete;
    PartTimer& operator=(PartTimer const&) = delete;

    static void* operator new(std::size_t) = delete;
    static void operator delete(PartTimer* timer, std::destroying_delete_t);

    void Init(Os::TimeMs start, int masterRate, unsigned itemId, FadeType type, unsigned length);
    void CheckExtendLength(unsigned length);
    void ChangeRate(Os::TimeMs now, int rate);
    void ChangeMasterRate(Os::TimeMs now, int masterRate);
    void DoManual(int delta, bool persist);
    // The progress at frame time `now`, kept in m_position.
    void Refresh(Os::TimeMs now) { m_clock.Refresh(now); }

    static constexpr bool Earlier(std::uint32_t elapsed, std::uint32_t now, std::uint32_t start)
    {
        return PartTimerClock::Earlier(elapsed, now, start);
    }

    // A holder other than a key lets go; the timer stays listed until the
    // active-fades collation or its playback frees it.
    void Release()
    {
        if (m_useCount)
            --m_useCount;
    }
    void AddUse() { ++m_useCount; }

private:
    friend class PartTimerList;
    friend class PartTimerKey;

    PartTimer(PartTimerList& list, PartTimerClock& clock);

    PartTimerClock m_ownClock;
    PartTimerClock& m_clock;

public:
    // The clock's fields by the names the engine reads them by.
    std::uint32_t& m_start = m_clock.start;
    std::int32_t& m_position = m_clock.position;
    std::int32_t& m_offset = m_clock.offset;
    std::int32_t& m_masterOffset = m_clock.masterOffset;
    std::int32_t& m_rate = m_clock.rate;
    std::int32_t& m_masterRate = m_clock.masterRate;
    std::uint32_t m_useCount = 0;
    bool m_persist = false;
    std::uint32_t m_itemId = NoItem;
    FadeType m_fadeType = FADE_IN;
    std::uint32_t m_length = 0;
    // The last fraction of a fade a fade of this timer worked out and what
    // from: the fades of a cue share their timing, so a frame divides once
    // for them rather than once a parameter. A fade time of 0, never
    // divided by, marks it empty.
    struct FractionMemo {
        std::int32_t position = 0;
        std::uint32_t delay = 0;
        std::uint32_t fadeTime = 0;
        std::uint32_t fraction = 0;
    };
    FractionMemo m_fractionMemo;

private:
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
// the first 16 inside the list, then chunks that double in size, each slot
// with its clock in an array beside the chunk's, so that the frame's refresh
// of every timer reads a few runs of clocks in order rather than chasing
// links across the heap, and the first of them lie just after the list.
// Erasing a timer destroys it and frees its slot; a slot freed during a
// frame never allocates.
class PartTimerList : public qor::owner_dlist<PartTimer> {
public:
    PartTimerList() = default;
    // The timers go before the slots that hold them.
    ~PartTimerList() { clear(); }
    PartTimerList(PartTimerList const&) = delete;
    PartTimerList& operator=(PartTimerList const&) = delete;

    // A new timer of this list in a free slot, linked at the front.
    PartTimer* Make();

    // Every timer in a slot at frame time `now`, in slot order: each
    // refresh reads only its own clock.
    void Refresh(std::uint32_t now)
    {
        Refresh(m_first, now);
        for (Chunk const& chunk : m_more)
            Refresh(chunk, now);
    }

    // Starts reading the list and its first clocks in use, which follow it,
    // ahead of a refresh: the frame asks for the next playbacks' while it
    // refreshes one.
    void Prefetch() const
    {
        std::size_t const used = static_cast<std::size_t>(64 - std::countl_zero(m_first.live));
        PrefetchLines(this, m_inlineClocks + used);
    }

private:
    friend class PartTimer;
    static constexpr std::size_t FirstChunk = 16;
    // A chunk's slots fit one word of flags.
    static constexpr std::size_t MostChunk = 64;

    struct Slot {
        alignas(PartTimer) unsigned char bytes[sizeof(PartTimer)];
    };
    // The flags sit beside the clocks' address, so that the refresh reads
    // only the clocks of slots that hold a timer.
    struct Chunk {
        PartTimerClock* clocks = nullptr;
        std::uint64_t live = 0;
        Slot* cells = nullptr;
        std::size_t size = 0;
        std::unique_ptr<Slot[]> owned;
        std::unique_ptr<PartTimerClock[]> ownedClocks;
    };

    static void Refresh(Chunk const& chunk, std::uint32_t now)
    {
        PartTimerClock* const clocks = chunk.clocks;
        std::uint64_t live = chunk.live;
        if ((live & (live + 1)) == 0) {
            // The slots in use run from the first, as they do until a timer
            // before the last is erased: counted, each clock's address no
            // longer waits for the search of the flags.
            for (int i = 0, n = std::countr_one(live); i < n; ++i)
                clocks[i].Refresh(now);
            return;
        }
        for (; live; live &= live - 1)
            clocks[std::countr_zero(live)].Refresh(now);
    }

    void Free(PartTimer* timer);
    // The chunk and index of a slot at `at`; null for memory of none.
    Chunk* Find(void const* at, std::size_t& index);

    // The first clocks are the list's own, just after its chunks, so that
    // the frame reads a playback's frame state and its first clocks as one
    // run of memory; then each chunk twice the one before.
    Chunk m_first;
    std::vector<Chunk> m_more;
    PartTimerClock m_inlineClocks[FirstChunk];
    Slot m_inline[FirstChunk];
    // The free slots; its capacity covers every slot.
    std::vector<Slot*> m_free;
};
