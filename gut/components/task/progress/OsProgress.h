#pragma once

#include "task/progress/Progress.h"

#include "system/os/osclock.h"
#include "system/os/osfeedback.h"
#include "system/os/osthread.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Task {

// Forwards progress to the process's feedback hook (Os::Progress) on a scale
// of 0 to 1000, at most once per 100 ms, and turns the hook's answer of 0 into
// cancellation. Not locked: the owner serialises the reports.
class OsProgress : public Progress {
public:
    static constexpr std::uint64_t ThrottleMs = 100;
    static constexpr unsigned int Scale = 1000;

    // Announces the operation to the hook. The throttle counts on a clock
    // that never goes back.
    explicit OsProgress(std::wstring const& title, Os::MillisecondSource const& clock = Os::MonotonicClock());
    // Tells the hook the operation is complete, whatever was reached.
    virtual ~OsProgress();
    OsProgress(OsProgress const&) = delete;
    OsProgress& operator=(OsProgress const&) = delete;

    // From the next report on, each reporting thread's feedback goes to
    // `callback`, which gets `value` as its handle.
    void SetFeedbackIntercept(Os::ProgressFunction callback, unsigned int value);

    using Progress::AddString;
    // Keeps the text as the latest message; the severity is not shown.
    void AddString(std::wstring const& text, Severity severity) override;
    void SetTotal(long long total) override;
    void SetCurrent(long long current) override;
    void MoveCurrent(long long steps) override;
    bool IsCancelled() override;

    void Update();

private:
    // The position on the hook's scale; nothing to do counts as none done.
    unsigned int Scaled() const;

    Os::MillisecondSource const& m_clock;
    Os::ClockMs m_lastReport = 0;
    bool m_reported = false;
    std::wstring m_text;
    std::wstring m_title;
    long long m_current = 0;
    long long m_total = 1;
    unsigned int m_feedbackId;
    bool m_cancelled = false;
    Os::ProgressFunction m_interceptCallback = nullptr;
    unsigned int m_interceptValue = 0;
    std::map<Os::ThreadId, std::unique_ptr<Os::InterceptFeedback>> m_interceptors;
};

} // namespace Task
