#pragma once

#include "task/progress/Progress.h"

#include <vector>

namespace Task {

// Passes every report to each of its members in the order they were added.
// The members are not owned and must stay until they are removed.
class ProgressSplitter : public Progress {
public:
    // False for a null progress, which is not added.
    bool Add(Progress* progress);
    // Removes the first occurrence only; false when there was none.
    bool Remove(Progress* progress);

    using Progress::AddString;
    void AddString(std::wstring const& text, Severity severity) override;
    void SetTotal(long long total) override;
    void SetCurrent(long long current) override;
    void MoveCurrent(long long steps) override;
    // True at the first member that is; the rest are not asked.
    bool IsCancelled() override;
    void Finished(Result result) override;

private:
    std::vector<Progress*> m_members;
};

} // namespace Task
