/*
 * Turns every change of the own total or position into one SetCurrent on the target, and passes
 * messages, cancellation and the result straight on.
 */
#include "task/progress/ProgressScaler.h"

#include <algorithm>

namespace Task {

ProgressScaler::ProgressScaler(Progress& target, long long from, long long to)
    : m_target(target), m_from(from), m_to(to)
{}

void ProgressScaler::AddString(std::wstring const& text, Severity severity)
{
    m_target.AddString(text, severity);
}

void ProgressScaler::AddString(QString const& text, Severity severity)
{
    m_target.AddString(text, severity);
}

void ProgressScaler::SetTotal(long long total)
{
    m_total = total;
    ReportScaledProgress();
}

void ProgressScaler::SetCurrent(long long current)
{
    m_current = current;
    ReportScaledProgress();
}

void ProgressScaler::MoveCurrent(long long steps)
{
    m_current += steps;
    ReportScaledProgress();
}

bool ProgressScaler::IsCancelled()
{
    return m_target.IsCancelled();
}

void ProgressScaler::Finished(Result result)
{
    m_target.Finished(result);
}

void ProgressScaler::ReportScaledProgress()
{
    // Without a total or any progress the target stands at the start, which also avoids dividing
    // by zero. Otherwise 1 of 4 on 200 to 600 gives 200 + 1 * 400 / 4 = 300.
    long long value = m_from;
    if (m_total != 0 && m_current != 0) {
        // 128 bits: the product of two positions may not fit in 64.
        __int128 const scaled =
            m_from + static_cast<__int128>(m_current) * (static_cast<__int128>(m_to) - m_from) / m_total;
        // The range may run downwards, as from 600 to 200, so the bounds are sorted for clamp.
        value = static_cast<long long>(std::clamp<__int128>(scaled, std::min(m_from, m_to), std::max(m_from, m_to)));
    }
    m_target.SetCurrent(value);
}

} // namespace Task
