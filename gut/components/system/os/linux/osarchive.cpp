// Tar archives through libtar, compressed through zlib. libtar reads and
// writes through four hooks that exchange an integer descriptor: here that
// integer is a handle of the foundation's allocator naming the open gzip
// file, so the pointer never has to fit into an int.
//
// Headers are read by libtar; entries are written out here rather than by
// libtar's extraction, which follows links, restores the archive's owner
// when run as root and keeps set-id bits.

#include "system/os/osarchive.h"

#include "system/os/oslog.h"
#include "system/os/ospath.h"
#include "system/qorlib/handle_allocator.h"

#include <libtar.h>
#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace Os {

Log::Context const& ArchiveLogContext()
{
    static Log::Context context("Archive", OsLogContext(), Log::AllButDebug);
    return context;
}

namespace {

// zlib's buffers, larger than its default: an archive is streamed whole.
constexpr unsigned int GzipBufferSize = 128 * 1024;
// Data of an entry is moved in pieces of this many bytes.
constexpr std::size_t CopyChunk = 64 * 1024;

// The longest GNU long name or long link taken: a path name, which Linux
// holds to PATH_MAX with its terminator, and so every name this system writes.
constexpr std::uint64_t LongNameLimit = PATH_MAX;

struct GzipFile {
    int fd;
    gzFile stream;
    // Set while libtar reads the headers of one entry, so that each header
    // block is checked before libtar sees it; longBlocks counts the blocks of
    // a long name or link still to pass.
    bool headers = false;
    std::uint64_t longBlocks = 0;
    // All-zero header blocks read in a row: the end marker is two of them.
    unsigned int zeroBlocks = 0;
    // Whether the stream ended whole, once libtar has seen its end (and
    // answers every later read with the end again); Damaged also as soon as
    // a header or an entry's data cannot be read.
    enum class End {
        NotYet,
        Whole,
        Damaged
    } end = End::NotYet;
};

GzipFile* FromHandle(long handle)
{
    if (handle < 0 || handle > long(0xFFFFFFFE))
        return nullptr;
    return static_cast<GzipFile*>(HandleAllocator::Instance().GetPointer(static_cast<unsigned int>(handle)));
}

std::string Narrow(qor::string<wchar_t> const& text)
{
    return qor::string<char>(text.c_str());
}

std::string Narrow(wchar_t const* text)
{
    return qor::string<char>(text);
}

int OpenCallback(char const* path, int flags, ...)
{
    int mode = 0;
    if (flags & O_CREAT) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, int);
        va_end(arguments);
    }
    int const access = flags & O_ACCMODE;
    if (access != O_RDONLY && access != O_WRONLY) {
        errno = EINVAL;
        return -1;
    }
    int const fd = ::open(path, flags | O_CLOEXEC, mode);
    if (fd < 0) {
        int const error = errno;
        OS_LOG(ArchiveLogContext(), Log::Error, "System error " << error << " opening path " << path);
        errno = error;
        return -1;
    }
    errno = 0;
    gzFile stream = ::gzdopen(fd, access == O_RDONLY ? "rb" : "wb");
    if (!stream) {
        int const error = errno ? errno : ENOMEM;
        ::close(fd);
        OS_LOG(ArchiveLogContext(), Log::Error, "System error " << error << " opening gzip archive " << path);
        errno = error;
        return -1;
    }
    ::gzbuffer(stream, GzipBufferSize);
    auto* file = new GzipFile{fd, stream};
    return static_cast<int>(HandleAllocator::Instance().GetNewHandle(file));
}

// The octal digits of a header field after any blanks, read within the
// field, and in `end` where they stopped. libtar reads fields with sscanf,
// which would also take a sign and run on into the next field.
std::uint64_t FieldOctal(char const* field, std::size_t length, std::size_t& end)
{
    std::size_t at = 0;
    while (at < length && field[at] == ' ')
        ++at;
    std::uint64_t value = 0;
    for (; at < length && field[at] >= '0' && field[at] <= '7'; ++at)
        value = value * 8 + static_cast<std::uint64_t>(field[at] - '0');
    end = at;
    return value;
}

// The size field of a header when it holds nothing but octal digits, after
// any blanks, ended by a zero byte or a blank inside the field.
std::optional<std::uint64_t> PlainOctalSize(char const* field, std::size_t length)
{
    std::size_t first = 0;
    while (first < length && field[first] == ' ')
        ++first;
    std::size_t at = 0;
    std::uint64_t const value = FieldOctal(field, length, at);
    if (at == first || at == length || (field[at] != '\0' && field[at] != ' '))
        return std::nullopt;
    return value;
}

// The entry's mode, read within its field: libtar's th_get_mode also takes
// the name's strlen for an old-style entry.
mode_t EntryMode(TAR* tar)
{
    std::size_t end = 0;
    return static_cast<mode_t>(FieldOctal(tar->th_buf.mode, sizeof tar->th_buf.mode, end));
}

// Refuses a long-name or long-link header that states more than a name can
// be: libtar allocates the stated size (up to 4 GB) before reading any of it.
bool CheckHeaderBlock(GzipFile& file, char const* block)
{
    if (file.longBlocks > 0) {
        --file.longBlocks;
        return true;
    }
    // libtar passes over blocks with an empty name up to the end marker.
    if (block[offsetof(tar_header, name)] == '\0')
        return true;
    char const type = block[offsetof(tar_header, typeflag)];
    if (type != GNU_LONGNAME_TYPE && type != GNU_LONGLINK_TYPE) {
        file.headers = false;
        return true;
    }
    char const* const what = type == GNU_LONGNAME_TYPE ? "long name" : "long link";
    std::optional<std::uint64_t> const size =
        PlainOctalSize(block + offsetof(tar_header, size), sizeof(tar_header::size));
    if (!size) {
        OS_LOG(ArchiveLogContext(), Log::Error, "Tar " << what << " header with a malformed size refused");
        return false;
    }
    if (*size > LongNameLimit) {
        OS_LOG(ArchiveLogContext(), Log::Error,
               "Tar " << what << " header of " << static_cast<unsigned long>(*size) << " bytes refused");
        return false;
    }
    file.longBlocks = (*size + T_BLOCKSIZE - 1) / T_BLOCKSIZE;
    return true;
}

bool IsZeroBlock(char const* block)
{
    return block[0] == '\0' && std::memcmp(block, block + 1, T_BLOCKSIZE - 1) == 0;
}

ssize_t ReadCallback(int handle, void* buffer, size_t count)
{
    GzipFile* file = FromHandle(handle);
    if (!file) {
        errno = EBADF;
        return -1;
    }
    int const result = ::gzread(file->stream, buffer, static_cast<unsigned int>(count));
    if (result == -1)
        OS_LOG(ArchiveLogContext(), Log::Error, "System error " << errno << " reading gzip archive");
    // libtar reads every header and long-name block alone, a block at a time.
    if (file->headers && result == T_BLOCKSIZE) {
        char const* const block = static_cast<char const*>(buffer);
        bool const zero = file->longBlocks == 0 && IsZeroBlock(block);
        file->zeroBlocks = zero ? file->zeroBlocks + 1 : 0;
        if (!CheckHeaderBlock(*file, block)) {
            file->headers = false;
            errno = EFBIG;
            return -1;
        }
    }
    return result;
}

ssize_t WriteCallback(int handle, void const* buffer, size_t count)
{
    GzipFile* file = FromHandle(handle);
    if (!file) {
        errno = EBADF;
        return -1;
    }
    int const result = ::gzwrite(file->stream, buffer, static_cast<unsigned int>(count));
    if (result == 0)
        OS_LOG(ArchiveLogContext(), Log::Error, "System error " << errno << " writing gzip archive");
    return result;
}

int CloseCallback(int handle)
{
    GzipFile* file = FromHandle(handle);
    if (!file) {
        errno = EBADF;
        return -1;
    }
    HandleAllocator::Instance().FreeHandle(static_cast<unsigned int>(handle), file);
    int const result = ::gzclose(file->stream);
    delete file;
    if (result != 0)
        OS_LOG(ArchiveLogContext(), Log::Error, "System error " << errno << " closing gzip archive ");
    return result;
}

tartype_t GzipType = {reinterpret_cast<openfunc_t>(&OpenCallback), &CloseCallback, &ReadCallback, &WriteCallback};

// A stream found damaged stays so: libtar would read on from wherever it
// stopped, out of step with the headers.
void MarkDamaged(TAR* tar)
{
    if (GzipFile* file = FromHandle(tar->fd))
        file->end = GzipFile::End::Damaged;
}

bool IsDamaged(TAR* tar)
{
    GzipFile const* file = FromHandle(tar->fd);
    return !file || file->end == GzipFile::End::Damaged;
}

// Reads exactly `size` bytes through the archive's read hook.
bool ReadArchive(TAR* tar, char* buffer, std::size_t size)
{
    while (size > 0) {
        ssize_t const got = tar->type->readfunc(static_cast<int>(tar->fd), buffer, size);
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            MarkDamaged(tar);
            return false;
        }
        buffer += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, char const* data, std::size_t size)
{
    while (size > 0) {
        ssize_t const written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// An entry's data in the archive: its size rounded up to whole blocks.
std::uint64_t PaddedSize(std::uint64_t size)
{
    return (size + T_BLOCKSIZE - 1) / T_BLOCKSIZE * T_BLOCKSIZE;
}

// Moves past an entry's data, whatever its type says, so that the next
// header is read in step.
bool SkipData(TAR* tar, std::vector<char>& buffer)
{
    for (std::uint64_t left = PaddedSize(th_get_size(tar)); left > 0;) {
        std::size_t const piece = left < buffer.size() ? std::size_t(left) : buffer.size();
        if (!ReadArchive(tar, buffer.data(), piece))
            return false;
        left -= piece;
    }
    return true;
}

// The entry's name as the archive holds it. libtar's own answer may come
// with leading "/" and "../" already cut away, which would hide a hostile
// name instead of refusing it.
std::string EntryName(TAR* tar)
{
    tar_header const& header = tar->th_buf;
    // libtar keeps a GNU long name as the entry's data blocks, with no zero
    // byte added: a hostile one runs to the end of its buffer.
    if (header.gnu_longname) {
        std::size_t const room = ::malloc_usable_size(header.gnu_longname);
        return std::string(header.gnu_longname, ::strnlen(header.gnu_longname, room));
    }
    std::string const name(header.name, ::strnlen(header.name, sizeof header.name));
    if (header.prefix[0] && std::strncmp(header.magic, "ustar", 5) == 0 && header.version[0] != ' ')
        return std::string(header.prefix, ::strnlen(header.prefix, sizeof header.prefix)) + "/" + name;
    return name;
}

// Whether the entry is a directory, as libtar's TH_ISDIR decides it, with
// the old-style case (type '\0' and a name ending in '/') read within the
// name field: the macro takes the name's strlen, which runs on past a name
// of the full 100 bytes into the mode and the fields after it.
bool IsDirectory(TAR* tar)
{
    tar_header const& header = tar->th_buf;
    if (header.typeflag == DIRTYPE || S_ISDIR(EntryMode(tar)))
        return true;
    std::size_t const length = ::strnlen(header.name, sizeof header.name);
    return header.typeflag == AREGTYPE && length > 0 && header.name[length - 1] == '/';
}

// Why an entry must not be written below the target; null when it may.
char const* RefusalReason(TAR* tar, std::string const& name, std::vector<std::string>& components)
{
    if (name.empty())
        return "empty name";
    if (name.front() == '/')
        return "absolute name";
    components.clear();
    for (std::string::size_type start = 0; start <= name.size();) {
        std::string::size_type end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string component = name.substr(start, end - start);
        if (component == "..")
            return "parent directory in name";
        if (!component.empty() && component != ".")
            components.push_back(std::move(component));
        start = end + 1;
    }
    if (TH_ISLNK(tar) || TH_ISSYM(tar))
        return "link";
    if (TH_ISCHR(tar) || TH_ISBLK(tar))
        return "device";
    if (TH_ISFIFO(tar))
        return "FIFO";
    if (IsDirectory(tar))
        return nullptr;
    if (!TH_ISREG(tar))
        return "unsupported entry type";
    if (components.empty())
        return "file without a name";
    return nullptr;
}

// Opens (making it when missing) one directory below `parent` without
// following a link.
int OpenDirectoryAt(int parent, char const* name, bool create)
{
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        if (::mkdirat(parent, name, 0755) != 0 && errno != EEXIST)
            return -1;
        fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return fd;
}

// The target directory itself is the caller's choice and may be a link;
// below it nothing is.
int OpenTarget(std::string const& directory)
{
    std::string path = directory.empty() ? std::string(".") : directory;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    // Made with its parents, as a tree taken from an archive needs.
    for (std::string::size_type slash = 1; (slash = path.find('/', slash)) != std::string::npos; ++slash)
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return -1;
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release()
    {
        int const fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

std::atomic<unsigned int> temporaryCounter{0};

TAR* Tar(void* handle)
{
    return static_cast<TAR*>(handle);
}

// th_read with each header block checked on its way in (CheckHeaderBlock).
int ReadHeader(TAR* tar)
{
    GzipFile* file = FromHandle(tar->fd);
    if (file) {
        file->headers = true;
        file->longBlocks = 0;
        file->zeroBlocks = 0;
    }
    int const read = th_read(tar);
    if (file)
        file->headers = false;
    return read;
}

// Whether the stream that libtar found at its end is whole. libtar takes the
// end of the data for the end of the archive as well as two zero blocks, so
// an archive cut on a block boundary would read as complete: here the end
// marker must have been read, and the compressed stream must end with its
// trailer, whose check and length zlib verifies. What follows the marker
// (a record's padding) is read to reach that trailer.
bool EndsWhole(TAR* tar)
{
    GzipFile* file = FromHandle(tar->fd);
    if (!file)
        return false;
    if (file->end == GzipFile::End::NotYet) {
        bool whole = file->zeroBlocks >= 2;
        if (whole) {
            std::vector<char> rest(CopyChunk);
            int got = 0;
            do
                got = ::gzread(file->stream, rest.data(), static_cast<unsigned int>(rest.size()));
            while (got > 0);
            // A cut stream ends in Z_BUF_ERROR, a wrong check or length in Z_DATA_ERROR.
            int error = Z_OK;
            ::gzerror(file->stream, &error);
            whole = got == 0 && error == Z_OK;
        }
        file->end = whole ? GzipFile::End::Whole : GzipFile::End::Damaged;
    }
    return file->end == GzipFile::End::Whole;
}

// The gzip file is opened through the hook here and handed to libtar
// afterwards: libtar's own open leaks its tables when the file cannot be
// opened.
TAR* OpenTar(std::string const& path, int flags)
{
    int const handle = OpenCallback(path.c_str(), flags, 0644);
    if (handle == -1)
        return nullptr;
    TAR* tar = nullptr;
    if (tar_fdopen(&tar, handle, path.c_str(), &GzipType, flags, 0644, TAR_GNU) != 0) {
        int const error = errno;
        CloseCallback(handle);
        errno = error;
        return nullptr;
    }
    return tar;
}

// libtar keeps the long names of the header it wrote and never frees them.
void FreeLongNames(TAR* tar)
{
    std::free(tar->th_buf.gnu_longname);
    std::free(tar->th_buf.gnu_longlink);
    tar->th_buf.gnu_longname = nullptr;
    tar->th_buf.gnu_longlink = nullptr;
}

// The file, or the directory and everything below it in the order the
// directory lists it, each under the entry name and its path below. As
// libtar's own tree walk, which leaks the long names of every member.
bool AppendTree(TAR* tar, std::string const& path, std::string const& entry)
{
    bool const appended = tar_append_file(tar, const_cast<char*>(path.c_str()), const_cast<char*>(entry.c_str())) == 0;
    FreeLongNames(tar);
    if (!appended)
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return true;
    DIR* listing = ::opendir(path.c_str());
    if (!listing)
        return false;
    bool ok = true;
    while (dirent const* member = ::readdir(listing)) {
        if (std::strcmp(member->d_name, ".") == 0 || std::strcmp(member->d_name, "..") == 0)
            continue;
        if (!AppendTree(tar, path + "/" + member->d_name, entry + "/" + member->d_name)) {
            ok = false;
            break;
        }
    }
    ::closedir(listing);
    return ok;
}

} // namespace

Archive::Archive(qor::string<wchar_t> const& name) : m_name(name) {}

Archive::~Archive()
{
    Close();
}

#define ARCHIVE_LOG(severity, message)                                                                                 \
    OS_LOG(ArchiveLogContext(), severity,                                                                              \
           message << " for archive " << Narrow(m_name).c_str() << " (system error code " << errno << ")")

bool Archive::CheckHandle() const
{
    if (m_handle)
        return true;
    ARCHIVE_LOG(Log::Error, "Null handle");
    return false;
}

bool Archive::Create()
{
    return CreateFile(O_WRONLY | O_CREAT | O_TRUNC);
}

bool Archive::CreateNew()
{
    return CreateFile(O_WRONLY | O_CREAT | O_EXCL);
}

bool Archive::CreateFile(int flags)
{
    Close();
    m_handle = OpenTar(Narrow(m_name), flags);
    if (!m_handle) {
        ARCHIVE_LOG(Log::Error, "Creation failure");
        return false;
    }
    return true;
}

bool Archive::Open()
{
    Close();
    m_handle = OpenTar(Narrow(m_name), O_RDONLY);
    if (!m_handle) {
        ARCHIVE_LOG(Log::Error, "Open failure");
        return false;
    }
    return true;
}

bool Archive::Add(wchar_t const* directory, wchar_t const* name)
{
    if (!CheckHandle())
        return false;
    std::string const path = Narrow(make_path(directory, name));
    if (!AppendTree(Tar(m_handle), path, Narrow(name))) {
        ARCHIVE_LOG(Log::Error, "Append of file " << path.c_str() << " failure");
        return false;
    }
    return true;
}

bool Archive::ExtractEntry(char const* directory)
{
    std::string const name = EntryName(Tar(m_handle));
    std::vector<char> buffer(CopyChunk);
    std::vector<std::string> components;
    if (char const* reason = RefusalReason(Tar(m_handle), name, components)) {
        ARCHIVE_LOG(Log::Error, "Entry " << name.c_str() << " refused: " << reason);
        SkipData(Tar(m_handle), buffer);
        return false;
    }
    mode_t const mode = EntryMode(Tar(m_handle)) & 0777;
    bool const isDirectory = IsDirectory(Tar(m_handle));

    Fd parent(OpenTarget(directory));
    if (parent.get() < 0) {
        SkipData(Tar(m_handle), buffer);
        return false;
    }
    std::size_t const parents = isDirectory ? components.size() : components.size() - 1;
    for (std::size_t i = 0; i < parents; ++i) {
        int const next = OpenDirectoryAt(parent.get(), components[i].c_str(), true);
        if (next < 0) {
            if (errno == ELOOP || errno == ENOTDIR)
                ARCHIVE_LOG(Log::Error, "Entry " << name.c_str() << " refused: path through a link or a file");
            SkipData(Tar(m_handle), buffer);
            return false;
        }
        parent.reset(next);
    }
    if (isDirectory) {
        // The owner keeps full access, so that the entries below can be written.
        bool const done = ::fchmod(parent.get(), mode | 0700) == 0;
        return SkipData(Tar(m_handle), buffer) && done;
    }

    // Written beside its final name and renamed over it: an existing link is
    // replaced, never written through, and an old file stays whole until the
    // new one is.
    std::string const& leaf = components.back();
    std::string temporary;
    Fd out;
    for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
        temporary =
            "." + leaf.substr(0, 200) + ".part" + std::to_string(::getpid()) + "_" + std::to_string(temporaryCounter++);
        out.reset(
            ::openat(parent.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0 && errno != EEXIST)
            break;
    }
    if (out.get() < 0) {
        SkipData(Tar(m_handle), buffer);
        return false;
    }
    std::uint64_t const size = th_get_size(Tar(m_handle));
    bool ok = true;
    for (std::uint64_t left = PaddedSize(size), data = size; left > 0;) {
        std::size_t const piece = left < buffer.size() ? std::size_t(left) : buffer.size();
        if (!ReadArchive(Tar(m_handle), buffer.data(), piece)) {
            ok = false;
            break;
        }
        std::size_t const useful = data < piece ? std::size_t(data) : piece;
        if (ok && useful > 0 && !WriteAll(out.get(), buffer.data(), useful))
            ok = false; // read on, so that the next header stays in step
        left -= piece;
        data -= useful;
    }
    if (ok) {
        timespec const times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(th_get_mtime(Tar(m_handle))), 0}};
        ok = ::fchmod(out.get(), mode) == 0 && ::futimens(out.get(), times) == 0;
    }
    int const fd = out.release();
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::renameat(parent.get(), temporary.c_str(), parent.get(), leaf.c_str()) == 0)
        return true;
    int const error = errno;
    ::unlinkat(parent.get(), temporary.c_str(), 0);
    errno = error;
    return false;
}

Archive::Next Archive::ExtractNext(wchar_t const* directory, qor::string<wchar_t>& name)
{
    if (!CheckHandle()) {
        name.clear();
        return Next::Failed;
    }
    if (IsDamaged(Tar(m_handle))) {
        ARCHIVE_LOG(Log::Error, "Damaged or truncated archive");
        name.clear();
        return Next::Failed;
    }
    int const read = ReadHeader(Tar(m_handle));
    if (read < 0) {
        ARCHIVE_LOG(Log::Error, "Tar header read failure");
        MarkDamaged(Tar(m_handle));
        name.clear();
        return Next::Failed;
    }
    if (read == 1) {
        if (!EndsWhole(Tar(m_handle))) {
            ARCHIVE_LOG(Log::Error, "Damaged or truncated archive");
            name.clear();
            return Next::Failed;
        }
        OS_LOG(ArchiveLogContext(), Log::Debug, "End of archive reached");
        return Next::End;
    }
    name = qor::string<wchar_t>(EntryName(Tar(m_handle)).c_str());
    if (!ExtractEntry(Narrow(directory).c_str())) {
        ARCHIVE_LOG(Log::Error, "File extract failure");
        name.clear();
        return Next::Failed;
    }
    return Next::Entry;
}

bool Archive::Extract(wchar_t const* directory, wchar_t const* name)
{
    if (!CheckHandle())
        return false;
    std::string const wanted = Narrow(name);
    std::string const target = Narrow(directory);
    std::vector<char> buffer(T_BLOCKSIZE * 16);
    for (;;) {
        int const read = ReadHeader(Tar(m_handle));
        if (read < 0) {
            ARCHIVE_LOG(Log::Error, "Tar header read failure");
            return false;
        }
        if (read == 1) {
            ARCHIVE_LOG(Log::Error, "File " << wanted.c_str() << " not found");
            return false;
        }
        std::string const entry = EntryName(Tar(m_handle));
        OS_LOG(ArchiveLogContext(), Log::Debug, "Archive search: " << wanted.c_str() << ", " << entry.c_str());
        if (wanted == entry) {
            if (ExtractEntry(target.c_str()))
                return true;
            ARCHIVE_LOG(Log::Error, "File extract failure");
            return false;
        }
        // Every entry's data is skipped, not only a regular file's, so that a
        // stray size on another type cannot put the search out of step.
        if (!SkipData(Tar(m_handle), buffer)) {
            ARCHIVE_LOG(Log::Error, "Tar file skip failure");
            return false;
        }
    }
}

std::uint64_t Archive::GetSize() const
{
    if (!CheckHandle())
        return 0;
    GzipFile const* file = FromHandle(tar_fd(Tar(m_handle)));
    struct stat status {};
    if (!file || ::fstat(file->fd, &status) != 0) {
        ARCHIVE_LOG(Log::Error, "Stat failure");
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::uint64_t Archive::GetOffset() const
{
    if (!CheckHandle())
        return 0;
    GzipFile const* file = FromHandle(tar_fd(Tar(m_handle)));
    off_t const position = file ? ::lseek(file->fd, 0, SEEK_CUR) : off_t(-1);
    if (position < 0) {
        ARCHIVE_LOG(Log::Error, "Seek failure");
        return 0;
    }
    return static_cast<std::uint64_t>(position);
}

bool Archive::Close()
{
    if (!m_handle)
        return true;
    bool ok = true;
    if ((Tar(m_handle)->oflags & O_ACCMODE) == O_WRONLY && tar_append_eof(Tar(m_handle)) != 0) {
        ARCHIVE_LOG(Log::Error, "EOF marker write failure");
        ok = false;
    }
    // libtar frees the long names of a header when it reads the next one,
    // but not on closing.
    FreeLongNames(Tar(m_handle));
    if (tar_close(Tar(m_handle)) != 0) {
        ARCHIVE_LOG(Log::Error, "Close failure");
        ok = false;
    }
    m_handle = nullptr;
    return ok;
}

} // namespace Os
