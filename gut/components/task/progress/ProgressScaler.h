#pragma once

#include "task/progress/Progress.h"

namespace Task {

// Maps a sub-operation with a total of its own onto the range [from, to] of
// another progress's position. The target's total stays its owner's; the
// target is not owned.
class ProgressScaler : public Progress {
public:
    ProgressScaler(Progress& target, long long from, long long to);

    void AddString(std::wstring const& text, Severity severity) override;
    virtual void AddString(QString const& text, Severity severity);
    void SetTotal(long long total) override;
    void SetCurrent(long long current) override;
    void MoveCurrent(long long steps) override;
    bool IsCancelled() override;
    void Finished(Result result) override;

    // Sets the target's position: from, plus the share of the range that the
    // own position is of the own total, kept within the range.
    void ReportScaledProgress();

private:
    Progress& m_target;
    long long m_from;
    long long m_to;
    long long m_total = 0;
    long long m_current = 0;
};

} // namespace Task
