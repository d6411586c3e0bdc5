/*
 * Maps the masters of the console's surfaces onto a fixed set of rows and supplies the cells that
 * only a surface has, leaving the shared columns to the base set. Row numbers are computed from
 * surface and index, and back again. A second index from playback guid to rows lets a playback
 * change reach each master that shows it, and it must change together with the rows under the data
 * lock. Updates read the console first, store under the lock, and tell listeners after releasing
 * it.
 */
#include "playback/vantor/datasets/pb_surface_playback_data_set.h"

#include "playback/vantor/datasets/pb_playback_data_set_manager.h"

#include "playback/playback/pb_console.h"
#include "system/os/oslock.h"
#include "system/os/oslog.h"

#include <atomic>
#include <optional>

namespace pb {

namespace {

// A title's position must equal its column's distance from SurfaceFaderPos, since the constructor
// indexes by that difference.
constexpr wchar_t const* SurfaceTitles[] = {L"SurfaceFaderPos", L"SurfaceLockState", L"SurfaceFromTemplate"};

// Surfaces 10 and 11 would take rows 110 to 131, which the table gives to
// surface 12: said once a process.
void LogOverlap(int surface)
{
    static std::atomic<bool> told{false};
    // The exchange returns the old value, so exactly one thread sees false and writes the warning,
    // without a lock.
    if (!told.exchange(true))
        OS_LOG(PBDataSetsLogContext(), Os::Log::Warning,
               "Surface " << surface << " has no rows in the surface playback table: surfaces 10 and 11 are left out");
}

} // namespace

// The base constructor has already added the shared fields. All rows are made here, empty, and are
// later changed in place, so a row number keeps its meaning for the life of the table.
SurfacePlaybackDataSet::SurfacePlaybackDataSet()
{
    for (unsigned column = SurfaceFaderPos; column < NumSurfaceColumns; ++column)
        AddField(column, SurfaceTitles[column - SurfaceFaderPos]);
    Os::Key hold(dataLock);
    m_rows.assign(NumRows, Row());
}

SurfacePlaybackDataSet::~SurfacePlaybackDataSet() = default;

// Small surfaces take 11 rows each from row 0, so surface 9 with index 10 is row 109. Returns -1
// for a negative argument, an index beyond the surface's block, or a surface without rows.
std::int32_t SurfacePlaybackDataSet::RowForSurface(int surface, int index)
{
    if (surface < 0 || index < 0)
        return -1;
    if (surface <= LastSmallSurface) {
        if (surface > 9) {
            LogOverlap(surface);
            return -1;
        }
        return index < SmallMasters ? surface * SmallMasters + index : -1;
    }
    // The offset puts surface 12 right behind the small ones: 12 * 30 - 250 = 110. Surface 13 with
    // index 5 gives 390 - 250 + 5 = 145. The upper bound rejects surfaces beyond the table.
    std::int32_t const row = surface * LargeMasters - 250 + index;
    return index < LargeMasters && row < static_cast<std::int32_t>(NumRows) ? row : -1;
}

// The inverse of RowForSurface: row 145 is 35 past the first large row, so 35 / 30 + 12 gives
// surface 13 and the remainder gives index 5. For a row past the end the surface is -1 and the
// index is left untouched.
void SurfacePlaybackDataSet::SurfaceForRow(std::uint32_t row, int& surface, int& index)
{
    surface = -1;
    if (row >= NumRows)
        return;
    if (row < FirstLargeRow) {
        surface = static_cast<int>(row / SmallMasters);
        index = static_cast<int>(row % SmallMasters);
    } else {
        surface = static_cast<int>((row - FirstLargeRow) / LargeMasters) + FirstLargeSurface;
        index = static_cast<int>((row - FirstLargeRow) % LargeMasters);
    }
}

HSurface SurfacePlaybackDataSet::SurfaceForRow(std::uint32_t row, int& index) const
{
    int surface = -1;
    SurfaceForRow(row, surface, index);
    if (surface == -1 || !Console::Ready())
        return {};
    HConsole const console = Console::Local(throw_off);
    return console.IsValid() ? console->Surface(surface) : HSurface();
}

PlaybackDataSet::RowSet SurfacePlaybackDataSet::RowsForPlaybackId(cloud::Guid const& id) const
{
    Os::Key hold(dataLock);
    auto const found = m_rowsOfPlayback.find(id);
    return found == m_rowsOfPlayback.end() ? RowSet() : found->second;
}

// The base goes first and returns false for a column it does not know; only then are the surface
// columns tried, from the row copy alone without asking the console.
bool SurfacePlaybackDataSet::GetVariant(Row const& row, unsigned column, variant& value) const
{
    if (PlaybackDataSet::GetVariant(row, column, value))
        return true;
    switch (column) {
    case SurfaceFaderPos:
        value = static_cast<unsigned>(row.faderPos);
        return true;
    case SurfaceLockState:
        value = row.locked;
        return true;
    case SurfaceFromTemplate:
        value = row.fromTemplate;
        return true;
    default:
        return false;
    }
}

bool SurfacePlaybackDataSet::GetStatus(unsigned row, Row const& rowData, variant& value) const
{
    ::cell_status& status = value.status();
    status = ::cell_status();
    int surface = -1;
    int index = 0;
    SurfaceForRow(row, surface, index);
    // Must outlive the reference taken below, because ConsoleMasters may fill this object and
    // return it.
    Masters fresh;
    if (surface != -1) {
        if (Masters const& masters = ConsoleMasters(fresh); masters.known) {
            // The low twelve bits hold the index plus 2, the four above them the surface: surface
            // 3 with index 4 gives 0x3006. This has to match the ids the console reports, or no
            // flag is set.
            MasterId const id =
                (static_cast<MasterId>(index + 2) & 0xFFF) | (static_cast<MasterId>(surface) << 12 & 0xFFFF);
            if (id == masters.chosenId)
                status.flags |= ChosenFlag;
            if (masters.selected.count(id) != 0)
                status.flags |= SelectedFlag;
        }
    }
    StatusCodeOf(rowData, status.code);
    return true;
}

void SurfacePlaybackDataSet::SetPlayback(int surface, int index, HPlayback const& playback, bool fromTemplate,
                                         bool heldOver)
{
    HSurface shown;
    if (Console::Ready())
        if (HConsole const console = Console::Local(throw_off); console.IsValid())
            shown = console->Surface(surface);
    std::int32_t const row = RowForSurface(surface, index);
    if (row < 0)
        return;
    // The surface's fields before the data lock: the console calls in here
    // under the lock that guards them.
    bool const present = shown.IsValid() && index < shown->NumMasters();
    // A surface that is absent, or has fewer masters than the index asks for, leaves the row
    // locked with its fader at 0.
    bool const locked = present ? shown->Locked(index) : true;
    auto const faderPos = present ? static_cast<std::int32_t>(shown->FaderPos(index)) : 0;
    Classes const classes = Classes::Of(playback.Get());
    CellRanges ranges;
    {
        Os::Key hold(dataLock);
        Row& entry = m_rows[static_cast<std::size_t>(row)];
        // Playbacks are compared by guid, and only when both handles are valid; two empty handles
        // count as unchanged.
        bool const changed = entry.playback.IsValid() != playback.IsValid() ||
                             (playback.IsValid() && entry.playback->guid != playback->guid);
        if (changed) {
            // The old entry is removed through the row's previous handle, so this must happen
            // before the handle is overwritten below. A set that runs empty is erased with its
            // key, which keeps the index to playbacks that have a row.
            if (entry.playback.IsValid()) {
                auto const found = m_rowsOfPlayback.find(entry.playback->guid);
                if (found != m_rowsOfPlayback.end()) {
                    found->second.erase(row);
                    if (found->second.empty())
                        m_rowsOfPlayback.erase(found);
                }
            }
            if (playback.IsValid())
                m_rowsOfPlayback[playback->guid].insert(row);
        }
        bool const templateChanged = entry.fromTemplate != fromTemplate;
        bool const heldChanged = entry.heldOver != heldOver;
        entry.playback = playback;
        entry.classes = classes;
        entry.locked = locked;
        entry.faderPos = faderPos;
        entry.fromTemplate = fromTemplate;
        entry.heldOver = heldOver;
        auto const r = static_cast<std::uint32_t>(row);
        // A new playback alters nearly the whole row, so one span is reported. With the same
        // playback, a row that merely becomes held over reports that single cell.
        if (changed) {
            ranges.merge(CellRange(r, Name, r, SurfaceFromTemplate));
        } else {
            if (templateChanged)
                ranges.merge(CellRange::cell(r, SurfaceFromTemplate));
            if (heldChanged)
                ranges.merge(CellRange::cell(r, HeldOver));
        }
    }
    Tell(ranges);
}

void SurfacePlaybackDataSet::NotifyChanged(HSurface const& surface, int index, unsigned column)
{
    if (!surface.IsValid())
        return;
    std::int32_t const row = RowForSurface(surface->SurfaceNumber(), index);
    if (row < 0)
        return;
    auto const faderPos = static_cast<std::int32_t>(surface->FaderPos(index));
    // Empty when the surface has no such master; the stored lock state then stays as it was,
    // though the cell is still reported.
    std::optional<bool> const locked =
        index < surface->NumMasters() ? std::optional<bool>(surface->Locked(index)) : std::nullopt;
    {
        Os::Key hold(dataLock);
        Row& entry = m_rows[static_cast<std::size_t>(row)];
        // Only these two columns have a stored value to refresh here; for another column the call
        // just reports the cell.
        if (column == SurfaceFaderPos)
            entry.faderPos = faderPos;
        else if (column == SurfaceLockState && locked)
            entry.locked = *locked;
    }
    Tell(CellRanges{CellRange::cell(static_cast<std::uint32_t>(row), column)});
}

// Reports cells without refreshing the stored row, unlike NotifyChanged. Flags that match neither
// test give empty ranges, for which Tell still raises the report count.
void SurfacePlaybackDataSet::NotifyChangedSurfaceFlags(HSurface const& surface, int index, std::uint32_t flags)
{
    if (!surface.IsValid())
        return;
    std::int32_t const row = RowForSurface(surface->SurfaceNumber(), index);
    if (row < 0)
        return;
    auto const r = static_cast<std::uint32_t>(row);
    CellRanges ranges;
    if ((flags & FlagFaderPos) != 0)
        ranges.merge(CellRange::cell(r, SurfaceFaderPos));
    if ((flags & FlagLocked) != 0)
        ranges.merge(CellRange::cell(r, SurfaceLockState));
    Tell(ranges);
}

HPlayback SurfacePlaybackDataSet::PlaybackForSurface(int surface, int index) const
{
    std::int32_t const row = RowForSurface(surface, index);
    // The negative case is caught before the cast, which would turn -1 into 4294967295.
    return row < 0 ? HPlayback() : PlaybackForRow(static_cast<unsigned>(row));
}

void SurfacePlaybackDataSet::Clean()
{
    // One hold covers rows and index. The index must be cleared too, because SetPlayback finds old
    // entries through a row's handle, and the emptied handles no longer lead to them.
    Os::Key hold(dataLock);
    PlaybackDataSet::Clean();
    m_rowsOfPlayback.clear();
}

} // namespace pb
