#pragma once

#include "system/os/oslogmanager.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Sets the masks of named log contexts ("Dravik.Manager") for a scope, so a
// test can see lines that are off by default; the old masks come back after.
// Only contexts that exist already are changed.
class ScopedLogMasks {
public:
    explicit ScopedLogMasks(std::vector<std::pair<std::string, Os::Log::Severity>> const& masks)
        : m_before(Os::Log::Manager::Get()->GetContextTree())
    {
        Os::Log::Manager::ContextTree tree = m_before;
        for (auto const& [name, mask] : masks)
            tree[name.c_str()] = mask;
        Os::Log::Manager::Get()->SetContextTree(tree);
    }
    ~ScopedLogMasks() { Os::Log::Manager::Get()->SetContextTree(m_before); }
    ScopedLogMasks(ScopedLogMasks const&) = delete;
    ScopedLogMasks& operator=(ScopedLogMasks const&) = delete;

private:
    Os::Log::Manager::ContextTree m_before;
};

} // namespace testsupport
