#pragma once

#include "system/qorlib/string.h"

namespace Os {

// The directory under which every fixed system path is taken ("/etc/hosts",
// "/proc/mounts", device nodes such as "/dev/rx5wdt"): "/" on the machine, a
// temporary directory in tests, so that a test drives the real code without
// touching the machine's own files.
qor::string<char> GetRootPrefix();
// Null or empty gives "/" back. Set it at start-up, before other threads use
// the paths; reading it is safe from any thread.
void SetRootPrefix(char const* prefix);

// An absolute system path under the prefix: with the prefix "/" the path
// itself, with "/tmp/t" "/dev/rx5wdt" becomes "/tmp/t/dev/rx5wdt".
qor::string<char> SystemPath(char const* path);

} // namespace Os
