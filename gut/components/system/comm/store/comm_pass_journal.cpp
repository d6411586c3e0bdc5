#include "system/comm/store/comm_pass_journal.h"

#include "system/qorlib/byte_order.h"
#include "system/qorlib/crc32.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Comm {

namespace {

constexpr std::size_t record_head = 12;
// A record longer than this is damage, not a commit.
constexpr std::uint32_t longest_body = 1u << 30;

std::uint32_t RecordCrc(std::uint32_t sequence, std::span<unsigned char const> body)
{
    unsigned char word[4];
    qor::put_be32(word, 0, sequence);
    unsigned int const crc = qor::Update_CRC(0, word, sizeof word);
    return qor::Update_CRC(crc, body.data(), body.size());
}

std::string ParentOf(std::string const& path)
{
    std::size_t const slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// errno's value, or 0 once the directory's entries are on the device.
int SyncDirectory(std::string const& directory)
{
    int const fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int const error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Every byte of the open file, or errno's value.
int ReadAll(int fd, std::vector<unsigned char>& bytes)
{
    for (;;) {
        unsigned char chunk[65536];
        ssize_t const n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

} // namespace

PassJournal::~PassJournal() = default;

std::vector<unsigned char> PassJournal::Frame(std::uint32_t sequence, std::span<unsigned char const> body)
{
    std::vector<unsigned char> bytes(record_head + body.size());
    qor::put_be32(bytes, 0, static_cast<std::uint32_t>(body.size()));
    qor::put_be32(bytes, 4, RecordCrc(sequence, body));
    qor::put_be32(bytes, 8, sequence);
    std::copy(body.begin(), body.end(), bytes.begin() + record_head);
    return bytes;
}

std::vector<PassJournal::Record> PassJournal::Parse(std::span<unsigned char const> bytes, std::size_t& whole)
{
    std::vector<Record> records;
    whole = 0;
    while (bytes.size() - whole >= record_head) {
        std::span<unsigned char const> const rest = bytes.subspan(whole);
        std::uint32_t const length = qor::get_be32(rest, 0);
        std::uint32_t const crc = qor::get_be32(rest, 4);
        std::uint32_t const sequence = qor::get_be32(rest, 8);
        if (length > longest_body || rest.size() - record_head < length)
            break;
        std::span<unsigned char const> const body = rest.subspan(record_head, length);
        if (RecordCrc(sequence, body) != crc || (!records.empty() && sequence != records.back().sequence + 1))
            break;
        records.push_back({sequence, std::vector<unsigned char>(body.begin(), body.end())});
        whole += record_head + length;
    }
    return records;
}

StoreResult PassJournal::Read(std::string const& path, std::vector<Record>& records, bool& whole)
{
    records.clear();
    whole = true;
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? StoreResult::Ok() : StoreResult::IoError(errno, path);
    std::vector<unsigned char> bytes;
    int const error = ReadAll(fd, bytes);
    ::close(fd);
    if (error != 0)
        return StoreResult::IoError(error, path);
    std::size_t taken = 0;
    records = Parse(bytes, taken);
    whole = taken == bytes.size();
    return StoreResult::Ok();
}

StoreResult PassJournal::Open(std::string const& path, std::vector<Record>& records)
{
    Close();
    records.clear();
    bool const existed = ::access(path.c_str(), F_OK) == 0;
    int const fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return StoreResult::IoError(errno, path);
    std::vector<unsigned char> bytes;
    if (int const error = ReadAll(fd, bytes); error != 0) {
        ::close(fd);
        return StoreResult::IoError(error, path);
    }
    std::size_t whole = 0;
    records = Parse(bytes, whole);
    m_end = whole;
    m_next = records.empty() ? 1 : records.back().sequence + 1;
    m_dirty = whole != bytes.size();
    // The new file's name must last as long as the records written into it.
    int const error = m_dirty ? CutBack(fd) : existed ? 0 : SyncDirectory(ParentOf(path));
    ::close(fd);
    if (error != 0)
        return StoreResult::IoError(error, path);
    m_path = path;
    m_open = true;
    return StoreResult::Ok();
}

void PassJournal::Close()
{
    m_open = false;
}

int PassJournal::OpenForWrite() const
{
    return ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
}

int PassJournal::CutBack(int fd)
{
    if (::ftruncate(fd, static_cast<off_t>(m_end)) != 0 || ::fdatasync(fd) != 0)
        return errno;
    m_dirty = false;
    return 0;
}

StoreResult PassJournal::Append(std::span<unsigned char const> body)
{
    if (!m_open)
        return StoreResult::IoError(EBADF, m_path);
    int const fd = OpenForWrite();
    if (fd < 0)
        return StoreResult::IoError(errno, m_path);
    int error = m_dirty ? CutBack(fd) : 0;
    std::vector<unsigned char> const bytes = Frame(m_next, body);
    for (std::size_t done = 0; error == 0 && done < bytes.size();) {
        ssize_t const n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(m_end + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    if (error != 0) {
        m_dirty = true;
        CutBack(fd);
        ::close(fd);
        return StoreResult::IoError(error, m_path);
    }
    ::close(fd);
    m_end += bytes.size();
    ++m_next;
    return StoreResult::Ok();
}

StoreResult PassJournal::Clear()
{
    if (!m_open)
        return StoreResult::IoError(EBADF, m_path);
    int const fd = OpenForWrite();
    if (fd < 0)
        return StoreResult::IoError(errno, m_path);
    std::uint64_t const end = m_end;
    m_end = 0;
    int const error = CutBack(fd);
    ::close(fd);
    if (error != 0) {
        // Every record stays and is written again by the next open: each
        // one makes the state it names, whatever the datastores hold.
        m_end = end;
        m_dirty = true;
        return StoreResult::IoError(error, m_path);
    }
    return StoreResult::Ok();
}

} // namespace Comm
