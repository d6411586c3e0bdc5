#pragma once

// Header-only: a grid's listener that records what a data set reports, from
// any thread, for the tests and benchmarks of the playback tables.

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
        std::lock_guard<std::mutex> hold(m_lock);
        m_cells.push_back(ranges);
    }
    void onExtraChanged(ExtraInfo const*) override {}
    void onAllChanged() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_all;
    }
    void onDeleted() override {}

    // Each report of cells, in order.
    std::vector<CellRanges> Cells() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_cells;
    }
    int AllChanged() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_all;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_cells.clear();
        m_all = 0;
    }

private:
    DataSet& m_set;
    mutable std::mutex m_lock;
    std::vector<CellRanges> m_cells;
    int m_all = 0;
};

} // namespace testsupport
