/*
 * Keeps only the latest total and position but every message, so a replay gives the state reached,
 * not the steps that led to it.
 */
#include "task/progress/ProgressLog.h"

namespace Task {

void ProgressLog::AddString(std::wstring const& text, Severity severity)
{
    m_entries.push_back({severity, text});
}

void ProgressLog::SetTotal(long long total)
{
    m_total = total;
}

void ProgressLog::SetCurrent(long long current)
{
    m_current = current;
}

void ProgressLog::MoveCurrent(long long steps)
{
    m_current += steps;
}

bool ProgressLog::IsCancelled()
{
    // A log only listens; attached beside other reporters, it never stops the work.
    return false;
}

void ProgressLog::Finished(Result result)
{
    m_result = result;
    m_finished = true;
}

void ProgressLog::Replay(Progress& progress) const
{
    progress.SetTotal(m_total);
    progress.SetCurrent(m_current);
    for (Entry const& entry : m_entries)
        progress.AddString(entry.text, entry.severity);
    if (m_finished)
        progress.Finished(m_result);
}

} // namespace Task
