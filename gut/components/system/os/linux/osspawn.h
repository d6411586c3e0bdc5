#pragma once

#include <sys/types.h>

namespace Os {

// Starts `path` with the given argument and environment lists (both
// null-terminated) the way every child of this system starts: standard
// input, output and error only (taken from `redirect[0..2]` when given), no
// signal blocked, and SIGPIPE and SIGHUP at their defaults whatever this
// process does with them. 0 or the error number.
int SpawnChild(char const* path, char* const* argv, char* const* envp, int const* redirect, pid_t& pid);

} // namespace Os
