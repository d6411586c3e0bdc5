#pragma once

#include "system/os/oslogmanager.h"

namespace testsupport {

// Keeps the log manager's whole configuration for a scope, the masks of every
// registered context and both flood limits, and puts it back afterwards, for
// tests that let a peer set them.
class ScopedLogState {
public:
    ScopedLogState()
        : m_tree(Os::Log::Manager::Get()->GetContextTree()), m_period(Os::Log::Manager::Get()->GetMaxFloodPeriod()),
          m_count(Os::Log::Manager::Get()->GetMaxFloodCount())
    {}
    ~ScopedLogState()
    {
        Os::Log::Manager::Get()->SetContextTree(m_tree);
        Os::Log::Manager::Get()->SetMaxFloodPeriod(m_period);
        Os::Log::Manager::Get()->SetMaxFloodCount(m_count);
    }
    ScopedLogState(ScopedLogState const&) = delete;
    ScopedLogState& operator=(ScopedLogState const&) = delete;

private:
    Os::Log::Manager::ContextTree m_tree;
    unsigned int m_period;
    unsigned int m_count;
};

} // namespace testsupport
