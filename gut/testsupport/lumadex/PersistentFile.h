#pragma once

// Header-only: include from tests that link liblumadex.

#include "system/application/gutapplication.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/ospath.h"

#include <sys/stat.h>

#include <string>

namespace testsupport {

// The stored name ("desk_settings.%") of a file in the application's
// persistent directory, as the machine's own files are named.
inline qor::gstring PersistentName(wchar_t const* name)
{
    return Os::make_path(GutApplication::Get()->GetPersistentDirectory().c_str(), name);
}

// Where the binary form of that file lies on disk.
inline std::string PersistentFile(wchar_t const* name)
{
    qor::gstring const path = Comm::ObjectFile::ResolveFilePath(PersistentName(name), false);
    return std::string(path.begin(), path.end());
}

inline bool PathExists(std::string const& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

} // namespace testsupport
