#pragma once

#include "system/os/osfeedback.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

#include <cstdio>

namespace testsupport {

// A debug output routine that writes to standard error, where a death test
// matches its pattern. Character by character, so that a character the
// locale cannot show does not drop the whole line.
inline bool DebugToStderr(wchar_t const* text)
{
    for (; *text; ++text)
        std::fputc(qor::to_narrow(*text), stderr);
    std::fflush(stderr);
    return true;
}

// For death tests: sends the debug output (which carries the fatal-error
// message with its "Trap: ..." text) to standard error and silences the error
// hook so that no dialogue is started. Call it inside the death-test
// statement.
inline void CaptureFatalErrors()
{
    _dtools_out = DebugToStderr;
    Os::Error = [](wchar_t const*, wchar_t const*) { return 0; };
}

} // namespace testsupport
