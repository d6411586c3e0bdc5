#include "system/comm/store/comm_pass_journal.h"

#include "system/os/osfilesystem.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/crc32.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Comm {

namespace {

constexpr std::size_t record_head = 12;
// A body up to this size goes to the file with its head in one write; a
// longer one a block at a time, its head last.
constexpr std::size_t block_size = 64 * 1024;
// The kernel copies a write into the page cache a page at a time, and stops
// a killed one only between pages: a write cut short ends at a page's end,
// which is a multiple of this on every kernel.
constexpr std::size_t page_size = 4096;
// A record longer than this is damage, not a commit.
constexpr std::uint32_t longest_body = 1u << 30;

// The CRC of the sequence number alone, which the body's bytes continue.
std::uint32_t SequenceCrc(std::uint32_t sequence)
{
    unsigned char word[4];
    qor::put_be32(word, 0, sequence);
    return qor::Update_CRC(0, word, sizeof word);
}

std::uint32_t RecordCrc(std::uint32_t sequence, std::span<unsigned char const> body)
{
    return qor::Update_CRC(SequenceCrc(sequence), body.data(), body.size());
}

// errno's value, or 0 once all of the bytes are in the file from `at` on.
int WriteAt(int fd, unsigned char const* data, std::size_t size, std::uint64_t at)
{
    for (std::size_t done = 0; done < size;) {
        ssize_t const n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// A record written at `at` as the stream's writer makes its body. A body
// that fits one block goes to the file with its head in one write, as a
// whole record was written before bodies were streamed: a commit's sync
// then follows a single write. A longer body goes behind its head a block
// at a time, with the CRC of the bytes written carried along, and the head
// goes last: until it is there, the bytes past the last record read as no
// record at all. The body's form is untagged and patches nothing once
// written, so every block is final when it leaves.
class BodyStream final : public qor::ostream {
public:
    static constexpr unsigned BlockSize = block_size;

    BodyStream(int fd, std::uint64_t at, std::uint32_t sequence)
        : qor::ostream(false), m_fd(fd), m_at(at), m_sequence(sequence), m_crc(SequenceCrc(sequence)),
          m_block(new unsigned char[record_head + BlockSize])
    {
        m_window.m_data = Body();
        m_window.m_capacity = BlockSize;
        lend_put_window(&m_window, &m_state);
    }

    bool ogood() const override { return m_state == 0; }
    bool oeof() const override { return false; }
    bool ofail() const override { return m_state != 0; }
    bool obad() const override { return m_state != 0; }
    // A writer that fails its form ends the record there.
    void setofail(wchar_t const* message) override
    {
        m_state |= qor::state_fail;
        throw qor::stream_failure(message);
    }
    std::int32_t osize() const override { return -1; }
    std::int32_t ocapacity() const override { return -1; }
    // Not supported: a call is a programming error.
    void opeek(unsigned, void*, unsigned) override { Trap(true); }
    void write(void const* src, unsigned len) override
    {
        if (m_state != 0 || len == 0)
            return;
        if (len <= m_window.m_capacity - m_window.m_size) {
            std::memcpy(Body() + m_window.m_size, src, len);
            m_window.m_pos = m_window.m_size += len;
            return;
        }
        if (!FlushBlock())
            return;
        if (len < BlockSize) {
            std::memcpy(Body(), src, len);
            m_window.m_pos = m_window.m_size = len;
            return;
        }
        Put(static_cast<unsigned char const*>(src), len);
    }

    // Writes what is left of the record, its head last; errno's value for
    // the first write that failed, or 0 once every byte is in the file.
    int Finish()
    {
        if (m_state != 0)
            return m_error;
        if (m_written == 0) {
            std::size_t const size = m_window.m_size;
            m_crc = qor::Update_CRC(m_crc, Body(), size);
            m_written = size;
            PutHead(std::span<unsigned char, record_head>(m_block.get(), record_head));
            return Failed(WriteAt(m_fd, m_block.get(), record_head + size, m_at));
        }
        if (!FlushBlock())
            return m_error;
        unsigned char head[record_head];
        PutHead(head);
        return Failed(WriteAt(m_fd, head, sizeof head, m_at));
    }
    // The body's length and the record's CRC once Finish wrote it.
    std::uint64_t GetLength() const { return m_written; }
    std::uint32_t GetCrc() const { return m_crc; }

private:
    unsigned char* Body() { return m_block.get() + record_head; }
    void PutHead(std::span<unsigned char, record_head> head) const
    {
        qor::put_be32(head, 0, static_cast<std::uint32_t>(m_written));
        qor::put_be32(head, 4, m_crc);
        qor::put_be32(head, 8, m_sequence);
    }
    // The error, kept as the stream's state when there is one.
    int Failed(int error)
    {
        if (error != 0) {
            m_error = error;
            m_state = qor::state_bad;
        }
        return error;
    }
    bool FlushBlock()
    {
        std::size_t const size = m_window.m_size;
        m_window.m_pos = m_window.m_size = 0;
        return Put(Body(), size);
    }
    bool Put(unsigned char const* data, std::size_t size)
    {
        if (m_state != 0)
            return false;
        // A longer body would be passed over by every read of the journal.
        std::uint64_t const at = m_at + record_head + m_written;
        int const error = m_written + size > longest_body ? EFBIG : WriteAt(m_fd, data, size, at);
        if (Failed(error) != 0)
            return false;
        if (!Os::file_write_behind(m_fd, static_cast<Os::file_offset>(at), static_cast<Os::file_offset>(at + size))) {
            Failed(errno != 0 ? errno : EIO);
            return false;
        }
        m_crc = qor::Update_CRC(m_crc, data, size);
        m_written += size;
        return true;
    }

    int const m_fd;
    std::uint64_t const m_at;
    std::uint32_t const m_sequence;
    std::uint64_t m_written = 0;
    std::uint32_t m_crc;
    int m_error = 0;
    std::uint32_t m_state = 0;
    std::unique_ptr<unsigned char[]> m_block;
    qor::byte_window m_window;
};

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

std::uint32_t PassJournal::Crc(std::uint32_t sequence, std::span<unsigned char const> body)
{
    return RecordCrc(sequence, body);
}

namespace {

// The head at `at` and the body it frames, when they read whole and its
// sequence number comes after `after` (0: any but 0, which no record has).
struct Framed {
    std::uint32_t sequence = 0;
    std::span<unsigned char const> body;
};

// A search for the next record past damage checks a head at every byte;
// the bytes its checksums may read are bounded, so that bodies full of
// numbers that look like lengths cannot make it quadratic.
constexpr std::uint64_t search_reads_per_byte = 8;

bool WholeAt(std::span<unsigned char const> bytes, std::size_t at, std::uint32_t after, Framed& framed,
             std::uint64_t* budget = nullptr)
{
    if (bytes.size() - at < record_head)
        return false;
    std::span<unsigned char const> const rest = bytes.subspan(at);
    std::uint32_t const length = qor::get_be32(rest, 0);
    std::uint32_t const sequence = qor::get_be32(rest, 8);
    if (length > longest_body || rest.size() - record_head < length || sequence <= after)
        return false;
    if (budget) {
        if (*budget < length) {
            *budget = 0;
            return false;
        }
        *budget -= length;
    }
    std::span<unsigned char const> const body = rest.subspan(record_head, length);
    if (RecordCrc(sequence, body) != qor::get_be32(rest, 4))
        return false;
    framed = {sequence, body};
    return true;
}

bool AllZero(std::span<unsigned char const> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char byte) { return byte == 0; });
}

// Whether the first `size` bytes of the head that opens `rest` may be those
// of the record after `last` (0: any), as far as its number reaches in them.
bool NumberInTurn(std::span<unsigned char const> rest, std::size_t size, std::uint32_t last)
{
    if (size < record_head && (last == 0 || size <= 8))
        return true;
    if (size == record_head)
        return last == 0 ? qor::get_be32(rest, 8) != 0 : qor::get_be32(rest, 8) == last + 1;
    unsigned char number[4];
    qor::put_be32(number, 0, last + 1);
    return std::equal(rest.begin() + 8, rest.begin() + static_cast<std::ptrdiff_t>(size), number);
}

// Whether the bytes from `at` to the end are what a kill of the process can
// leave of an append begun there, after the record numbered `last` (0 for
// none). Each append is synced before the next begins, so only the last one
// can be cut, and only as its writes go:
//  - A body of one block goes in one write behind its head. Cut, it ends
//    at a page's end, with as much of its head as the page held and less
//    of the body than the head tells.
//  - A longer body goes first, a block at a time, then its head. Until the
//    head is there its place reads zeros, before a body with a byte other
//    than zero or one that ends at the first page's end after the head: a
//    body may open with zeros. The head's own write may be cut at a page's
//    end inside it, its bytes after that zeros, before the whole body.
// Zeros alone, further than that, are no sign of one: records zeroed read
// the same.
bool StoppedAppend(std::span<unsigned char const> bytes, std::size_t at, std::uint32_t last)
{
    std::span<unsigned char const> const rest = bytes.subspan(at);
    std::size_t const head = std::min(rest.size(), record_head);
    bool const pageEnd = bytes.size() % page_size == 0;
    if (pageEnd && NumberInTurn(rest, head, last) && (head < 4 || qor::get_be32(rest, 0) <= block_size) &&
        (head < record_head || rest.size() - record_head < qor::get_be32(rest, 0)))
        return true;
    if (head < record_head)
        return false;
    std::span<unsigned char const> const body = rest.subspan(record_head);
    if (AllZero(rest.first(record_head)))
        return !AllZero(body) || bytes.size() == (at + record_head) / page_size * page_size + page_size;
    std::size_t const torn = page_size - at % page_size;
    return torn < record_head && AllZero(rest.subspan(torn, record_head - torn)) && NumberInTurn(rest, torn, last) &&
           body.size() > block_size && (torn < 4 || qor::get_be32(rest, 0) == body.size());
}

// Whether the damaged head's length still reaches `to`: then it frames one
// record, whose own number may still be told by its head.
bool HeadFits(std::span<unsigned char const> bytes, std::size_t at, std::size_t to)
{
    return to - at >= record_head && to - at - record_head == qor::get_be32(bytes, at);
}

} // namespace

std::vector<PassJournal::Record> PassJournal::Parse(std::span<unsigned char const> bytes, std::vector<Damage>& damage,
                                                    std::size_t& end)
{
    std::vector<Record> records;
    damage.clear();
    std::size_t at = 0;
    // The last record's sequence number; 0 before the first.
    std::uint32_t last = 0;
    Framed framed;
    std::uint64_t budget = search_reads_per_byte * bytes.size();
    while (at < bytes.size()) {
        if (WholeAt(bytes, at, last, framed)) {
            if (last != 0 && framed.sequence != last + 1)
                damage.push_back({at, 0, last + 1, framed.sequence - 1});
            records.push_back({framed.sequence, std::vector<unsigned char>(framed.body.begin(), framed.body.end())});
            last = framed.sequence;
            at += record_head + framed.body.size();
            continue;
        }
        std::span<unsigned char const> const rest = bytes.subspan(at);
        // The next record that reads: where the damaged head's length points
        // when only its body was harmed, else the first at any byte after.
        // A few bytes of a body can frame a record by chance (a CRC of four
        // bytes is any value), so one counts only with a sequence number
        // that the bytes between leave room for, and with the end of the
        // file, the next record in turn, a stopped append or a damaged
        // record whose length holds after it.
        auto const found = [&](std::size_t probe, std::uint64_t* searched) {
            std::uint64_t const room = std::uint64_t{last} + 1 + (probe - at) / record_head;
            if (!WholeAt(bytes, probe, last, framed, searched) || (last != 0 && framed.sequence > room))
                return false;
            std::size_t const after = probe + record_head + framed.body.size();
            if (after == bytes.size() || StoppedAppend(bytes, after, framed.sequence))
                return true;
            Framed following;
            if (WholeAt(bytes, after, framed.sequence, following))
                return following.sequence == framed.sequence + 1;
            // A damaged record whose length still holds.
            if (bytes.size() - after < record_head)
                return false;
            std::uint64_t const skip = after + record_head + std::uint64_t{qor::get_be32(bytes, after)};
            return skip == bytes.size() || (skip < bytes.size() && WholeAt(bytes, skip, framed.sequence, following));
        };
        std::size_t next = bytes.size();
        if (rest.size() >= record_head) {
            std::uint64_t const skip = record_head + std::uint64_t{qor::get_be32(rest, 0)};
            if (skip < rest.size() && found(at + skip, nullptr))
                next = at + skip;
        }
        for (std::size_t probe = at + 1; next == bytes.size() && budget > 0 && probe + record_head <= bytes.size();
             ++probe)
            if (found(probe, &budget))
                next = probe;
        if (next == bytes.size() && StoppedAppend(bytes, at, last))
            break;
        std::uint32_t const before = next == bytes.size() ? 0 : framed.sequence;
        bool const fits = HeadFits(bytes, at, next);
        std::uint32_t first = last + 1;
        if (last == 0) {
            std::uint32_t const own = fits ? qor::get_be32(bytes, at + 8) : 0;
            first = own != 0 && (before == 0 || own < before) ? own : 0;
        }
        damage.push_back({at, next - at, first, before != 0 ? before - 1 : fits ? first : 0});
        // The loss is told: the record after it is in turn.
        if (before != 0)
            last = before - 1;
        at = next;
    }
    end = at;
    return records;
}

std::string PassJournal::LostText(std::vector<Damage> const& damage)
{
    std::string text;
    for (Damage const& one : damage) {
        std::string part;
        if (one.first != 0 && one.last != 0 && one.first > one.last)
            part = "none";
        else if (one.first != 0 && one.first == one.last)
            part = std::to_string(one.first);
        else if (one.first != 0 && one.last != 0)
            part = std::to_string(one.first) + " to " + std::to_string(one.last);
        else if (one.first != 0)
            part = std::to_string(one.first) + " on";
        else if (one.last != 0)
            part = "up to " + std::to_string(one.last);
        else
            part = "all";
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

StoreResult PassJournal::Read(std::string const& path, std::vector<Record>& records, bool& damaged)
{
    records.clear();
    damaged = false;
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? StoreResult::Ok() : StoreResult::IoError(errno, path);
    std::vector<unsigned char> bytes;
    int const error = ReadAll(fd, bytes);
    ::close(fd);
    if (error != 0)
        return StoreResult::IoError(error, path);
    std::vector<Damage> damage;
    std::size_t end = 0;
    records = Parse(bytes, damage, end);
    damaged = !damage.empty();
    return StoreResult::Ok();
}

StoreResult PassJournal::Open(std::string const& path, std::vector<Record>& records, std::vector<Damage>* damage)
{
    Close();
    records.clear();
    if (damage)
        damage->clear();
    bool const existed = ::access(path.c_str(), F_OK) == 0;
    int const fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return StoreResult::IoError(errno, path);
    std::vector<unsigned char> bytes;
    if (int const error = ReadAll(fd, bytes); error != 0) {
        ::close(fd);
        return StoreResult::IoError(error, path);
    }
    std::vector<Damage> found;
    std::size_t end = 0;
    records = Parse(bytes, found, end);
    m_end = end;
    m_next = records.empty() ? 1 : records.back().sequence + 1;
    m_dirty = end != bytes.size();
    if (damage)
        *damage = std::move(found);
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
    return Append([body](qor::ostream& stream) {
        for (std::span<unsigned char const> rest = body; !rest.empty();) {
            std::size_t const n = std::min<std::size_t>(rest.size(), longest_body);
            stream.write(rest.data(), static_cast<unsigned>(n));
            rest = rest.subspan(n);
        }
    });
}

StoreResult PassJournal::Append(BodyWriter const& write)
{
    if (!m_open)
        return StoreResult::IoError(EBADF, m_path);
    int const fd = OpenForWrite();
    if (fd < 0)
        return StoreResult::IoError(errno, m_path);
    int error = m_dirty ? CutBack(fd) : 0;
    std::uint64_t length = 0;
    if (error == 0) {
        m_dirty = true;
        BodyStream body(fd, m_end, m_next);
        try {
            write(body);
        } catch (...) {
            CutBack(fd);
            ::close(fd);
            throw;
        }
        error = body.Finish();
        length = body.GetLength();
        m_lastCrc = body.GetCrc();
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
    m_dirty = false;
    m_end += record_head + length;
    m_lastLength = length;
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
