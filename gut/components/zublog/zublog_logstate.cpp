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

// What a walk of the tree found beyond the limits, and the size of its wire
// form so far; the walk stops at the first excess.
struct Extent {
    char const* excess = nullptr;
    std::size_t size = 0;
};

void Measure(LogState::ContextTree const& node, unsigned int level, Extent& extent)
{
    // The node's mask and child count.
    extent.size += 6;
    for (LogState::ContextTree const& child : node) {
        if (level + 1 > LogState::MaxLevels)
            extent.excess = "too many levels";
        else if (child.name().size() > LogState::MaxNameLength)
            extent.excess = "name too long";
        else if ((extent.size += 4 + child.name().size()) > LogState::MaxSize)
            extent.excess = "too large";
        else
            Measure(child, level + 1, extent);
        if (extent.excess)
            return;
    }
    if (extent.size > LogState::MaxSize)
        extent.excess = "too large";
}

} // namespace

char const* LogState::Exceeds() const
{
    Extent extent;
    // The two limits.
    extent.size = 8;
    Measure(m_contextTree, 0, extent);
    return extent.excess;
}

void LogState::ApplyTo(Os::Log::Manager& manager) const
{
    if (!m_contextTree.empty())
        manager.SetContextTree(m_contextTree);
    if (m_maxFloodPeriod != 0)
        manager.SetMaxFloodPeriod(m_maxFloodPeriod);
    if (m_maxFloodCount != 0)
        manager.SetMaxFloodCount(m_maxFloodCount);
}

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
