#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace testsupport {

// Runs `body` on a thread of its own inside a fresh mount namespace whose
// mounts are all private, with a tmpfs of `bytes` mounted on `directory`:
// the way for a test to fill a disk or make it read-only without touching
// the machine's own mounts. Threads the body starts share the namespace;
// it and its tmpfs go with the last of them. Answers an empty string when
// the body ran, otherwise why no namespace could be made (typically no
// privilege); the body then did not run.
std::string RunOnTmpfs(std::string const& directory, std::size_t bytes, std::function<void()> const& body);

// Inside RunOnTmpfs's body: remounts the tmpfs read-only, or writable
// again; errno's value on a failure, else 0.
int RemountTmpfs(std::string const& directory, bool readOnly);

} // namespace testsupport
