#pragma once

#include "system/os/oscriticalsection.h"
#include "system/os/ossharedmemory.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

// The playback-bar cells in the shared segment "PlaybackBarMan": the display
// state next to each master of each surface, written by the playback control
// and read by the program that drives the wing displays. The layout is a
// binary form that several processes map: native (little-endian) integers,
// UTF-32 characters, every padding byte in place.

static_assert(std::endian::native == std::endian::little, "the cells are read as little-endian");
static_assert(sizeof(wchar_t) == 4, "the cells' texts are 32-bit code units");

// A text of up to 63 characters and its terminating zero.
struct pbs_text {
    wchar_t text[64];
    std::uint8_t changed;
    std::uint8_t pad[3];
};

// A 32-bit value with the flag a writer sets when it stores a new value.
template <class T>
struct pbs_flagged {
    T value;
    std::uint8_t changed;
    std::uint8_t pad[3];
};

struct pbs_flagged_byte {
    std::uint8_t value;
    std::uint8_t changed;
};

inline constexpr unsigned int PbsCueRows = 10;

struct pbs_cuelist_body {
    pbs_flagged<std::uint32_t> feedbackFlags;
    pbs_flagged<std::uint32_t> options;
    pbs_flagged<std::uint32_t> priority;
    pbs_flagged_byte chase;
    std::uint8_t pad[2];
    pbs_text chaseRate;
    pbs_text cueNumber[PbsCueRows];
    pbs_text cueName[PbsCueRows];
    pbs_text time[PbsCueRows];
    // -1 none.
    pbs_flagged<std::int32_t> trigger[PbsCueRows];
    // -1 none, 65,535 no look cue, 7 the mark cue, else a running fade's kind.
    pbs_flagged<std::int32_t> state[PbsCueRows];
    pbs_flagged_byte mark[PbsCueRows];
};

struct pbs_scene_body {
    std::uint8_t unused[260];
    pbs_flagged<std::uint32_t> feedbackFlags;
    pbs_flagged<std::uint32_t> options;
    pbs_flagged<std::uint32_t> priority;
    pbs_text current;
    pbs_text next;
    pbs_text currentTime;
    pbs_text nextTime;
    // -1 none.
    pbs_flagged<std::int32_t> fadeKind;
    std::uint8_t rest[6936];
};

enum pbs_kind : std::int32_t {
    PbsEmpty = 0,
    PbsGrandMaster = 1,
    PbsCuelist = 2,
    PbsScene = 3,
    PbsGroup = 4,
    PbsBatch = 5,
};

struct pbs_cell {
    std::int32_t kind;
    // Set when the kind is written or the from-template flag changes.
    std::uint8_t changed;
    std::uint8_t pad0[3];
    pbs_text number;
    pbs_text name;
    pbs_flagged_byte faderLocked;
    std::uint8_t pad1[2];
    // 0 to 65,536 (full).
    pbs_flagged<std::int32_t> surfaceFader;
    pbs_flagged<std::int32_t> playbackFader;
    // The fader's command in the low 16 bits, its data value in the high 16.
    pbs_flagged<std::uint32_t> controlDetails;
    pbs_flagged_byte heldOver;
    pbs_flagged_byte fromTemplate;
    // The bodies overlap: a cell that changes kind keeps its former body's
    // bytes until the new kind's drawing overwrites them.
    union {
        pbs_cuelist_body cuelist;
        pbs_scene_body scene;
        std::uint8_t raw[8268];
    } body;
};

inline constexpr unsigned int PbsCellCount = 110;
inline constexpr unsigned int PbsBarCells = 11;
inline constexpr unsigned int MAX_UINT = 0xFFFFFFFF;

// The store at the start of the segment's user area. Its allocation map
// lives in the memory of the process that constructed it, so only that
// process allocates and frees; the 12 bytes that other processes see where
// the map's header was are reserved and zero.
class PlayBackBarMan {
public:
    static constexpr unsigned int SegmentSize = 971096;

    // Sets the count and an empty map; leaves the cells as the segment has them.
    explicit PlayBackBarMan(bool attached);

    // Connects this process once; `construct`: this process builds the
    // store and keeps its map. Connection failures are fatal.
    static void Create(bool construct);
    // The connected store, or null.
    static PlayBackBarMan* Get();
    // The segment's cross-process lock, without a time limit; nothing before Create.
    static void Lock();
    static void Unlock();
    // Changes nothing; the segment stays connected until the process ends.
    static void Destroy();

    // The cell of surface code 1 or more and master index 0 to 10.
    static constexpr unsigned int CellIndex(unsigned int surfaceCode, unsigned int masterIndex)
    {
        return (surfaceCode - 1) * PbsBarCells + masterIndex;
    }

    // The first cell of the lowest run of `count` free cells, MAX_UINT when
    // none fits (a count above the store's included).
    unsigned int GetFreeCellBlockId(unsigned int count) const;
    // MAX_UINT, with an Error, when no run fits or this process did not
    // construct the store.
    unsigned int AddPlaybackBar(unsigned int count);
    // Refused with an Error outside the store or in a process that did not
    // construct it.
    bool RemovePlaybackBar(unsigned int start, unsigned int count);

    pbs_cell& Cell(unsigned int index) { return m_cells[index]; }
    pbs_cell const& Cell(unsigned int index) const { return m_cells[index]; }
    std::uint32_t CellCount() const { return m_count; }

private:
    friend struct PlayBackBarManLayout;
    bool InUse(unsigned int cell) const;
    bool OwnsMap() const;

    std::uint32_t m_count;
    pbs_cell m_cells[PbsCellCount];
    std::uint8_t m_reserved[12];
};

// The segment of the store, made by the first Create under the shared-memory
// name prefix then in force.
extern std::unique_ptr<Os::SharedMemoryPtr<PlayBackBarMan>> _playbackBarMan;
// Taken before the segment's lock by every thread that allocates, frees or
// writes cells.
extern Os::CriticalSection _pbbarman_thread_lock;
