#include "testsupport/system/MountNamespace.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace testsupport {

std::string RunOnTmpfs(std::string const& directory, std::size_t bytes, std::function<void()> const& body)
{
    std::string error;
    std::thread worker([&] {
        // A mount namespace of this thread's own: CLONE_NEWNS unshares its
        // file system state from the process's other threads.
        if (::unshare(CLONE_NEWNS) != 0) {
            error = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        // Nothing mounted here may reach the machine's namespace.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            error = std::string("private mounts: ") + std::strerror(errno);
            return;
        }
        std::string const options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            error = std::string("tmpfs: ") + std::strerror(errno);
            return;
        }
        body();
        ::umount2(directory.c_str(), MNT_DETACH);
    });
    worker.join();
    return error;
}

int RemountTmpfs(std::string const& directory, bool readOnly)
{
    unsigned long const flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", directory.c_str(), "tmpfs", flags, nullptr) == 0 ? 0 : errno;
}

} // namespace testsupport
