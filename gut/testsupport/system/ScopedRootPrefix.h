#pragma once

#include "system/os/osrootprefix.h"

#include <string>

namespace testsupport {

// Takes the fixed system paths under a test's own directory for a scope.
class ScopedRootPrefix {
public:
    explicit ScopedRootPrefix(std::string const& prefix) : m_previous(Os::GetRootPrefix())
    {
        Os::SetRootPrefix(prefix.c_str());
    }
    ~ScopedRootPrefix() { Os::SetRootPrefix(m_previous.c_str()); }
    ScopedRootPrefix(ScopedRootPrefix const&) = delete;
    ScopedRootPrefix& operator=(ScopedRootPrefix const&) = delete;

private:
    std::string m_previous;
};

} // namespace testsupport
