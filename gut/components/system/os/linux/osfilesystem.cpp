// Files by handle, listings, copies and tree removal on Linux. Copies and
// removals run in the process, walking the tree by descriptor with
// O_NOFOLLOW, so a path is never handed to a shell and a link inside a tree
// is never followed out of it.

#include "system/os/osfilesystem.h"

#include "system/os/oserror.h"
#include "system/os/osfeedback.h"
#include "system/os/oslog.h"
#include "system/os/ospath.h"
#include "system/qorlib/crt_compat.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace {

// A wide path in the locale's multibyte form; null when it cannot be converted.
std::unique_ptr<char[]> Narrow(wchar_t const* path)
{
    return std::unique_ptr<char[]>(path ? _wcs_to_mbs_dup(path) : nullptr);
}

// Null for an id past the end of the table; the index is checked before the table is read.
wchar_t const* LanguageText(unsigned int id)
{
    return id < _string_table_size ? _string_table[id] : nullptr;
}

constexpr unsigned int text_delete_caption = 165;

// Closes a descriptor when the scope ends.
class Descriptor {
public:
    // A negative number means no descriptor, so the result of a failed open can be handed in
    // directly and tested with get().
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;

    int get() const { return m_fd; }
    // Hands the descriptor to the caller; the destructor then has nothing to close.
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // True when the descriptor was closed without error.
    bool close()
    {
        // Ownership is given up before closing, so the destructor cannot close the same number
        // again after another open has reused it. Writers check the result because some file
        // systems report a failed write only at close.
        int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// A listing of the directory open at fd, which the stream takes over.
DirStream OpenListing(Descriptor& fd)
{
    // fdopendir owns the descriptor only when it succeeds. After a failure the Descriptor keeps it
    // and closes it as usual.
    DIR* d = ::fdopendir(fd.get());
    if (d)
        fd.release();
    return DirStream(d);
}

bool IsDotOrDotDot(char const* name)
{
    // The tests stop at the terminating zero, so a one-character name is not read past its end. A
    // name such as "..a" is an ordinary entry.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

bool WriteAll(int fd, void const* data, size_t size)
{
    auto const* p = static_cast<unsigned char const*>(data);
    // One write may take less than it was given. If 40000 of 65536 bytes are taken, the next round
    // offers the remaining 25536 from the advanced pointer.
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as a failure too, or the loop could spin without
        // progress.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies from the current position of one descriptor to that of the other until a read returns 0,
// the end of the file. On failure the target keeps what was written so far, and the caller deals
// with it.
bool CopyContents(int from, int to)
{
    unsigned char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(to, buffer, static_cast<size_t>(n)))
            return false;
    }
}

// Only the permission bits travel with a copy: never set-uid, set-gid or sticky.
mode_t CopiedMode(struct stat const& st)
{
    // A source mode of 04755, for instance, gives 0755.
    return st.st_mode & 0777;
}

// Copies the regular file `name` of the directory srcDir to `name` of dstDir,
// replacing a file of that name but never writing through a link there.
bool CopyFileAt(int srcDir, char const* name, int dstDir, struct stat const& st)
{
    // The caller saw a regular file at this name; should a link have taken its place since, the
    // open fails and nothing outside the tree is read.
    Descriptor from(::openat(srcDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0)
        return false;
    // The mode passed with these flags takes effect only when the file is created, and the
    // process's umask narrows it. An existing file is emptied and keeps its own mode.
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dstDir, name, flags, CopiedMode(st));
    // ELOOP is what O_NOFOLLOW yields when the last part of the path is a link.
    if (fd < 0 && errno == ELOOP) {
        // A link of that name in the destination is replaced, not written through.
        if (::unlinkat(dstDir, name, 0) != 0)
            return false;
        fd = ::openat(dstDir, name, flags, CopiedMode(st));
    }
    Descriptor to(fd);
    if (to.get() < 0)
        return false;
    // The target is closed explicitly so that an error at close fails the copy; the destructor
    // would drop it.
    return CopyContents(from.get(), to.get()) && to.close();
}

// Copies the link as text and never opens what it points to, so a relative link is resolved from
// its new place. An existing entry of that name is replaced unless it is a directory.
bool CopyLinkAt(int srcDir, char const* name, int dstDir)
{
    char target[4096];
    // readlinkat writes no terminator, so one byte of the buffer is held back for it.
    ssize_t n = ::readlinkat(srcDir, name, target, sizeof target - 1);
    if (n < 0)
        return false;
    target[n] = 0;
    if (::symlinkat(target, dstDir, name) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat st;
    if (::fstatat(dstDir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlinkat(dstDir, name, 0) == 0 && ::symlinkat(target, dstDir, name) == 0;
}

// Device and inode identify a directory whatever path leads to it. If /a is copied into /a/b, the
// walk through /a meets b, recognises it by this pair and skips it; otherwise the copy would go on
// descending into its own output.
struct TreeCopy {
    dev_t topDevice; // the top of the copy, which must never be copied into itself
    ino_t topInode;
};

// Copies everything inside the directory src into the directory dst.
bool CopyTreeContents(int src, int dst, TreeCopy const& top)
{
    // The listing closes the descriptor it owns, but src is still needed for the calls by name, so
    // the listing gets a duplicate. A duplicate shares its read position with src, hence the
    // rewind before reading.
    Descriptor listFd(::dup(src));
    if (listFd.get() < 0)
        return false;
    DirStream listing = OpenListing(listFd);
    if (!listing)
        return false;
    ::rewinddir(listing.get());
    while (dirent* e = ::readdir(listing.get())) {
        if (IsDotOrDotDot(e->d_name))
            continue;
        // Links are examined themselves, so a link to a directory goes to CopyLinkAt and is not
        // walked.
        struct stat st;
        if (::fstatat(src, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISREG(st.st_mode)) {
            if (!CopyFileAt(src, e->d_name, dst, st))
                return false;
        } else if (S_ISLNK(st.st_mode)) {
            if (!CopyLinkAt(src, e->d_name, dst))
                return false;
        } else if (S_ISDIR(st.st_mode)) {
            if (st.st_dev == top.topDevice && st.st_ino == top.topInode)
                continue;
            // The owner's rights are added while the directory is being filled: one of mode 0555
            // is made with 0755, or its entries could not be created. Its real mode is set after
            // its contents are copied. A directory that already exists is merged into.
            if (::mkdirat(dst, e->d_name, CopiedMode(st) | S_IRWXU) != 0 && errno != EEXIST)
                return false;
            Descriptor from(::openat(src, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // When the destination has a link or a file of this name, mkdirat reports EEXIST but
            // this open fails, so the copy stops instead of writing elsewhere.
            Descriptor to(::openat(dst, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (from.get() < 0 || to.get() < 0 || !CopyTreeContents(from.get(), to.get(), top))
                return false;
            ::fchmod(to.get(), CopiedMode(st));
        }
        // Pipes, sockets and devices are not copied.
    }
    return true;
}

// Removes the entry `name` of the directory at dirFd with everything beneath
// it; a link is removed itself.
bool RemoveAt(int dirFd, char const* name)
{
    struct stat st;
    // An entry that is already gone counts as removed, here and at both unlink calls, so something
    // else deleting in the same tree does not fail the removal.
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
    {
        // Each level of recursion holds two descriptors: this one for removing entries by name and
        // a duplicate owned by the listing. The enclosing block closes both before the directory
        // itself is removed.
        Descriptor fd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0)
            return false;
        Descriptor listFd(::dup(fd.get()));
        if (listFd.get() < 0)
            return false;
        DirStream listing = OpenListing(listFd);
        if (!listing)
            return false;
        while (dirent* e = ::readdir(listing.get())) {
            if (IsDotOrDotDot(e->d_name))
                continue;
            // The first entry that cannot be removed ends the whole removal; what was deleted
            // before it stays deleted.
            if (!RemoveAt(fd.get(), e->d_name))
                return false;
        }
    }
    // This succeeds only on an empty directory, so an entry added after the listing was read makes
    // the removal fail.
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// Indexed by the mode given to file_open. Entries 1 and 3 create a missing file and empty an
// existing one; entry 2 needs a file that exists and keeps its contents.
int const open_flags[4] = {
    O_RDONLY,
    O_WRONLY | O_CREAT | O_TRUNC,
    O_RDWR,
    // "create" must give a handle that can write what it created.
    O_RDWR | O_CREAT | O_TRUNC,
};

} // namespace

// Indexed by origin: 0 from the start, 1 from the current position, 2 from the end. file_seek
// checks the range before it looks here.
int const Os::os_origin_lookup[3] = {SEEK_SET, SEEK_CUR, SEEK_END};

Os::Log::Context const& Os::FileSystemLogContext()
{
    // Made on the first call, so it can be used whatever the order in which static objects are set
    // up; every caller gets the same context.
    static Log::Context context("FileSystem", OsLogContext(), Log::AllButDebug);
    return context;
}

Os::file_handle Os::file_open(char const* path, unsigned int mode)
{
    if (!path)
        return file_invalid_handle;
    // A mode outside the table opens for reading only, so a wrong value neither creates nor
    // empties a file.
    int flags = (mode < 4 ? open_flags[mode] : O_RDONLY) | O_CLOEXEC;
    int fd;
    // An open interrupted by a signal is tried again. The 0770 counts only for a file that is
    // created, and the umask narrows it.
    do
        fd = ::open(path, flags, 0770);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? file_invalid_handle : fd;
}

Os::file_handle Os::file_open(wchar_t const* path, unsigned int mode)
{
    auto narrow = Narrow(path);
    return narrow ? file_open(narrow.get(), mode) : file_invalid_handle;
}

bool Os::file_close(file_handle handle)
{
    return handle >= 0 && ::close(handle) == 0;
}

// Makes one successful read, which may return fewer bytes than asked for; 0 means the end of the
// file. An error returns -1 as size_t, the largest value, so callers must test for it before using
// the result as a count.
size_t Os::file_read(void* buffer, size_t size, file_handle handle)
{
    ssize_t n;
    do
        n = ::read(handle, buffer, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Kept before logging, since the calls made for the log may change errno.
        int error = errno;
        OS_LOG(FileSystemLogContext(), Log::Error,
               "Failed to read from handle " << handle << " due to error: " << std::strerror(error));
        return static_cast<size_t>(-1);
    }
    return static_cast<size_t>(n);
}

// Makes one successful write and returns how much was taken. Unlike WriteAll it does not go on
// with the rest, so the caller has to compare the count with the size.
size_t Os::file_write(void const* buffer, size_t size, file_handle handle)
{
    ssize_t n;
    do
        n = ::write(handle, buffer, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        int error = errno;
        OS_LOG(FileSystemLogContext(), Log::Error,
               "Failed to write to handle " << handle << " due to error: " << std::strerror(error));
        return static_cast<size_t>(-1);
    }
    return static_cast<size_t>(n);
}

Os::file_offset Os::file_seek(file_handle handle, file_offset offset, int origin)
{
    if (origin < 0 || origin > 2)
        return -1;
    off_t position = ::lseek(handle, static_cast<off_t>(offset), os_origin_lookup[origin]);
    return position < 0 ? -1 : static_cast<file_offset>(position);
}

// Finds the size by moving the handle's position to the end and then back to where it was. Nobody
// else may read, write or seek through the handle meanwhile. A handle that cannot seek, such as a
// pipe, gives -1.
Os::file_offset Os::file_size(file_handle handle)
{
    off_t position = ::lseek(handle, 0, SEEK_CUR);
    off_t end = position < 0 ? -1 : ::lseek(handle, 0, SEEK_END);
    if (end < 0) {
        ThrowError(errno, true, false); // logs only
        return -1;
    }
    ::lseek(handle, position, SEEK_SET);
    return static_cast<file_offset>(end);
}

bool Os::file_flush(file_handle handle)
{
    return ::fsync(handle) == 0;
}

namespace {
// A step of write-out and of giving blocks back: a small sync beside it
// waits for one such step at most.
constexpr Os::file_offset file_step = Os::file_offset{256} << 10;
} // namespace

// Pushes the whole steps of a growing file's range out to the disk and waits for each, so that
// little unwritten data piles up. Files that end below large_file_size are left alone.
bool Os::file_write_behind(file_handle handle, file_offset from, file_offset to)
{
    if (to < large_file_size)
        return true;
    // With from at 600 KiB and to at 1100 KiB, both past the threshold, k starts at 2 and the
    // steps from 512 to 1024 KiB are written. The last 76 KiB wait for the next call, whose from
    // of 1100 KiB starts at step 4, 1024 KiB. A from below the threshold starts at 0, because
    // calls that ended below it wrote nothing out.
    for (file_offset k = from < large_file_size ? 0 : from / file_step; (k + 1) * file_step <= to; ++k)
        // Not synced: a sync of a file that grows commits the file system's
        // journal at each step, which every small sync beside it then waits
        // for.
        if (::sync_file_range(handle, k * file_step, file_step,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
            return false;
    return true;
}

// Keeps a large regular file open, so that deleting its name does not free its blocks at once and
// Release can give them back in steps.
Os::HeldFile::HeldFile(char const* path)
{
    struct stat st;
    // Should the path have changed since lstat, O_NOFOLLOW refuses a link and O_NONBLOCK keeps the
    // open from waiting for a reader on a pipe.
    if (path && ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= large_file_size)
        m_fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

Os::HeldFile::HeldFile(wchar_t const* path)
{
    if (auto const narrow = path ? Narrow(path) : nullptr)
        *this = HeldFile(narrow.get());
}

Os::HeldFile::~HeldFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source is left with -1, so one object alone closes the descriptor.
Os::HeldFile::HeldFile(HeldFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

Os::HeldFile& Os::HeldFile::operator=(HeldFile&& other) noexcept
{
    // Without this test, assigning an object to itself would close its descriptor and then keep
    // the closed number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

// Call it after the file's name has been deleted. With no name left, the file is shortened step by
// step and synced each time, so the file system never has to free all blocks in one go. A file
// that still has a name is just closed.
void Os::HeldFile::Release()
{
    if (m_fd < 0)
        return;
    struct stat st;
    // A name made meanwhile (a link) still reads the bytes.
    if (::fstat(m_fd, &st) == 0 && st.st_nlink == 0) {
        // A failed step leaves the rest to the file's close.
        for (off_t size = st.st_size; size > 0;) {
            // A file of 600 KiB shrinks to 344, then 88, then 0 KiB; the last step takes whatever
            // is left.
            size = size > file_step ? size - file_step : 0;
            if (::ftruncate(m_fd, size) != 0 || ::fdatasync(m_fd) != 0)
                break;
        }
    }
    ::close(std::exchange(m_fd, -1));
}

bool Os::file_lock(file_handle, unsigned int, unsigned int, unsigned int)
{
    return false;
}

bool Os::file_touch(wchar_t const* path)
{
    auto narrow = Narrow(path);
    // A null time pointer sets both the access and the modification time to now. A missing file is
    // not created.
    return narrow && ::utimensat(AT_FDCWD, narrow.get(), nullptr, 0) == 0;
}

// Follows links, so a link whose target is missing does not exist for this call. Devices, pipes
// and sockets give false as well.
bool Os::file_exists(char const* path, bool directories_too)
{
    struct stat st;
    if (!path || ::stat(path, &st) != 0)
        return false;
    return S_ISREG(st.st_mode) || (directories_too && S_ISDIR(st.st_mode));
}

bool Os::file_exists(wchar_t const* path, bool directories_too)
{
    auto narrow = Narrow(path);
    return narrow && file_exists(narrow.get(), directories_too);
}

bool Os::is_directory(char const* path)
{
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Os::is_directory(wchar_t const* path)
{
    auto narrow = Narrow(path);
    return narrow && is_directory(narrow.get());
}

// Deletes a link itself, not its target, and fails on a directory.
bool Os::file_delete(char const* path)
{
    return path && ::unlink(path) == 0;
}

bool Os::file_delete(wchar_t const* path)
{
    auto narrow = Narrow(path);
    return narrow && file_delete(narrow.get());
}

// A source that is a link is followed, unlike links inside a tree copy. The destination's name is
// replaced by the rename, so if it was a link, the link goes and its old target stays untouched.
bool Os::copy_file(wchar_t const* destination, wchar_t const* source)
{
    auto to = Narrow(destination);
    auto from = Narrow(source);
    // An empty destination is refused here, because the temporary name built from it would land in
    // the current directory.
    if (!to || !from || !to[0])
        return false;
    Descriptor in(::open(from.get(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Written beside the destination and renamed over it, so a failed copy
    // leaves the old destination whole.
    std::string temporary = std::string(to.get()) + ".XXXXXX";
    // mkostemp writes the chosen name into the string, which the rename and the unlink then use.
    // It creates the file for the owner alone, so the source's permissions are set once the
    // contents are there.
    Descriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (out.get() < 0)
        return false;
    bool ok = CopyContents(in.get(), out.get()) && ::fchmod(out.get(), CopiedMode(st)) == 0;
    // The close comes first in the expression so that it runs even when the copy has failed.
    ok = out.close() && ok;
    if (ok && ::rename(temporary.c_str(), to.get()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

// When the destination does not exist, it becomes the copy. When it is a directory, the copy goes
// into a directory inside it that takes its name from the source, and merges with one already
// there. A failure part way leaves what was copied so far.
bool Os::fast_directory_copy(wchar_t const* destination, wchar_t const* source)
{
    auto to = Narrow(destination);
    auto from = Narrow(source);
    if (!to || !from || !to[0] || !from[0])
        return false;
    struct stat sourceStat;
    if (::stat(from.get(), &sourceStat) != 0 || !S_ISDIR(sourceStat.st_mode))
        return false;
    std::string target = to.get();
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return false;
        auto wideTarget = make_path(destination, get_filename(source, true).c_str());
        auto narrowTarget = Narrow(wideTarget.c_str());
        if (!narrowTarget)
            return false;
        target = narrowTarget.get();
    }
    if (::mkdir(target.c_str(), CopiedMode(sourceStat) | S_IRWXU) != 0 && errno != EEXIST)
        return false;
    Descriptor src(::open(from.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Descriptor dst(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (src.get() < 0 || dst.get() < 0 || ::fstat(dst.get(), &st) != 0)
        return false;
    // Copying a directory onto itself would empty each file on opening it as the target, before
    // its contents were read.
    if (st.st_dev == sourceStat.st_dev && st.st_ino == sourceStat.st_ino)
        return false;
    // The walk has to skip the destination's top, which may lie inside the source.
    TreeCopy top{st.st_dev, st.st_ino};
    if (!CopyTreeContents(src.get(), dst.get(), top))
        return false;
    ::fchmod(dst.get(), CopiedMode(sourceStat));
    return true;
}

// Returns the path of an empty file that it has created, not just a free name; the caller owns the
// file and has to remove or rename it.
qor::string<wchar_t> Os::make_unique_pathname(wchar_t const* directory)
{
    constexpr unsigned int attempts = 1000000;
    for (unsigned int n = 1; n <= attempts; ++n) {
        qor::gtext name(L"zub_temp_");
        name << n;
        qor::string<wchar_t> path = make_path(directory, name.c_str());
        auto narrow = Narrow(path.c_str());
        if (!narrow)
            return {};
        // O_EXCL makes the test and the creation one step: of two processes trying the same
        // number, one gets the file and the other moves on to the next.
        int fd = ::open(narrow.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Any other error, such as a missing directory, would come back for every number, so the
        // search ends.
        if (errno != EEXIST && errno != EINTR)
            return {};
    }
    return {};
}

// Creates a file beside path that can be renamed over it without changing owner, group or mode. A
// link, or a file with several names, is refused: the rename would replace the link, or cut this
// name off from the others. An empty result means the file cannot be replaced this way.
qor::string<wchar_t> Os::make_replacement_pathname(wchar_t const* path)
{
    auto narrow = Narrow(path);
    struct stat target;
    if (!narrow || ::lstat(narrow.get(), &target) != 0 || !S_ISREG(target.st_mode) || target.st_nlink != 1)
        return {};
    wchar_t const* const slash = std::wcsrchr(path, L'/');
    // The directory is the part before the last slash: "a/b" gives "a". For "/b" that part is
    // empty, so at least one character is kept, giving "/". The file must be in the same directory
    // for the rename to stay within one file system.
    qor::string<wchar_t> const directory =
        !slash ? qor::string<wchar_t>(L".") : qor::string<wchar_t>(path, std::max<size_t>(slash - path, 1));
    qor::string<wchar_t> temporary = make_unique_pathname(directory.c_str());
    auto made = Narrow(temporary.c_str());
    if (temporary.empty() || !made)
        return {};
    struct stat own;
    // All twelve mode bits are taken over here, unlike in CopiedMode, since the file stands in for
    // the original under the same owner. When anything differs or fails, the file just made is
    // removed.
    if (::stat(made.get(), &own) != 0 || own.st_uid != target.st_uid || own.st_gid != target.st_gid ||
        ::chmod(made.get(), target.st_mode & 07777) != 0) {
        ::unlink(made.get());
        return {};
    }
    return temporary;
}

// Replaces an existing destination file in one step, and fails when the two paths are on different
// file systems.
bool Os::file_rename(wchar_t const* source, wchar_t const* destination)
{
    auto from = Narrow(source);
    auto to = Narrow(destination);
    return from && to && ::rename(from.get(), to.get()) == 0;
}

// Opens a listing and fills entry with its first item. The listing includes "." and "..", which
// callers have to skip themselves. A handle other than -1 must be given to directory_close.
long Os::directory_first(wchar_t const* path, directory_entry& entry)
{
    auto narrow = Narrow(path);
    if (!narrow)
        return -1;
    DIR* d = ::opendir(narrow.get());
    if (!d)
        return -1;
    entry.path = path;
    entry.path += L'/';
    // The handle is the stream's address; a long is as wide as a pointer on Linux.
    long handle = reinterpret_cast<long>(d);
    if (!directory_next(handle, entry)) {
        ::closedir(d);
        return -1;
    }
    return handle;
}

bool Os::directory_next(long handle, directory_entry& entry)
{
    if (handle == 0 || handle == -1)
        return false;
    dirent* e = ::readdir(reinterpret_cast<DIR*>(handle));
    if (!e)
        return false;
    std::unique_ptr<wchar_t[]> name(_mbs_to_wcs_dup(e->d_name));
    if (!name)
        return false;
    entry.name = name.get();
    // The type comes from the listing itself, without a stat of each entry. Some file systems do
    // not supply it, which gives entry_unknown, and a link is reported as a link whatever it
    // points to.
    switch (e->d_type) {
    case DT_REG:
        entry.type = entry_file;
        break;
    case DT_DIR:
        entry.type = entry_directory;
        break;
    case DT_LNK:
        entry.type = entry_link;
        break;
    case DT_FIFO:
        entry.type = entry_pipe;
        break;
    case DT_SOCK:
        entry.type = entry_socket;
        break;
    case DT_BLK:
        entry.type = entry_block_device;
        break;
    case DT_CHR:
        entry.type = entry_char_device;
        break;
    default:
        entry.type = entry_unknown;
        break;
    }
    return true;
}

bool Os::directory_close(long h)
{
    Trap(h==0 || h==-1);
    return ::closedir(reinterpret_cast<DIR*>(h)) == 0;
}

// Makes the last part of the path only; missing parents make it fail. With exclusive set, success
// means that this call created the directory.
bool Os::directory_make_top(wchar_t const* path, bool exclusive)
{
    auto narrow = Narrow(path);
    if (!narrow)
        return false;
    if (::mkdir(narrow.get(), 0770) == 0)
        return true;
    // An existing directory will do; a file of that name will not.
    return errno == EEXIST && !exclusive && is_directory(narrow.get());
}

// Removes the directory with all its contents; a directory that does not exist counts as removed.
// Without recursive, nothing is touched and the call is reported as an error.
bool Os::directory_delete(wchar_t const* path, bool recursive, exception_action action)
{
    wchar_t const* caption = LanguageText(text_delete_caption);
    if (!recursive) {
        report_error(action, L"Non recursive directory delete not supported", caption);
        return false;
    }
    qor::gtext heading(L"Deleting %1...");
    heading % path;
    unsigned int handle = Progress(0, 100, L"", 0, heading.c_str(), true);
    auto narrow = Narrow(path);
    // AT_FDCWD makes a relative path start at the current directory; an absolute path ignores it.
    if (!narrow || !RemoveAt(AT_FDCWD, narrow.get())) {
        qor::gtext message(L"Failed to delete directory '%1'");
        message % path;
        report_error(action, message.c_str(), caption);
        return false;
    }
    if (handle)
        Progress(100, 100, L"Done", handle, nullptr, true);
    return true;
}
