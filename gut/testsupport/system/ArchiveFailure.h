#pragma once

#include "system/qorlib/exception.h"

#include <functional>
#include <string>

namespace testsupport {

// The message of the archive_failure that `body` throws; empty when it
// throws none.
inline std::wstring ArchiveFailureOf(std::function<void()> const& body)
{
    try {
        body();
    } catch (qor::archive_failure const& e) {
        return e.gwhat();
    }
    return {};
}

} // namespace testsupport
