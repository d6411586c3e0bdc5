/*
 * Connects a process to the shared segment of playback-bar cells and hands out runs of those
 * cells. Create makes the connection, and the constructor, passed on as the segment's Ctor, resets
 * the allocation map kept in this process's own memory. AddPlaybackBar and RemovePlaybackBar
 * change that map after OwnsMap has confirmed that the store is the one built here and connected
 * here. Both take the thread lock first and the segment lock second, an order that writers of
 * cells must share or two threads can deadlock.
 */
#include "playback/vantor/cells/playbackbar_structs.h"

#include "system/os/oslog.h"
#include "system/qorlib/exception.h"

#include <bitset>
#include <cstring>

std::unique_ptr<Os::SharedMemoryPtr<PlayBackBarMan>> _playbackBarMan;
Os::CriticalSection _pbbarman_thread_lock;

// The offsets other processes read the cells at.
struct PlayBackBarManLayout {
    static_assert(sizeof(pbs_text) == 260);
    static_assert(offsetof(pbs_text, changed) == 256);
    static_assert(sizeof(pbs_flagged<std::int32_t>) == 8);
    static_assert(offsetof(pbs_flagged<std::int32_t>, changed) == 4);
    static_assert(sizeof(pbs_flagged_byte) == 2);

    // The common part of 560 bytes plus a body of 8,268. Both bodies are asserted to that same
    // size below, so a change of kind cannot move the cells that follow.
    static_assert(sizeof(pbs_cell) == 8828);
    static_assert(offsetof(pbs_cell, kind) == 0);
    static_assert(offsetof(pbs_cell, changed) == 4);
    static_assert(offsetof(pbs_cell, number) == 8);
    static_assert(offsetof(pbs_cell, name) == 268);
    static_assert(offsetof(pbs_cell, faderLocked) == 528);
    static_assert(offsetof(pbs_cell, surfaceFader) == 532);
    static_assert(offsetof(pbs_cell, playbackFader) == 540);
    static_assert(offsetof(pbs_cell, controlDetails) == 548);
    static_assert(offsetof(pbs_cell, heldOver) == 556);
    static_assert(offsetof(pbs_cell, fromTemplate) == 558);
    static_assert(offsetof(pbs_cell, body) == 560);

    // The bodies' offsets, from the start of the cell.
    static constexpr std::size_t Body = 560;
    static_assert(sizeof(pbs_cuelist_body) == 8268);
    static_assert(Body + offsetof(pbs_cuelist_body, feedbackFlags) == 560);
    static_assert(Body + offsetof(pbs_cuelist_body, options) == 568);
    static_assert(Body + offsetof(pbs_cuelist_body, priority) == 576);
    static_assert(Body + offsetof(pbs_cuelist_body, chase) == 584);
    static_assert(Body + offsetof(pbs_cuelist_body, chaseRate) == 588);
    static_assert(Body + offsetof(pbs_cuelist_body, cueNumber) == 848);
    static_assert(Body + offsetof(pbs_cuelist_body, cueName) == 3448);
    static_assert(Body + offsetof(pbs_cuelist_body, time) == 6048);
    static_assert(Body + offsetof(pbs_cuelist_body, trigger) == 8648);
    static_assert(Body + offsetof(pbs_cuelist_body, state) == 8728);
    static_assert(Body + offsetof(pbs_cuelist_body, mark) == 8808);

    static_assert(sizeof(pbs_scene_body) == 8268);
    static_assert(Body + offsetof(pbs_scene_body, feedbackFlags) == 820);
    static_assert(Body + offsetof(pbs_scene_body, options) == 828);
    static_assert(Body + offsetof(pbs_scene_body, priority) == 836);
    static_assert(Body + offsetof(pbs_scene_body, current) == 844);
    static_assert(Body + offsetof(pbs_scene_body, next) == 1104);
    static_assert(Body + offsetof(pbs_scene_body, currentTime) == 1364);
    static_assert(Body + offsetof(pbs_scene_body, nextTime) == 1624);
    static_assert(Body + offsetof(pbs_scene_body, fadeKind) == 1884);
    // The filler brings the scene up to the cuelist's length: 1,892 + 6,936 = 8,828, the end of
    // the cell.
    static_assert(Body + offsetof(pbs_scene_body, rest) == 1892);

    static_assert(sizeof(PlayBackBarMan) == PlayBackBarMan::SegmentSize);
    // These members are private, so the checks compile only because the store names this struct as
    // a friend.
    static_assert(offsetof(PlayBackBarMan, m_count) == 0);
    static_assert(offsetof(PlayBackBarMan, m_cells) == 4);
    // 4 bytes of count and 110 cells of 8,828 bytes end at 971,084; the 12 reserved bytes then
    // give the segment size of 971,096.
    static_assert(offsetof(PlayBackBarMan, m_reserved) == 971084);
};

namespace {

Os::Log::Context const& PlaybackBarManLogContext()
{
    static Os::Log::Context const context("PlaybackBarMan", Os::Log::AllButDebug);
    return context;
}

// The allocation map of the store this process constructed, and that store.
std::bitset<PbsCellCount> cellMap;
// Compared with a store's address and not dereferenced, so a value left from a store that has
// since been unmapped does no harm here.
PlayBackBarMan const* mapOwner = nullptr;

} // namespace

// There is one map per process, so constructing a second store empties the map and takes it away
// from the first.
PlayBackBarMan::PlayBackBarMan(bool /*attached*/) : m_count(PbsCellCount)
{
    std::memset(m_reserved, 0, sizeof m_reserved);
    Os::Key const hold(_pbbarman_thread_lock);
    cellMap.reset();
    mapOwner = this;
}

void PlayBackBarMan::Create(bool construct)
{
    Os::Key const hold(_pbbarman_thread_lock);
    // Returns early only when a store is in place. If an earlier connect threw, the holder exists
    // without a store, and this call tries again with the same holder.
    if (_playbackBarMan && _playbackBarMan->Get())
        return;
    if (!_playbackBarMan)
        _playbackBarMan = std::make_unique<Os::SharedMemoryPtr<PlayBackBarMan>>(L"PlaybackBarMan");
    void* const area = _playbackBarMan->ConnectSharedMemory(
        SegmentSize, false, false, construct ? &Os::SharedMemoryPtr<PlayBackBarMan>::Ctor : nullptr, throw_on);
    _playbackBarMan->Set(area);
}

PlayBackBarMan* PlayBackBarMan::Get()
{
    Os::Key const hold(_pbbarman_thread_lock);
    return _playbackBarMan ? _playbackBarMan->Get() : nullptr;
}

// A process that has not connected has nothing to lock: its readers do nothing.
void PlayBackBarMan::Lock()
{
    if (_playbackBarMan)
        _playbackBarMan->Lock();
}

void PlayBackBarMan::Unlock()
{
    if (_playbackBarMan)
        _playbackBarMan->Unlock();
}

void PlayBackBarMan::Destroy()
{
    Os::Key const hold(_pbbarman_thread_lock);
    if (!_playbackBarMan || !_playbackBarMan->Get())
        return;
    Os::Key const segment(*_playbackBarMan);
}

// The cell must be below 110, since bitset::test throws beyond its size. Where the map is not
// owned each cell counts as free, so GetFreeCellBlockId then answers 0 for a count of up to 110
// and says nothing about the real store.
bool PlayBackBarMan::InUse(unsigned int cell) const
{
    return OwnsMap() && cellMap.test(cell);
}

// The store this process constructed, through its own connection.
bool PlayBackBarMan::OwnsMap() const
{
    // Having constructed a store is not enough: it must also be the one that _playbackBarMan
    // holds, because the callers go on to lock the segment through that pointer.
    return mapOwner == this && _playbackBarMan && _playbackBarMan->Get() == this;
}

// First-fit search. With only cell 5 in use and a count of 11, the run from 0 stops at 5, the
// search resumes at 6, and cells 6 to 16 are free, so the answer is 6.
unsigned int PlayBackBarMan::GetFreeCellBlockId(unsigned int count) const
{
    Os::Key const hold(_pbbarman_thread_lock);
    // Has to come before the subtraction below, which would wrap for a larger count.
    if (count > PbsCellCount)
        return MAX_UINT;
    unsigned int const last = PbsCellCount - count;
    unsigned int start = 0;
    // The second test matters for a count of 0: last is then 110, and without it InUse would be
    // asked about cell 110.
    while (start <= last && start < PbsCellCount) {
        unsigned int used = start;
        while (used < start + (count ? count : 1) && !InUse(used))
            ++used;
        if (used == start + (count ? count : 1))
            return start;
        // Any run that starts at or before the used cell would contain it, so the search goes on
        // just behind it.
        start = used + 1;
    }
    // A request for no cells on a full store lands past the last cell.
    return count == 0 ? PbsCellCount : MAX_UINT;
}

// The lock taken here is taken again inside GetFreeCellBlockId, so it has to be re-entrant. A
// count of 0 marks nothing and returns the lowest free cell, or 110 on a full store. The bytes of
// the cells are left as they are.
unsigned int PlayBackBarMan::AddPlaybackBar(unsigned int count)
{
    Os::Key const hold(_pbbarman_thread_lock);
    if (!OwnsMap()) {
        OS_LOG(PlaybackBarManLogContext(), Os::Log::Error,
               "Playback bar of " << count << " cells refused: the store was not constructed by this process");
        return MAX_UINT;
    }
    Os::Key const segment(*_playbackBarMan);
    unsigned int const start = GetFreeCellBlockId(count);
    if (start == MAX_UINT) {
        OS_LOG(PlaybackBarManLogContext(), Os::Log::Error, "No free run of " << count << " playback-bar cells");
        return MAX_UINT;
    }
    for (unsigned int cell = start; cell < start + count; ++cell)
        cellMap.set(cell);
    return start;
}

bool PlayBackBarMan::RemovePlaybackBar(unsigned int start, unsigned int count)
{
    Os::Key const hold(_pbbarman_thread_lock);
    // The order keeps the subtraction from wrapping: 111 is refused by the first comparison, and
    // 100 with a count of 11 by the second, as 11 exceeds 110 - 100.
    if (!OwnsMap() || start > PbsCellCount || count > PbsCellCount - start) {
        OS_LOG(PlaybackBarManLogContext(), Os::Log::Error,
               "Freeing " << count << " playback-bar cells from " << start << " refused");
        return false;
    }
    Os::Key const segment(*_playbackBarMan);
    // Clearing a bit that is already clear changes nothing, so freeing free cells succeeds too.
    for (unsigned int cell = start; cell < start + count; ++cell)
        cellMap.reset(cell);
    return true;
}
