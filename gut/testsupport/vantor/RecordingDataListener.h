#pragma once

// Header-only: a grid's listener that records what a data set reports, from
// any thread, for the tests and benchmarks of the playback tables.

#include "system/qorlib/thread_safety.h"
#include "system/xtti/data_set.h"

#include <mutex>
#include <ostream>
#include <vector>

inline std::ostream& operator<<(std::ostream& out, CellRange const& r)
{
    auto const bound = [](std::uint32_t b) { return b == CellRange::unbounded ? -1 : static_cast<long>(b); };
    return out << "{" << bound(r.firstRow) << ", " << bound(r.firstField) << ", " << bound(r.lastRow) << ", "
               << bound(r.lastField) << "}";
}

namespace testsupport {

class RecordingDataListener : public DataListener {
public:
    // Registered with the set until destroyed.
    explicit RecordingDataListener(DataSet& set) : m_set(set) { m_set.notifier.AddListener(this); }
    ~RecordingDataListener() override { m_set.notifier.RemoveListener(this); }
    RecordingDataListener(RecordingDataListener const&) = delete;
    RecordingDataListener& operator=(RecordingDataListener const&) = delete;

    void onCellsChanged(CellRanges const& ranges) override
    {
        qor::checked_lock hold(m_lock);
        m_cells.push_back(ranges);
    }
    void onExtraChanged(ExtraInfo const*) override {}
    void onAllChanged() override
    {
        qor::checked_lock hold(m_lock);
        ++m_all;
    }
    void onDeleted() override {}

    // Each report of cells, in order.
    std::vector<CellRanges> Cells() const
    {
        qor::checked_lock hold(m_lock);
        return m_cells;
    }
    int AllChanged() const
    {
        qor::checked_lock hold(m_lock);
        return m_all;
    }
    void Clear()
    {
        qor::checked_lock hold(m_lock);
        m_cells.clear();
        m_all = 0;
    }

private:
    DataSet& m_set;
    mutable qor::checked_mutex m_lock;
    std::vector<CellRanges> m_cells GUT_GUARDED_BY(m_lock);
    int m_all GUT_GUARDED_BY(m_lock) = 0;
};

} // namespace testsupport
