#pragma once

#include "system/os/osthread.h"
#include "system/qorlib/string.h"

namespace Os {

// The process-wide table of printable thread names, keyed by thread id.
// Calls made after the table was destroyed at exit do nothing.
class ThreadName {
public:
    // The recorded name; an id without one gets its decimal digits recorded
    // and returned. Empty once the table is gone.
    static qor::string<wchar_t> Get(ThreadId id);
    // Records a name, replacing an earlier one; an empty name changes nothing.
    static void Set(ThreadId id, qor::string<wchar_t> const& name);
    static void Erase(ThreadId id);
    // The calling thread's name with each character cut to its low byte, as
    // log lines carry it. Each thread keeps its copy until a name in the
    // table changes, so the common call takes no lock.
    static qor::string<char> GetCallerNarrow();
};

} // namespace Os
