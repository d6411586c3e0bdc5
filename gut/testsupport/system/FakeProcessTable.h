#pragma once

#include "system/os/osprocesstable.h"
#include "system/qorlib/thread_safety.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace testsupport {

// Stands in for the machine's process table while it lives: the services
// see the given processes, and the signals they send are recorded instead of
// delivered.
class FakeProcessTable : public Os::ProcessTable {
public:
    struct SignalSent {
        unsigned int pid;
        int signal;
        bool operator==(SignalSent const&) const = default;
    };

    explicit FakeProcessTable(std::vector<Entry> entries = {}) : m_entries(std::move(entries)) { Set(this); }
    ~FakeProcessTable() override { Set(nullptr); }
    FakeProcessTable(FakeProcessTable const&) = delete;
    FakeProcessTable& operator=(FakeProcessTable const&) = delete;

    std::vector<Entry> List() const override
    {
        qor::checked_lock hold(m_lock);
        return m_entries;
    }

    // Recorded; true for a process of the table.
    bool Signal(unsigned int pid, int signal) const override
    {
        qor::checked_lock hold(m_lock);
        m_signals.push_back({pid, signal});
        return std::any_of(m_entries.begin(), m_entries.end(), [pid](Entry const& e) { return e.pid == pid; });
    }

    std::vector<SignalSent> Signals() const
    {
        qor::checked_lock hold(m_lock);
        return m_signals;
    }

private:
    mutable qor::checked_mutex m_lock;
    std::vector<Entry> m_entries GUT_GUARDED_BY(m_lock);
    mutable std::vector<SignalSent> m_signals GUT_GUARDED_BY(m_lock);
};

} // namespace testsupport
