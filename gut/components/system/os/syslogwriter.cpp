#include "system/os/syslogwriter.h"

#include "system/os/ostime.h"

#include <cstdio>

namespace Os {

bool SysLogWriter::WriteLog(unsigned int, Log::Context const&, Log::Severity const&, unsigned int,
                            char const* processName, ThreadId, char const* threadName, char const* file, char const*,
                            unsigned int line, char const* text, unsigned int)
{
    // The stamp is taken now, when the line is written; hours run past 23 up
    // to the wrap of the 32-bit millisecond count.
    TimeVals const now(GetMillisecs());
    // One formatted write per line: the stream's own lock keeps lines whole.
    std::printf("[%lu:%02u:%02u.%03u %s %s %s:%u] %s\n", static_cast<unsigned long>(now.hours),
                static_cast<unsigned>(now.minutes), static_cast<unsigned>(now.seconds),
                static_cast<unsigned>(now.milliseconds), processName, threadName, file, line, text);
    std::fflush(stdout);
    return true;
}

} // namespace Os
