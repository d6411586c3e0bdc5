/*
 * Holds plain pointers in a list and loops over it for every report, so a member added twice gets
 * each report twice.
 */
#include "task/progress/ProgressSplitter.h"

#include <algorithm>

namespace Task {

bool ProgressSplitter::Add(Progress* progress)
{
    if (!progress)
        return false;
    // Duplicates are not checked for: each Add needs a Remove of its own.
    m_members.push_back(progress);
    return true;
}

bool ProgressSplitter::Remove(Progress* progress)
{
    auto const found = std::find(m_members.begin(), m_members.end(), progress);
    if (found == m_members.end())
        return false;
    // Erasing closes the gap without reordering, so the remaining members keep their turn.
    m_members.erase(found);
    return true;
}

void ProgressSplitter::AddString(std::wstring const& text, Severity severity)
{
    for (Progress* member : m_members)
        member->AddString(text, severity);
}

void ProgressSplitter::SetTotal(long long total)
{
    for (Progress* member : m_members)
        member->SetTotal(total);
}

void ProgressSplitter::SetCurrent(long long current)
{
    for (Progress* member : m_members)
        member->SetCurrent(current);
}

void ProgressSplitter::MoveCurrent(long long steps)
{
    for (Progress* member : m_members)
        member->MoveCurrent(steps);
}

bool ProgressSplitter::IsCancelled()
{
    // An empty list answers false: with no one attached, nothing asks the work to stop.
    return std::any_of(m_members.begin(), m_members.end(), [](Progress* member) { return member->IsCancelled(); });
}

void ProgressSplitter::Finished(Result result)
{
    for (Progress* member : m_members)
        member->Finished(result);
}

} // namespace Task
