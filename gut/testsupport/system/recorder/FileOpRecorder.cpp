// A library that a test preloads into a program to record the file
// operations it makes under one directory (testsupport/system/FileOpLog.h),
// for the power-loss trials. GUT_FILE_RECORD_ROOT names the directory and
// GUT_FILE_RECORD_LOG the log; without both it only passes each call on.
// Both are taken out of the environment at load, so that the programs it
// starts record nothing. Built without sanitizers: in a sanitized program it
// comes after the sanitizer's runtime in the preload list, whose
// interceptors then call it as they would the C library.
//
// Each recorded call runs under one lock with the writing of its record, so
// that the log's order is the order in which the calls took effect.

// The plain names of the calls are the ones defined here.
#undef _FILE_OFFSET_BITS

#include "testsupport/system/FileOpLog.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

using testsupport::FileOp;

namespace {

// Descriptors above this are not followed: an open under the directory that
// returns one is logged as unsupported.
constexpr int followed_descriptors = 1 << 16;

struct Recorder {
    std::atomic<bool> active{false};
    std::string root;
    std::string realRoot;
    int log = -1;
    // The standard output the program was started with, by its identity:
    // a program may move it to another descriptor.
    dev_t outputDevice = 0;
    ino_t outputInode = 0;
    bool outputKnown = false;
    // The recorded directory's file system, which a syncfs of any
    // descriptor on it flushes.
    dev_t rootDevice = 0;
    bool rootKnown = false;
    std::array<std::atomic<bool>, followed_descriptors> followed{};
};

Recorder& Instance()
{
    static Recorder* const recorder = new Recorder;
    return *recorder;
}

pthread_mutex_t record_lock = PTHREAD_MUTEX_INITIALIZER;

class Hold {
public:
    Hold() { pthread_mutex_lock(&record_lock); }
    ~Hold() { pthread_mutex_unlock(&record_lock); }
    Hold(Hold const&) = delete;
    Hold& operator=(Hold const&) = delete;
};

// The next definition of a function after this library's, resolved once.
template <typename F>
F Next(char const* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
#define NEXT(name) static auto const next_##name = Next<decltype(&::name)>(#name)

bool Followed(int fd)
{
    return fd >= 0 && fd < followed_descriptors && Instance().followed[static_cast<std::size_t>(fd)].load();
}

void Follow(int fd, bool on)
{
    if (fd >= 0 && fd < followed_descriptors)
        Instance().followed[static_cast<std::size_t>(fd)].store(on);
}

void Log(FileOp const& op)
{
    NEXT(write);
    std::string record;
    testsupport::AppendFileOp(record, op);
    std::size_t done = 0;
    while (done < record.size()) {
        ssize_t const n = next_write(Instance().log, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
}

// "a/./b//../c" as "a/c"; an absolute path stays absolute.
std::string Normal(std::string const& path)
{
    std::string result;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string const part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            std::size_t const cut = result.rfind('/');
            result.erase(cut == std::string::npos ? 0 : cut);
            continue;
        }
        result += "/" + part;
    }
    return result.empty() ? "/" : result;
}

std::string DescriptorPath(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t const n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

std::string Absolute(int dirfd, char const* path)
{
    if (!path)
        return {};
    if (path[0] == '/')
        return Normal(path);
    std::string base;
    if (dirfd == AT_FDCWD) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd))
            base = cwd;
    } else {
        base = DescriptorPath(dirfd);
    }
    return base.empty() ? std::string() : Normal(base + "/" + path);
}

// The path below the recorded directory, "" for the directory itself;
// false for a path outside it.
bool Below(std::string const& absolute, std::string& relative)
{
    Recorder const& recorder = Instance();
    for (std::string const* root : {&recorder.root, &recorder.realRoot}) {
        if (root->empty() || absolute.compare(0, root->size(), *root) != 0)
            continue;
        if (absolute.size() == root->size()) {
            relative.clear();
            return true;
        }
        if (absolute[root->size()] == '/') {
            relative = absolute.substr(root->size() + 1);
            return true;
        }
    }
    return false;
}

bool Recording()
{
    return Instance().active.load();
}

bool Exists(std::string const& absolute)
{
    struct stat st;
    return ::fstatat(AT_FDCWD, absolute.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void LogUnsupported(std::string what, std::string const& path)
{
    FileOp op;
    op.kind = FileOp::Unsupported;
    op.path = path;
    op.bytes = std::move(what);
    Log(op);
}

void RecordOnDescriptor(FileOp::Kind kind, int fd, std::int64_t length)
{
    FileOp op;
    op.kind = kind;
    op.fd = fd;
    op.offset = length;
    Log(op);
}

// An open of a path below the directory: a call that returns the
// descriptor, logged once it did.
template <typename Call>
int RecordOpen(int dirfd, char const* path, int flags, Call call)
{
    std::string relative;
    if (!Recording() || !Below(Absolute(dirfd, path), relative))
        return call();
    Hold const hold;
    bool const existed = Exists(Absolute(dirfd, path));
    int const fd = call();
    if (fd < 0)
        return fd;
    // mkostemp fills the name in as it opens the file.
    Below(Absolute(dirfd, path), relative);
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        LogUnsupported("a file without a name", relative);
        return fd;
    }
    if (fd >= followed_descriptors) {
        LogUnsupported("a descriptor too high to follow", relative);
        return fd;
    }
    // The C library closes some inside itself (closedir): one given out
    // again was closed.
    if (Followed(fd))
        RecordOnDescriptor(FileOp::Close, fd, 0);
    FileOp op;
    op.kind = FileOp::Open;
    op.fd = fd;
    op.path = relative;
    op.created = !existed;
    op.truncated = existed && (flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY;
    Log(op);
    Follow(fd, true);
    return fd;
}

// A change of names below the directory, logged once it succeeded.
template <typename Call>
int RecordName(FileOp::Kind kind, std::string const& from, std::string const& to, Call call)
{
    std::string relative;
    std::string target;
    bool const below = Recording() && Below(from, relative);
    bool const targetBelow = kind == FileOp::Rename && Recording() && Below(to, target);
    if (!below && !targetBelow)
        return call();
    Hold const hold;
    int const result = call();
    if (result != 0)
        return result;
    if (below != (kind != FileOp::Rename || targetBelow)) {
        LogUnsupported("a rename into or out of the directory", below ? relative : target);
        return result;
    }
    FileOp op;
    op.kind = kind;
    op.path = relative;
    op.target = target;
    Log(op);
    return result;
}

// A write through a descriptor, logged with the bytes it took and where
// they went; a write to the first standard output is logged as output.
template <typename Call, typename Taken>
ssize_t RecordWrite(int fd, std::int64_t offset, Call call, Taken taken)
{
    if (!Recording())
        return call();
    if (!Followed(fd)) {
        struct stat st;
        Recorder const& recorder = Instance();
        if (::fstat(fd, &st) != 0)
            return call();
        if (recorder.outputKnown && st.st_dev == recorder.outputDevice && st.st_ino == recorder.outputInode) {
            Hold const hold;
            ssize_t const n = call();
            if (n > 0) {
                FileOp op;
                op.kind = FileOp::Output;
                op.bytes = taken(n);
                Log(op);
            }
            return n;
        }
        std::string relative;
        if (S_ISREG(st.st_mode) && Below(DescriptorPath(fd), relative)) {
            Hold const hold;
            LogUnsupported("a write through a descriptor opened otherwise", relative);
        }
        return call();
    }
    Hold const hold;
    // Another thread's close may have given the number to a descriptor this
    // recorder does not follow since it was looked at.
    if (!Followed(fd))
        return call();
    ssize_t const n = call();
    if (n <= 0)
        return n;
    FileOp op;
    op.kind = FileOp::Write;
    op.fd = fd;
    op.offset = offset >= 0 ? offset : ::lseek(fd, 0, SEEK_CUR) - n;
    op.bytes = taken(n);
    Log(op);
    return n;
}

template <typename Call>
int RecordDescriptorCall(FileOp::Kind kind, int fd, std::int64_t length, Call call)
{
    if (!Recording() || !Followed(fd))
        return call();
    Hold const hold;
    if (!Followed(fd))
        return call();
    int const result = call();
    if (result == 0)
        RecordOnDescriptor(kind, fd, length);
    return result;
}

// A call that the log cannot follow, logged when it names a path below the
// directory.
void CheckUnsupported(char const* what, std::string const& absolute)
{
    std::string relative;
    if (Recording() && Below(absolute, relative)) {
        Hold const hold;
        LogUnsupported(what, relative);
    }
}

void CheckUnsupportedDescriptor(char const* what, int fd)
{
    if (Recording() && Followed(fd)) {
        Hold const hold;
        LogUnsupported(what, "");
    }
}

// A flush of a whole file system, logged when it is the recorded
// directory's, whichever descriptor names it.
template <typename Call>
int RecordFileSystemSync(int fd, Call call)
{
    if (!Recording())
        return call();
    Recorder const& recorder = Instance();
    struct stat st;
    if (!Followed(fd) && fd >= 0 && (::fstat(fd, &st) != 0 || !recorder.rootKnown || st.st_dev != recorder.rootDevice))
        return call();
    Hold const hold;
    bool const followed = Followed(fd);
    int const result = call();
    if (result == 0)
        RecordOnDescriptor(FileOp::SyncFileSystem, followed ? fd : -1, 0);
    return result;
}

int ModeArgument(int flags, std::va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, int) : 0;
}

void ForkPrepare()
{
    pthread_mutex_lock(&record_lock);
}

void ForkParent()
{
    pthread_mutex_unlock(&record_lock);
}

// A forked copy would write into the same log.
void ForkChild()
{
    Instance().active.store(false);
    pthread_mutex_unlock(&record_lock);
}

__attribute__((constructor)) void Start()
{
    char const* const root = std::getenv("GUT_FILE_RECORD_ROOT");
    char const* const log = std::getenv("GUT_FILE_RECORD_LOG");
    if (!root || !log || root[0] != '/')
        return;
    Recorder& recorder = Instance();
    recorder.root = Normal(root);
    char real[PATH_MAX];
    if (::realpath(root, real))
        recorder.realRoot = Normal(real);
    NEXT(open);
    recorder.log = next_open(log, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    struct stat st;
    if (::stat(root, &st) == 0) {
        recorder.rootDevice = st.st_dev;
        recorder.rootKnown = true;
    }
    if (::fstat(1, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        recorder.outputDevice = st.st_dev;
        recorder.outputInode = st.st_ino;
        recorder.outputKnown = true;
    }
    ::unsetenv("GUT_FILE_RECORD_ROOT");
    ::unsetenv("GUT_FILE_RECORD_LOG");
    ::pthread_atfork(&ForkPrepare, &ForkParent, &ForkChild);
    recorder.active.store(recorder.log >= 0);
}

std::string Gathered(struct iovec const* iov, int count, ssize_t n)
{
    std::string bytes;
    for (int i = 0; i < count && bytes.size() < static_cast<std::size_t>(n); ++i)
        bytes.append(static_cast<char const*>(iov[i].iov_base),
                     std::min(iov[i].iov_len, static_cast<std::size_t>(n) - bytes.size()));
    return bytes;
}

} // namespace

extern "C" {

int open(char const* path, int flags, ...)
{
    NEXT(open);
    std::va_list arguments;
    va_start(arguments, flags);
    int const mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return RecordOpen(AT_FDCWD, path, flags, [&] { return next_open(path, flags, mode); });
}

int openat(int dirfd, char const* path, int flags, ...)
{
    NEXT(openat);
    std::va_list arguments;
    va_start(arguments, flags);
    int const mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return RecordOpen(dirfd, path, flags, [&] { return next_openat(dirfd, path, flags, mode); });
}

int creat(char const* path, mode_t mode)
{
    NEXT(creat);
    return RecordOpen(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, [&] { return next_creat(path, mode); });
}

// The C library opens these inside itself, past this recorder.
int mkostemp(char* pattern, int flags)
{
    NEXT(mkostemp);
    return RecordOpen(AT_FDCWD, pattern, O_RDWR | O_CREAT | O_EXCL, [&] { return next_mkostemp(pattern, flags); });
}

int mkstemp(char* pattern)
{
    return mkostemp(pattern, 0);
}

ssize_t write(int fd, void const* buffer, size_t size)
{
    NEXT(write);
    return RecordWrite(
        fd, -1, [&] { return next_write(fd, buffer, size); },
        [&](ssize_t n) { return std::string(static_cast<char const*>(buffer), static_cast<std::size_t>(n)); });
}

ssize_t pwrite(int fd, void const* buffer, size_t size, off_t offset)
{
    NEXT(pwrite);
    return RecordWrite(
        fd, offset, [&] { return next_pwrite(fd, buffer, size, offset); },
        [&](ssize_t n) { return std::string(static_cast<char const*>(buffer), static_cast<std::size_t>(n)); });
}

ssize_t writev(int fd, struct iovec const* iov, int count)
{
    NEXT(writev);
    return RecordWrite(
        fd, -1, [&] { return next_writev(fd, iov, count); }, [&](ssize_t n) { return Gathered(iov, count, n); });
}

int fsync(int fd)
{
    NEXT(fsync);
    return RecordDescriptorCall(FileOp::Sync, fd, 0, [&] { return next_fsync(fd); });
}

int fdatasync(int fd)
{
    NEXT(fdatasync);
    return RecordDescriptorCall(FileOp::Sync, fd, 0, [&] { return next_fdatasync(fd); });
}

int syncfs(int fd)
{
    NEXT(syncfs);
    return RecordFileSystemSync(fd, [&] { return next_syncfs(fd); });
}

// Flushes every file system, the recorded one with them.
void sync()
{
    NEXT(sync);
    RecordFileSystemSync(-1, [&] {
        next_sync();
        return 0;
    });
}

int ftruncate(int fd, off_t length)
{
    NEXT(ftruncate);
    return RecordDescriptorCall(FileOp::Truncate, fd, length, [&] { return next_ftruncate(fd, length); });
}

int close(int fd)
{
    NEXT(close);
    if (!Recording() || !Followed(fd))
        return next_close(fd);
    Hold const hold;
    // Between the look above and the lock, another thread's close of this
    // number may have ended and a descriptor not followed taken it: its
    // close is not the followed file's.
    if (!Followed(fd))
        return next_close(fd);
    // The descriptor is gone whatever close answers.
    int const result = next_close(fd);
    Follow(fd, false);
    RecordOnDescriptor(FileOp::Close, fd, 0);
    return result;
}

int rename(char const* from, char const* to)
{
    NEXT(rename);
    return RecordName(FileOp::Rename, Absolute(AT_FDCWD, from), Absolute(AT_FDCWD, to),
                      [&] { return next_rename(from, to); });
}

int renameat(int fromDir, char const* from, int toDir, char const* to)
{
    NEXT(renameat);
    return RecordName(FileOp::Rename, Absolute(fromDir, from), Absolute(toDir, to),
                      [&] { return next_renameat(fromDir, from, toDir, to); });
}

int renameat2(int fromDir, char const* from, int toDir, char const* to, unsigned int flags)
{
    NEXT(renameat2);
    if (flags & RENAME_EXCHANGE)
        CheckUnsupported("an exchange of two names", Absolute(fromDir, from));
    return RecordName(FileOp::Rename, Absolute(fromDir, from), Absolute(toDir, to),
                      [&] { return next_renameat2(fromDir, from, toDir, to, flags); });
}

int unlink(char const* path)
{
    NEXT(unlink);
    return RecordName(FileOp::Unlink, Absolute(AT_FDCWD, path), {}, [&] { return next_unlink(path); });
}

int unlinkat(int dirfd, char const* path, int flags)
{
    NEXT(unlinkat);
    return RecordName((flags & AT_REMOVEDIR) ? FileOp::RemoveDirectory : FileOp::Unlink, Absolute(dirfd, path), {},
                      [&] { return next_unlinkat(dirfd, path, flags); });
}

int rmdir(char const* path)
{
    NEXT(rmdir);
    return RecordName(FileOp::RemoveDirectory, Absolute(AT_FDCWD, path), {}, [&] { return next_rmdir(path); });
}

int mkdir(char const* path, mode_t mode)
{
    NEXT(mkdir);
    return RecordName(FileOp::MakeDirectory, Absolute(AT_FDCWD, path), {}, [&] { return next_mkdir(path, mode); });
}

int mkdirat(int dirfd, char const* path, mode_t mode)
{
    NEXT(mkdirat);
    return RecordName(FileOp::MakeDirectory, Absolute(dirfd, path), {},
                      [&] { return next_mkdirat(dirfd, path, mode); });
}

// The C library writes these streams inside itself, past this recorder.
FILE* fopen(char const* path, char const* mode)
{
    NEXT(fopen);
    if (mode && std::strpbrk(mode, "wa+"))
        CheckUnsupported("a file stream written", Absolute(AT_FDCWD, path));
    return next_fopen(path, mode);
}

int truncate(char const* path, off_t length)
{
    NEXT(truncate);
    CheckUnsupported("a truncation by name", Absolute(AT_FDCWD, path));
    return next_truncate(path, length);
}

int link(char const* from, char const* to)
{
    NEXT(link);
    CheckUnsupported("a hard link", Absolute(AT_FDCWD, to));
    return next_link(from, to);
}

int linkat(int fromDir, char const* from, int toDir, char const* to, int flags)
{
    NEXT(linkat);
    CheckUnsupported("a hard link", Absolute(toDir, to));
    return next_linkat(fromDir, from, toDir, to, flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count)
{
    NEXT(sendfile);
    CheckUnsupportedDescriptor("a copy inside the kernel", out);
    return next_sendfile(out, in, offset, count);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t count, unsigned int flags)
{
    NEXT(copy_file_range);
    CheckUnsupportedDescriptor("a copy inside the kernel", out);
    return next_copy_file_range(in, inOffset, out, outOffset, count, flags);
}

// On x86_64 the large-file names are the same calls.
int open64(char const* path, int flags, ...) __attribute__((alias("open")));
int openat64(int dirfd, char const* path, int flags, ...) __attribute__((alias("openat")));
int creat64(char const* path, mode_t mode) __attribute__((alias("creat")));
int mkostemp64(char* pattern, int flags) __attribute__((alias("mkostemp")));
int mkstemp64(char* pattern) __attribute__((alias("mkstemp")));
ssize_t pwrite64(int fd, void const* buffer, size_t size, off64_t offset) __attribute__((alias("pwrite")));
int ftruncate64(int fd, off64_t length) __attribute__((alias("ftruncate")));
int truncate64(char const* path, off64_t length) __attribute__((alias("truncate")));
FILE* fopen64(char const* path, char const* mode) __attribute__((alias("fopen")));

} // extern "C"
