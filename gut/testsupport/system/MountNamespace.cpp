/*
 * Gives tests a private view of the file system, in which a tmpfs can cover a directory without
 * touching the machine's mounts. Entering a namespace sets a thread-local flag, which
 * MountEmptyDirectory and RemountTmpfs check before they mount. RunOnTmpfs builds on
 * RunInMountNamespace, whose worker thread changes namespace in place of the caller.
 */
#include "testsupport/system/MountNamespace.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace testsupport {

namespace {

std::string MountFailure(std::string const& what)
{
    return what + ": " + std::strerror(errno);
}

bool MountNamespaceInode(ino_t& inode)
{
    struct stat st {};
    // The path names the thread, not the process: unshare moves the calling thread alone, and
    // /proc/self would show the main thread's namespace.
    if (::stat("/proc/thread-self/ns/mnt", &st) != 0)
        return false;
    inode = st.st_ino;
    return true;
}

// Set once the thread is in a namespace of its own: a mount made anywhere
// else would cover the machine's own directory.
thread_local bool enteredMountNamespace = false;

} // namespace

std::string EnterMountNamespace()
{
    ino_t outside = 0;
    if (!MountNamespaceInode(outside))
        return MountFailure("cannot read the mount namespace");
    if (::unshare(CLONE_NEWNS) != 0)
        return MountFailure("unshare(CLONE_NEWNS)");
    ino_t inside = 0;
    // Equal inodes mean the thread never left, and the mount call below would then change the
    // machine's own tree.
    if (!MountNamespaceInode(inside) || inside == outside)
        return "not in a new mount namespace";
    // Shared mounts would carry every mount made here back to the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return MountFailure("making the mounts private");
    enteredMountNamespace = true;
    return {};
}

std::string RunInMountNamespace(std::function<void()> const& body)
{
    std::string error;
    std::thread worker([&] {
        error = EnterMountNamespace();
        // The body runs on a std::thread, so an exception that leaves it ends the program.
        if (error.empty())
            body();
    });
    worker.join();
    return error;
}

std::string MountEmptyDirectory(std::string const& path)
{
    if (!enteredMountNamespace)
        return "not in a mount namespace of the test's own: " + path + " is the machine's";
    if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=1m") != 0)
        return MountFailure("mounting a tmpfs on " + path);
    return {};
}

std::string RunOnTmpfs(std::string const& directory, std::size_t bytes, std::function<void()> const& body)
{
    std::string error;
    std::string const entered = RunInMountNamespace([&] {
        std::string const options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            error = MountFailure("mounting a tmpfs on " + directory);
            return;
        }
        body();
        ::umount2(directory.c_str(), MNT_DETACH);
    });
    // When the namespace was refused the inner function never ran, so only one of the two texts
    // can be set.
    return entered.empty() ? error : entered;
}

int RemountTmpfs(std::string const& directory, bool readOnly)
{
    if (!enteredMountNamespace)
        return EPERM;
    unsigned long const flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    // The kernel answers EBUSY to a read-only remount while a file there is open for writing.
    return ::mount("tmpfs", directory.c_str(), "tmpfs", flags, nullptr) == 0 ? 0 : errno;
}

} // namespace testsupport
