#pragma once

#include "system/qorlib/thread_safety.h"
#include "task/progress/Progress.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// A progress that writes down every call it gets, in order, as short lines
// ("total 100", "current 3", "text 2 failed", "finished 1"), from any
// thread; it answers IsCancelled with what the test set.
class RecordingProgress : public Task::Progress {
public:
    using Progress::AddString;
    void AddString(std::wstring const& text, Severity severity) override
    {
        Record("text " + std::to_string(severity) + " " + std::string(text.begin(), text.end()));
    }
    void SetTotal(long long total) override { Record("total " + std::to_string(total)); }
    void SetCurrent(long long current) override { Record("current " + std::to_string(current)); }
    void MoveCurrent(long long steps) override { Record("move " + std::to_string(steps)); }
    bool IsCancelled() override
    {
        ++m_cancelQuestions;
        return m_cancelled;
    }
    void Finished(Result result) override { Record("finished " + std::to_string(result)); }

    std::vector<std::string> Calls() const
    {
        qor::checked_lock hold(m_lock);
        return m_calls;
    }
    // The "text ..." calls alone, in order.
    std::vector<std::string> TextCalls() const
    {
        qor::checked_lock hold(m_lock);
        std::vector<std::string> texts;
        for (std::string const& call : m_calls)
            if (call.rfind("text ", 0) == 0)
                texts.push_back(call);
        return texts;
    }
    // The steps of every MoveCurrent, added.
    long long Moved() const
    {
        qor::checked_lock hold(m_lock);
        long long steps = 0;
        for (std::string const& call : m_calls)
            if (call.rfind("move ", 0) == 0)
                steps += std::stoll(call.substr(5));
        return steps;
    }
    void Clear()
    {
        qor::checked_lock hold(m_lock);
        m_calls.clear();
    }
    void SetCancelled(bool cancelled) { m_cancelled = cancelled; }
    int CancelQuestions() const { return m_cancelQuestions; }

private:
    void Record(std::string call)
    {
        qor::checked_lock hold(m_lock);
        m_calls.push_back(std::move(call));
    }

    mutable qor::checked_mutex m_lock;
    std::vector<std::string> m_calls GUT_GUARDED_BY(m_lock);
    std::atomic<bool> m_cancelled{false};
    std::atomic<int> m_cancelQuestions{0};
};

} // namespace testsupport
