#pragma once

#include <string>

namespace testsupport {

// Gives the calling process a folder of its own under `parent` for its
// temporary files, as its TMPDIR, for a program whose rigs are kept to the
// exit on purpose (their ends would reach statics already gone): it goes at
// the exit of this process, after the objects made since have ended, and not
// at the exit of a child forked from it. Its name is UniqueName(prefix), so
// that the call removes the folders of processes gone, which a crash or a
// kill left. Once a process; false, TMPDIR as it was, when it cannot be made.
bool UseOwnTemporaryFolder(std::string const& parent, std::string const& prefix);

} // namespace testsupport
