#pragma once

#include "task/progress/Progress.h"

namespace Task {

// Takes every report and drops it; never cancelled.
class _NullProgress : public Progress {
public:
    using Progress::AddString;
    void AddString(std::wstring const&, Severity) override {}
    void SetTotal(long long) override {}
    void SetCurrent(long long) override {}
    void MoveCurrent(long long) override {}
    bool IsCancelled() override { return false; }
};

// For operations whose progress nobody watches.
extern _NullProgress NullProgress;

} // namespace Task
