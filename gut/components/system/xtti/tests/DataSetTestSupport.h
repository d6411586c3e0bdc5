/*
 * Lets a test watch both sides of a data set: MemoryTable logs the reads, writes and count queries
 * that reach it, while RecordingListener turns the callbacks it gets into Event values. Tests
 * build ranges with Cell and values with Int, send them through a set, and compare the logs with
 * events made by the small factory functions. The logs are public members, so a test can clear
 * them between steps. The PrintTo overloads sit in the namespaces of their types, where GoogleTest
 * finds them for its failure messages.
 */
#pragma once

// Small data sets and a recording listener for the data-set and adapter tests.

#include "system/qorlib/text.h"
#include "system/xtti/builtin.h"
#include "system/xtti/data_set.h"
#include "system/xtti/field_tracker.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Ranges in test messages as [firstRow,firstField..lastRow,lastField].
inline void PrintTo(CellRange const& r, std::ostream* os)
{
    *os << "[" << r.firstRow << "," << r.firstField << ".." << r.lastRow << "," << r.lastField << "]";
}

namespace dataset_test {

inline CellRange Cell(unsigned row, unsigned field)
{
    return CellRange::cell(row, field);
}

inline variant Int(int v)
{
    variant value;
    value = v;
    return value;
}

// The int in a cell, or -1 for an empty one.
inline int IntOf(variant const& v)
{
    // The typed access gives null when the variant holds no int. A stored -1 looks the same as an
    // empty cell here.
    int const* p = v.get<int>();
    return p ? *p : -1;
}

// What a listener heard, in order.
struct Event {
    // The order is tied to the names array in PrintTo, which is indexed by this value.
    enum Kind {
        cells,
        extra,
        all,
        deleted
    };

    Event(Kind k, CellRanges r = {}, DataListener::ExtraInfo const* i = nullptr, int edits = -1)
        : kind(k), ranges(std::move(r)), info(i), hasEdits(edits)
    {}

    Kind kind;
    CellRanges ranges;                   // cells
    // Borrowed, not owned: the object may be gone once the callback has returned, so compare the
    // address and do not follow it later.
    DataListener::ExtraInfo const* info; // extra
    int hasEdits;                        // extra carrying an EditsInfo: 0 or 1, else -1

    // Leaves out info, so that EditsEvent, which carries a null pointer, can equal a recorded
    // event. Tests that care about the object compare info themselves.
    bool operator==(Event const& o) const { return kind == o.kind && ranges == o.ranges && hasEdits == o.hasEdits; }
};

inline Event CellsEvent(CellRanges r)
{
    return Event(Event::cells, std::move(r));
}
inline Event EditsEvent(bool hasEdits)
{
    return Event(Event::extra, {}, nullptr, hasEdits ? 1 : 0);
}
inline Event AllEvent()
{
    return Event(Event::all);
}
inline Event DeletedEvent()
{
    return Event(Event::deleted);
}

inline void PrintTo(Event const& e, std::ostream* os)
{
    static char const* const names[] = {"cells", "extra", "all", "deleted"};
    *os << names[e.kind];
    for (CellRange const& r : e.ranges) {
        *os << " ";
        ::PrintTo(r, os);
    }
    if (e.kind == Event::extra)
        *os << " hasEdits=" << e.hasEdits;
}

// The log is optional and borrowed, so it must outlive the listener. Several listeners may share
// one log to show the order between them.
class RecordingListener : public DataListener {
public:
    // `log` collects the names of listeners in the order they were called.
    explicit RecordingListener(std::vector<std::string>* log = nullptr, std::string name = {})
        : m_log(log), m_name(std::move(name))
    {}

    void onCellsChanged(CellRanges const& ranges) override { Record(Event(Event::cells, ranges)); }
    void onExtraChanged(ExtraInfo const* info) override
    {
        // The cast gives null both for a null info and for some other kind of ExtraInfo; either
        // way the event records -1, meaning no edit state was sent.
        auto const* edits = dynamic_cast<DataSet::EditsInfo const*>(info);
        Record(Event(Event::extra, {}, info, edits ? int(edits->hasEdits) : -1));
    }
    void onAllChanged() override { Record(Event(Event::all)); }
    void onDeleted() override { Record(Event(Event::deleted)); }

    std::vector<Event> events;

private:
    void Record(Event e)
    {
        events.push_back(std::move(e));
        if (m_log)
            m_log->push_back(m_name);
    }

    std::vector<std::string>* m_log;
    std::string m_name;
};

// A data set that only supplies what every data set must: a fixed field
// count, no rows known (the default count) and no cell values. It keeps the
// base's SetCellValue, so every cell "takes" a value.
class BareSet : public DataSet {
public:
    explicit BareSet(unsigned fields = 3) : m_fields(fields) {}

    unsigned GetNumFields() const override
    {
        // Counted in a mutable member because the query is const; tests use the count to see how
        // often the set was asked.
        ++fieldCountQueries;
        return m_fields;
    }
    bool GetFieldText(unsigned, qor::text_base<wchar_t>&, unsigned) const override { return false; }
    bool FieldIdxToColKey(unsigned, unsigned&) const override { return false; }
    bool ColKeyToFieldIdx(unsigned, unsigned&) const override { return false; }
    void GetCellValue(unsigned, unsigned, variant&, unsigned) const override {}

    mutable unsigned fieldCountQueries = 0;

private:
    unsigned m_fields;
};

// A small table of int cells whose fields live in a FieldTracker. Cells may
// be made read-only; every accepted edit counts as a pending edit until it is
// committed or cancelled. Destruction sets `*destroyed`.
class MemoryTable : public DataSet, public FieldTracker {
public:
    // The cell count is computed in size_t, so large row and field numbers do not overflow 32
    // bits. The destroyed flag is borrowed and must outlive the table.
    MemoryTable(unsigned rows, unsigned fields, bool* destroyed = nullptr)
        : m_rows(rows), m_cells(std::size_t(rows) * fields), m_destroyed(destroyed)
    {
        // Field keys start at 100, so field 2 has key 102. Keys and indexes thus differ and cannot
        // be mixed up unnoticed.
        for (unsigned f = 0; f < fields; ++f)
            AddField(100 + f, (L"Field " + std::to_wstring(f)).c_str());
    }
    ~MemoryTable() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

    unsigned GetNumFields() const override
    {
        Os::Key key(dataLock);
        ++fieldCountQueries;
        // The qualified call reaches the tracker's version; a plain GetNumFields() would call this
        // override again.
        return FieldTracker::GetNumFields();
    }
    bool GetFieldText(unsigned field, qor::text_base<wchar_t>& text, unsigned which) const override
    {
        Os::Key key(dataLock);
        return FieldTracker::GetFieldText(field, text, which);
    }
    bool FieldIdxToColKey(unsigned field, unsigned& key) const override
    {
        Os::Key k(dataLock);
        return FieldTracker::FieldIdxToColKey(field, key);
    }
    bool ColKeyToFieldIdx(unsigned key, unsigned& field) const override
    {
        Os::Key k(dataLock);
        return FieldTracker::ColKeyToFieldIdx(key, field);
    }
    unsigned GetNumStates() const override { return 4; }
    unsigned GetNumRows() const override
    {
        // Takes no lock, unlike its neighbours: m_rows is set in the constructor and does not
        // change afterwards.
        ++rowCountQueries;
        return m_rows;
    }
    // Keeps dataLock held after returning, so each call needs a matching GetBulkEnd on the same
    // thread. A GetCellValue in between takes the same lock again.
    void GetBulkBegin() const override GUT_ACQUIRE(dataLock)
    {
        dataLock.Lock();
        ++bulkDepth;
    }
    void GetBulkEnd() const override GUT_RELEASE(dataLock)
    {
        // Changed before the unlock, as GetBulkBegin changes it after the lock, so the depth is
        // altered only while the lock is held.
        --bulkDepth;
        dataLock.Unlock();
    }
    void GetCellValue(unsigned row, unsigned field, variant& value, unsigned context) const override
    {
        Os::Key key(dataLock);
        // Logged before the range check, so reads outside the table count as well.
        reads.push_back({row, field});
        lastContext = context;
        // An empty or outside cell leaves the caller's variant as it was, so pass in an empty one.
        // Asking the tracker directly keeps this internal check out of fieldCountQueries.
        if (row < m_rows && field < FieldTracker::GetNumFields() && !At(row, field).empty())
            value = At(row, field);
    }
    bool SetCellValue(unsigned row, unsigned field, variant const& value, int operation) override
    {
        Os::Key key(dataLock);
        writes.push_back({row, field});
        operations.push_back(operation);
        // A refused write has already been logged, but changes neither the cell nor the pending
        // edit flag.
        if (row >= m_rows || field >= FieldTracker::GetNumFields() || readOnly == std::make_pair(row, field))
            return false;
        At(row, field) = value;
        edits = true;
        return true;
    }
    bool HasEdits() const override { return edits; }
    bool CommitEdits() override
    {
        ++commits;
        edits = false;
        return true;
    }
    void CancelEdits() override
    {
        ++cancels;
        edits = false;
    }
    bool GetIsAggregateRow(unsigned row) const override { return row == 0; }
    std::vector<unsigned> GetAggregateRows() const override { return {0}; }

    // Test set-up: fills a cell without notifying.
    void Put(unsigned row, unsigned field, int v) { At(row, field) = Int(v); }
    // No range check here or in Put: the row and field must lie inside the table.
    int Value(unsigned row, unsigned field) const { return IntOf(At(row, field)); }

    // The default names a cell outside the table, so nothing is read-only until a test sets it.
    std::pair<unsigned, unsigned> readOnly{0xFFFFFFFF, 0xFFFFFFFF};
    bool edits = false;
    mutable std::vector<std::pair<unsigned, unsigned>> reads;
    std::vector<std::pair<unsigned, unsigned>> writes;
    std::vector<int> operations;
    // Starts at a value other than 0, so that a read with context 0 can be told from no read.
    mutable unsigned lastContext = 0xFFFFFFFF;
    mutable unsigned rowCountQueries = 0;
    mutable unsigned fieldCountQueries = 0;
    mutable int bulkDepth = 0;
    unsigned commits = 0;
    unsigned cancels = 0;

private:
    variant& At(unsigned row, unsigned field)
    {
        // Row by row: with 3 fields, cell (1,2) is element 1 * 3 + 2 = 5. The width is asked from
        // the tracker each time while m_cells is sized once, so adding fields after construction
        // would move the cells.
        return m_cells[std::size_t(row) * FieldTracker::GetNumFields() + field];
    }
    variant const& At(unsigned row, unsigned field) const
    {
        return m_cells[std::size_t(row) * FieldTracker::GetNumFields() + field];
    }

    unsigned m_rows;
    std::vector<variant> m_cells;
    bool* m_destroyed;
};

} // namespace dataset_test
