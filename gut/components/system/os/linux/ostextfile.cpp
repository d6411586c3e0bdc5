#include "system/os/ostextfile.h"

#include "system/os/osrootprefix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace Os {

namespace {

constexpr mode_t new_file_mode = 0644;

int CloseKeepingError(int fd, int error)
{
    int const closed = ::close(fd) == 0 ? 0 : errno;
    return error ? error : closed;
}

// Follows the link at path to the file it leads to, as the machine under the
// root prefix sees it: an absolute target names a path inside the prefix, so
// that a tree set up under a prefix never has a file outside it replaced.
// Answers 0, or the error of a link that leads nowhere.
int FollowLinks(std::string& path)
{
    constexpr int max_links = 40; // the kernel's own limit
    for (int hops = 0; hops < max_links; ++hops) {
        struct stat link;
        if (::lstat(path.c_str(), &link) != 0)
            return errno;
        if (!S_ISLNK(link.st_mode))
            return 0;
        char target[PATH_MAX];
        ssize_t const length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0)
            return errno;
        target[length] = '\0';
        if (target[0] == '/') {
            path = Os::SystemPath(target).c_str();
        } else {
            std::string::size_type const slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
    }
    return ELOOP;
}

bool WriteAll(int fd, std::string_view contents, int& error)
{
    while (!contents.empty()) {
        ssize_t const written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The directory part of a path, "." for a bare name.
std::string DirectoryOf(std::string const& path)
{
    std::string::size_type const slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool file_read_all(char const* path, std::string& contents, int* error)
{
    contents.clear();
    int const fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return false;
    }
    char block[4096];
    for (;;) {
        ssize_t const count = ::read(fd, block, sizeof block);
        if (count > 0) {
            contents.append(block, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        int const failure = CloseKeepingError(fd, count < 0 ? errno : 0);
        if (error)
            *error = failure;
        if (failure)
            contents.clear();
        return failure == 0;
    }
}

FileReplacement::FileReplacement(char const* path) : m_path(path ? path : "") {}

FileReplacement::~FileReplacement()
{
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

bool FileReplacement::Fail(int error)
{
    m_error = error ? error : EIO;
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    m_written = false;
    return false;
}

bool FileReplacement::Write(std::string_view contents)
{
    if (!m_temporary.empty())
        Fail(0);
    m_error = 0;
    if (m_path.empty())
        return Fail(ENOENT);

    m_target = m_path;
    struct stat old;
    bool existing = ::lstat(m_path.c_str(), &old) == 0;
    if (existing && S_ISLNK(old.st_mode)) {
        int const error = FollowLinks(m_target);
        if (error)
            return Fail(error);
        existing = ::stat(m_target.c_str(), &old) == 0;
    }
    if (existing && !S_ISREG(old.st_mode))
        return Fail(EINVAL);

    // Hidden beside the file, so that nothing that reads the directory by a
    // pattern ("interfaces.d/*") takes it for a file of its own.
    std::string::size_type const slash = m_target.rfind('/');
    std::string const directory = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    std::string const base = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    m_temporary = directory + "." + base + ".XXXXXX";
    int const fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        int const error = errno;
        m_temporary.clear();
        return Fail(error);
    }

    int error = 0;
    bool ok = ::fchmod(fd, existing ? (old.st_mode & 07777) : new_file_mode) == 0;
    if (!ok)
        error = errno;
    if (ok && existing && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        ok = ::fchown(fd, old.st_uid, old.st_gid) == 0;
        if (!ok)
            error = errno;
    }
    ok = ok && WriteAll(fd, contents, error);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    error = CloseKeepingError(fd, ok ? 0 : error);
    if (error)
        return Fail(error);
    m_written = true;
    return true;
}

bool FileReplacement::Commit()
{
    if (!m_written)
        return Fail(m_error ? m_error : EINVAL);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return Fail(errno);
    m_temporary.clear();
    m_written = false;
    // The rename itself survives a crash only once the directory is on the device.
    int const directory = ::open(DirectoryOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return Fail(errno);
    int const error = CloseKeepingError(directory, ::fsync(directory) == 0 ? 0 : errno);
    return error ? Fail(error) : true;
}

bool file_replace(char const* path, std::string_view contents)
{
    FileReplacement replacement(path);
    return replacement.Write(contents) && replacement.Commit();
}

} // namespace Os
