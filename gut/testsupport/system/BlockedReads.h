#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The threads of this process that are blocked in the system call (SYS_read,
// SYS_write, ...) on a descriptor the predicate accepts, found through
// /proc/self/task.
std::vector<pid_t> ThreadsBlockedIn(long call, std::function<bool(int descriptor)> const& accept);
std::vector<pid_t> ThreadsBlockedInRead(std::function<bool(int descriptor)> const& accept);

// Waits until some thread is, or no thread is, blocked in read(2) on an
// accepted descriptor; false when that did not happen within the time.
bool WaitForBlockedRead(std::function<bool(int descriptor)> const& accept, unsigned int timeoutMs);
bool WaitForNoBlockedRead(std::function<bool(int descriptor)> const& accept, unsigned int timeoutMs);

// Ends the blocking system call of one thread of this process with EINTR:
// a signal with an empty handler installed without SA_RESTART (SIGURG,
// which nothing else here uses and which is ignored by default).
void InterruptThread(pid_t thread);

// The open descriptors of this process that the predicate accepts, in order.
std::vector<int> OpenDescriptors(std::function<bool(int descriptor)> const& accept);

// The lowest descriptor of this process whose /proc link reads `target`
// (for instance "anon_inode:inotify"); -1 when none does.
int FindDescriptor(std::string const& target);

} // namespace testsupport
