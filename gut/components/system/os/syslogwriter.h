#pragma once

#include "system/os/oslogwriter.h"

namespace Os {

// The standard writer: one line per record on standard output, flushed at
// once, as "[h:mm:ss.mmm process thread file:line] text".
class SysLogWriter : public Log::Writer {
public:
    SysLogWriter() : Log::Writer("SysLog") {}

    bool WriteLog(unsigned int sequence, Log::Context const& context, Log::Severity const& severity,
                  unsigned int processId, char const* processName, ThreadId threadId, char const* threadName,
                  char const* file, char const* function, unsigned int line, char const* text,
                  unsigned int length) override;
};

} // namespace Os
