#pragma once

#include "task/progress/Progress.h"

#include <string>
#include <vector>

namespace Task {

// Records everything reported, so that a reporter attached later can be told
// all it missed.
class ProgressLog : public Progress {
public:
    struct Entry {
        Severity severity;
        std::wstring text;
    };

    using Progress::AddString;
    void AddString(std::wstring const& text, Severity severity) override;
    void SetTotal(long long total) override;
    void SetCurrent(long long current) override;
    void MoveCurrent(long long steps) override;
    bool IsCancelled() override;
    void Finished(Result result) override;

    // Total, position, every message in order, then the result once finished.
    void Replay(Progress& progress) const;

private:
    std::vector<Entry> m_entries;
    long long m_total = 100;
    long long m_current = 0;
    Result m_result = None;
    bool m_finished = false;
};

} // namespace Task
