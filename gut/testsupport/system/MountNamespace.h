#pragma once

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

} // namespace testsupport
