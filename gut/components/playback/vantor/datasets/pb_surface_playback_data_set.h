#pragma once

#include "playback/vantor/datasets/pb_playback_data_set.h"

#include "playback/playback/pb_surface.h"

#include <cstdint>
#include <map>

namespace pb {

// The desktop's table of the console's fader masters: 200 fixed rows, a row
// a master of a surface, each showing the playback on that master with the
// surface's own fader position, lock state and page flags, in the fifteen
// columns of the playback table and three more.
class SurfacePlaybackDataSet : public PlaybackDataSet {
    Q_OBJECT

public:
    enum SurfaceColumn : unsigned {
        SurfaceFaderPos = 15,
        SurfaceLockState = 16,
        SurfaceFromTemplate = 17,
        NumSurfaceColumns = 18,
    };
    static constexpr std::uint32_t NumRows = 200;
    // Surfaces up to this number have rows of 11 masters, the later ones
    // rows of 30.
    static constexpr int LastSmallSurface = 11;
    static constexpr int SmallMasters = 11;
    static constexpr int LargeMasters = 30;
    static constexpr int FirstLargeSurface = 12;
    static constexpr std::uint32_t FirstLargeRow = 110;
    // Surface change flags of NotifyChangedSurfaceFlags.
    static constexpr std::uint32_t FlagLocked = 0x02;
    static constexpr std::uint32_t FlagFaderPos = 0x10;

    // The eighteen fields and the 200 empty rows.
    SurfacePlaybackDataSet();
    ~SurfacePlaybackDataSet() override;

    RowSet RowsForPlaybackId(cloud::Guid const& id) const override;
    bool GetVariant(Row const& row, unsigned column, variant& value) const override;
    bool GetStatus(unsigned row, Row const& rowData, variant& value) const override;

    // The master of the local console's surface `surface`, at `index`,
    // shows the playback (or nothing). A master outside the table is
    // ignored.
    void SetPlayback(int surface, int index, HPlayback const& playback, bool fromTemplate, bool heldOver);
    using PlaybackDataSet::NotifyChanged;
    // Reads the surface's fader position (column 15) or lock state (16) of
    // the master again and reports the cell.
    void NotifyChanged(HSurface const& surface, int index, unsigned column);
    void NotifySurfaceFaderPos(HSurface const& surface, int index) { NotifyChanged(surface, index, SurfaceFaderPos); }
    void NotifySurfaceLockState(HSurface const& surface, int index) { NotifyChanged(surface, index, SurfaceLockState); }
    // Reports the surface columns that the flags name, reading nothing.
    void NotifyChangedSurfaceFlags(HSurface const& surface, int index, std::uint32_t flags);

    // An empty handle for a master outside the table.
    HPlayback PlaybackForSurface(int surface, int index) const;
    // The local console's surface of the row, and its index; empty for a
    // row outside the table.
    HSurface SurfaceForRow(std::uint32_t row, int& index) const;

    // -1 for a master that has no row: an index past its surface's masters,
    // a surface past the table, and surfaces 10 and 11, whose rows would be
    // surface 12's.
    static std::int32_t RowForSurface(int surface, int index);
    // Surface -1 for a row outside the table.
    static void SurfaceForRow(std::uint32_t row, int& surface, int& index);

    void Clean();

private:
    std::map<cloud::Guid, RowSet> m_rowsOfPlayback GUT_GUARDED_BY(dataLock);
};

} // namespace pb
