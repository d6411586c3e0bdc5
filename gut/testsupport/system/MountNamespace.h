#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace testsupport {

// Moves the calling thread, and the threads and programs it starts from then
// on, into a fresh mount namespace in which every mount is private: what is
// mounted there stays there and never reaches the machine's namespace. A
// program started inside keeps the namespace after the thread has gone.
// Empty when it did, otherwise why not (typically no privilege); the thread
// then stays where it was.
std::string EnterMountNamespace();

// Runs `body` on a thread of its own inside such a namespace; empty when it
// ran, otherwise why no namespace could be made.
std::string RunInMountNamespace(std::function<void()> const& body);

// Covers a directory with an empty memory file system, on a thread that
// EnterMountNamespace moved (it refuses on any other): a private directory
// for what a program keeps at a fixed path such as /run. Empty when it did,
// else why not.
std::string MountEmptyDirectory(std::string const& path);

// Runs `body` as RunInMountNamespace does, with a tmpfs of `bytes` mounted on
// `directory`: the way for a test to fill a disk or make it read-only without
// touching the machine's own mounts. Threads the body starts share the
// namespace; it and its tmpfs go with the last of them. Empty when the body
// ran, otherwise why not; the body then did not run.
std::string RunOnTmpfs(std::string const& directory, std::size_t bytes, std::function<void()> const& body);

// Inside RunOnTmpfs's body: remounts the tmpfs read-only, or writable again;
// errno's value on a failure, else 0. Refused (EPERM) on a thread that is not
// in a namespace of the test's own.
int RemountTmpfs(std::string const& directory, bool readOnly);

} // namespace testsupport
