/*
 * Creates a private folder, points TMPDIR at it and removes it at exit. The two statics carry the
 * path and the maker's pid to the exit handler.
 */
#include "testsupport/system/OwnTemporaryFolder.h"
#include "testsupport/system/UniqueName.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace testsupport {

namespace {

std::string ownFolder;
pid_t folderMaker = 0;

void RemoveOwnFolder()
{
    if (ownFolder.empty() || ::getpid() != folderMaker)
        return;
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, as an exception leaving
    // an exit handler would terminate the process.
    std::filesystem::remove_all(ownFolder, ignored);
}

} // namespace

bool UseOwnTemporaryFolder(std::string const& parent, std::string const& prefix)
{
    RemoveStaleNames(parent, prefix);
    std::string const own = parent + "/" + UniqueName(prefix);
    if (::mkdir(own.c_str(), 0700) != 0)
        return false;
    ownFolder = own;
    folderMaker = ::getpid();
    std::atexit(RemoveOwnFolder);
    return ::setenv("TMPDIR", own.c_str(), 1) == 0;
}

} // namespace testsupport
