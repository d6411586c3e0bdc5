#pragma once

#include "os/osfeedback.h"
#include "qorlib/globals.h"

#include <cstdio>
#include <cwchar>

namespace testsupport {

// For death tests: sends the debug output (which carries the fatal-error
// message with its "Trap: ..." text) to standard error, where the death
// test's pattern is matched, and silences the error hook so that no dialogue
// is started. Call it inside the death-test statement.
inline void CaptureFatalErrors()
{
    _dtools_out = [](wchar_t const* text) {
        std::fprintf(stderr, "%ls", text);
        std::fflush(stderr);
        return true;
    };
    Os::Error = [](wchar_t const*, wchar_t const*) { return 0; };
}

} // namespace testsupport
