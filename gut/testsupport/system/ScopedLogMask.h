#pragma once

#include "system/os/oslogmanager.h"

namespace testsupport {

// Gives one registered log context, named in full ("Zub4Backlight.Set"), and
// each of its ancestors a mask for a scope, so that the mask alone decides
// what the context writes; every mask comes back afterwards. A context made
// on first use must exist before the scope starts.
class ScopedLogMask {
public:
    ScopedLogMask(qor::string<char> const& fullName, Os::Log::Severity mask)
        : m_before(Os::Log::Manager::Get()->GetContextTree())
    {
        Os::Log::Manager::ContextTree changed = m_before;
        for (std::size_t end = fullName.find('.'); end != qor::string<char>::npos; end = fullName.find('.', end + 1))
            changed[fullName.substr(0, end)] = mask;
        changed[fullName] = mask;
        Os::Log::Manager::Get()->SetContextTree(changed);
    }
    ~ScopedLogMask() { Os::Log::Manager::Get()->SetContextTree(m_before); }
    ScopedLogMask(ScopedLogMask const&) = delete;
    ScopedLogMask& operator=(ScopedLogMask const&) = delete;

private:
    Os::Log::Manager::ContextTree m_before;
};

} // namespace testsupport
