#include "zublog/zublog_logstate.h"

#include "system/qorlib/stream.h"

#include <algorithm>

namespace ZubLog {

namespace {

bool SameTree(LogState::ContextTree const& a, LogState::ContextTree const& b)
{
    return a.name() == b.name() && a.value() == b.value() && a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), SameTree);
}

} // namespace

void LogState::SetContextTree(ContextTree const& tree)
{
    if (&tree == &m_contextTree)
        return;
    // A copy first: the other tree may be a subtree of this one.
    ContextTree copy(tree);
    m_contextTree.swap(copy);
}

bool LogState::operator==(LogState const& other) const
{
    return m_maxFloodPeriod == other.m_maxFloodPeriod && m_maxFloodCount == other.m_maxFloodCount &&
           m_contextTree.value() == other.m_contextTree.value() && m_contextTree.size() == other.m_contextTree.size() &&
           std::equal(m_contextTree.begin(), m_contextTree.end(), other.m_contextTree.begin(), SameTree);
}

qor::ostream& operator<<(qor::ostream& stream, LogState const& state)
{
    stream << state.GetContextTree();
    stream << state.GetMaxFloodPeriod() << state.GetMaxFloodCount();
    return stream;
}

qor::istream& operator>>(qor::istream& stream, LogState& state)
{
    LogState::ContextTree tree;
    qor::StreamIn(stream, tree);
    // A failed stream may still hand over bytes; a number after the failure was not read.
    unsigned int period = 0;
    unsigned int count = 0;
    if (stream.igood())
        stream >> period;
    if (stream.igood())
        stream >> count;
    state.SetContextTree(tree);
    state.SetMaxFloodPeriod(period);
    state.SetMaxFloodCount(count);
    return stream;
}

} // namespace ZubLog
