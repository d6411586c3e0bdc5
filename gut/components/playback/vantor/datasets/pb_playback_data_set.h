#pragma once

#include "playback/playback/pb_master_id.h"
#include "playback/playback/pb_playback.h"
#include "playback/vantor/playbacks/pb_fplayback.h"

#include "cloud/cloud_guid.h"
#include "cloud/cloud_handles.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/string.h"
#include "system/xtti/field_data_set.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace pb {

class CPlayback;
class CPositionalPlayback;
class CListPlayback;
class CScenePlayback;

// The desktop's table of every playback of the playback cloud: a row a
// playback, in the order they were added, and fifteen read-only columns
// whose cells are computed from the live playback whenever a grid reads
// them. The rows and the row-of-playback map are guarded by the data lock;
// listeners are told with it released.
class PlaybackDataSet : public FieldDataSet {
    Q_OBJECT

public:
    // Field keys; each field's key is its index.
    enum Column : unsigned {
        Identifier = 0,
        Name = 1,
        PlaybackType = 2,
        CurrentCue = 3,
        FadePercent = 4,
        FaderPos = 5,
        LedState = 6,
        FaderControl = 7,
        Options = 8,
        Intensity = 9,
        Rate = 10,
        EffectRate = 11,
        EffectSize = 12,
        ChaseXFade = 13,
        HeldOver = 14,
        NumColumns = 15,
    };
    // High flags of a cell's status.
    static constexpr std::uint16_t OwnFlag = 0x0010;
    static constexpr std::uint16_t ChosenFlag = 0x0100;
    static constexpr std::uint16_t SelectedFlag = 0x0200;
    // Column 6 of an empty row: every LED field at 1.
    static constexpr std::int32_t EmptyLedState = 0x10111;

    // The control-side classes of a playback, null where it is not one:
    // found once when a row takes the playback, since an object's class
    // never changes, so that a cell read casts nothing.
    struct Classes {
        FPlayback const* feedback = nullptr;
        CPlayback const* control = nullptr;
        CPositionalPlayback const* positional = nullptr;
        CListPlayback const* list = nullptr;
        CScenePlayback const* scene = nullptr;
        bool known = false;

        static Classes Of(Playback const* playback);
    };

    struct Row {
        HPlayback playback;
        std::int32_t faderPos = 0x10000;
        bool locked = false;
        bool fromTemplate = false;
        bool heldOver = false;
        // Of `playback`; a row made elsewhere leaves them to be found.
        Classes classes;
    };
    using RowSet = std::set<std::int32_t>;

    // The fifteen fields, no rows. It has no thread of its own to belong to:
    // its last reference may drop on any thread.
    PlaybackDataSet();
    ~PlaybackDataSet() override;

    unsigned GetNumRows() const override;
    // Hold the row count across many reads: additions and removals wait,
    // value changes do not. The data lock itself is held only to copy or
    // change a row, never while a value or status is read from the
    // playbacks or the console: the console calls in here under its own
    // lock.
    void GetBulkBegin() const override GUT_NO_THREAD_SAFETY_ANALYSIS;
    void GetBulkEnd() const override GUT_NO_THREAD_SAFETY_ANALYSIS;
    // A row past the end leaves `value` as it was.
    void GetCellValue(unsigned row, unsigned column, variant& value, unsigned context) const override;

    // The rows that show the playback; empty when none does.
    virtual RowSet RowsForPlaybackId(cloud::Guid const& id) const;
    // False, with the value empty, for a column this set does not know.
    virtual bool GetVariant(Row const& row, unsigned column, variant& value) const;
    // The row's status code and high flags into the value's status.
    virtual bool GetStatus(unsigned row, Row const& rowData, variant& value) const;
    virtual void NotifyChanged(HPlayback const& playback, unsigned column);
    // The columns that the playback change flags touch, on each of its rows.
    virtual void NotifyChangedFlags(HPlayback const& playback, int flags);

    // A playback that has a row already, and an empty handle, change nothing.
    void AddPlayback(HPlayback const& playback);
    // The rows behind the removed one move up.
    void RemovePlayback(HPlayback const& playback);
    // Every row's handle emptied, the rows kept; no listener is told.
    void Clean();

    HPlayback PlaybackForRow(unsigned row) const;
    // -1 when the playback has no row.
    std::int32_t RowForPlaybackId(cloud::Guid const& id) const;

    bool GetFeedbackStatus(cloud::HConstObject<FPlayback> const& playback, cell_status& status) const;
    void GetTypeAndNumber(cloud::HConstObject<Playback> const& playback, variant& value) const;
    void GetCurrentCue(cloud::HConstObject<FPlayback> const& playback, variant& value) const;
    void GetXFadePercent(cloud::HConstObject<FPlayback> const& playback, variant& value) const;
    // Whole percent of a fade, shifted into 16.16; none for a total of 0 or
    // below the elapsed time. The product is taken in 64 bits: a fade of
    // more than 11.9 hours must not wrap.
    static std::optional<std::uint32_t> Percentage(std::uint32_t elapsed, std::uint32_t total);

    void NotifyShowItemId(HPlayback const& playback) { NotifyChanged(playback, Name); }
    void NotifyPlaybackType(HPlayback const& playback) { NotifyChanged(playback, PlaybackType); }
    void NotifyActiveFades(HPlayback const& playback) { NotifyChanged(playback, CurrentCue); }
    void NotifyFeedback(HPlayback const& playback) { NotifyChanged(playback, FadePercent); }
    void NotifyFaderPos(HPlayback const& playback) { NotifyChanged(playback, FaderPos); }
    void NotifyLedState(HPlayback const& playback) { NotifyChanged(playback, LedState); }
    void NotifyStyle(HPlayback const& playback) { NotifyChanged(playback, FaderControl); }
    void NotifyOptions(HPlayback const& playback) { NotifyChanged(playback, Options); }
    void NotifyIntensity(HPlayback const& playback) { NotifyChanged(playback, Intensity); }
    void NotifyRate(HPlayback const& playback) { NotifyChanged(playback, Rate); }
    void NotifyFxRate(HPlayback const& playback) { NotifyChanged(playback, EffectRate); }
    void NotifyFxSize(HPlayback const& playback) { NotifyChanged(playback, EffectSize); }
    void NotifyHeld(HPlayback const& playback) { NotifyChanged(playback, HeldOver); }

    // The local console's chosen and selected masters, directly on the
    // thread that changes them.
    void ConnectToEmitters();
    void DisconnectFromEmitters();

public slots:
    // Any row's high flags may have changed: every cell is reported.
    void rxChosenMasterChanged(quint32 masterId);
    void rxSelectedMastersChanged(pb::MasterIdSet const& masters);

protected:
    // The report count raised, then the listeners told of the cells when
    // there are any; called after every change of a row, with no data lock.
    void Tell(CellRanges const& ranges);
    static Classes ClassesOf(Row const& row)
    {
        return row.classes.known ? row.classes : Classes::Of(row.playback.Get());
    }
    // The values of columns 0, 3 and 4 and the status code, from the
    // playback's classes. The identifier is built in `text`, whose storage
    // a bulk read keeps from row to row.
    static void TypeAndNumberOf(Lumadex::PlayBackDescriptor const* descriptor, qor::gstring& text, variant& value);
    void CurrentCueOf(Classes const& classes, FPlayback::TableValues const& values, variant& value) const;
    // The console's chosen and selected masters, and the playbacks on them.
    struct Masters {
        bool known = false;
        MasterId chosenId = 0;
        HPlayback chosen;
        MasterIdSet selected;
        std::vector<HPlayback> shownSelected;

        static Masters OfConsole();
    };
    // Taken once for a bulk read's rows until a change is reported; into
    // `fresh` for any other read.
    Masters const& ConsoleMasters(Masters& fresh) const;
    // What the row's playback shows, read in one hold of its lock: once for
    // a bulk read's row, into a reading thread's copy for any other read.
    // For a row with a playback only.
    FPlayback::TableValues const& ValuesOf(Row const& row) const;
    // The status code of the row's feedback; `code` as it is when the
    // feedback gives none.
    void StatusCodeOf(Row const& row, cell_status& code) const;
    static void XFadePercentOf(PlaybackDataElement const* feedback, variant& value);

    std::vector<Row> m_rows GUT_GUARDED_BY(dataLock);

private:
    // What the thread that holds the bulk read took for the row it reads
    // (the row's copy, its playback's values, its status) and for every row
    // (the console's masters), with the report count each was taken at.
    struct BulkRead {
        unsigned depth = 0;
        bool rowTaken = false;
        bool statusTaken = false;
        unsigned index = 0;
        std::uint64_t rowReports = 0;
        Row row;
        // The identifier's text, built in place from row to row.
        qor::gstring text;
        // Keeps its fade list's storage from row to row.
        bool valuesTaken = false;
        FPlayback::TableValues values;
        ::cell_status status;
        bool mastersTaken = false;
        std::uint64_t mastersReports = 0;
        Masters masters;
    };

    void TellAll();
    // The bulk read when the caller holds it, else null; only the reader
    // itself ever stores its own id.
    BulkRead* OwnBulkRead() const GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        return m_bulkReader.load(std::memory_order_relaxed) == std::this_thread::get_id() ? &m_bulk : nullptr;
    }
    // The same for a cell's row, without asking which thread reads: only the
    // bulk reader passes the bulk read's own copy of its row.
    BulkRead* BulkReadOf(Row const& row) const GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        return &row == &m_bulk.row ? &m_bulk : nullptr;
    }

    std::map<cloud::Guid, std::int32_t> m_rowOfPlayback GUT_GUARDED_BY(dataLock);
    // Taken by a bulk read and by additions and removals, before the data
    // lock.
    Os::CriticalSection m_countLock;
    // Raised after every change of a row and before every change report: a
    // bulk read takes a row and its status once for its cells only while it
    // stands still.
    std::atomic<std::uint64_t> m_reports{0};
    // The thread holding `m_countLock` for a bulk read, and how often; only
    // that thread touches `m_bulk`.
    mutable std::atomic<std::thread::id> m_bulkReader{};
    mutable BulkRead m_bulk GUT_GUARDED_BY(m_countLock);
};

} // namespace pb
