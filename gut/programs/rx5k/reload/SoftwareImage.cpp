/*
 * Checks a downloaded image as a stream and gives it its final name once the check passes. Store
 * hands the download callback an output over a temporary file, then syncs, closes, re-reads and
 * renames that file. The check is a chain: IsWhole or IsWholeFile feeds raw bytes to GzipCheck,
 * which inflates them piece by piece into TarCheck, which gathers blocks and keeps counters rather
 * than contents. A checker that has failed stays failed. Success needs Whole at the end as well as
 * Feed on the way, since input that merely stops early raises no error while it is fed.
 */
#include "programs/rx5k/reload/SoftwareImage.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace SoftwareImage {

namespace {

constexpr std::size_t BlockSize = 512;
// A member's size field can hold at most 11 octal digits; larger sizes
// (the base-256 form) are refused rather than trusted.
constexpr std::uint64_t MaxMemberSize = 077777777777ull;

// Checks a tar stream block by block as its bytes come.
class TarCheck {
public:
    // Input may be cut at any point: bytes collect in m_block until it is full, so a first call
    // with 700 bytes handles one block and leaves 188 waiting for the next call.
    bool Feed(std::uint8_t const* data, std::size_t length)
    {
        while (length > 0 && !m_bad) {
            std::size_t const take = std::min(length, BlockSize - m_filled);
            std::memcpy(m_block.data() + m_filled, data, take);
            m_filled += take;
            data += take;
            length -= take;
            if (m_filled == BlockSize) {
                Block();
                m_filled = 0;
            }
        }
        return !m_bad;
    }
    // Each term rules out one kind of early end: a partly filled block, member data still owed, a
    // missing end marker, and an archive that holds no member.
    bool Whole() const { return !m_bad && m_filled == 0 && m_dataBlocks == 0 && m_zeroBlocks >= 2 && m_members > 0; }

private:
    void Block()
    {
        // This comes before the zero test and the header check because a member's data may itself
        // be all zeros or look like a header.
        if (m_dataBlocks > 0) {
            --m_dataBlocks;
            return;
        }
        bool const zero = std::all_of(m_block.begin(), m_block.end(), [](std::uint8_t b) { return b == 0; });
        if (zero) {
            ++m_zeroBlocks;
            return;
        }
        // Nothing but zero padding follows the end of the archive.
        if (m_zeroBlocks > 0 || !HeaderChecks()) {
            m_bad = true;
            return;
        }
        std::uint64_t size = 0;
        // The base-256 form sets the top bit of the first byte, which Octal rejects as neither
        // blank nor digit. The comparison catches a field filled with 12 digits and no terminator.
        if (!Octal(124, 12, size) || size > MaxMemberSize) {
            m_bad = true;
            return;
        }
        // Links and directories carry no data, whatever their size says.
        char const type = static_cast<char>(m_block[156]);
        bool const carriesData =
            type == '0' || type == '\0' || type == '7' || type == 'x' || type == 'g' || type == 'L' || type == 'K';
        // Rounds up to whole blocks: 3000 bytes give 3511 / 512 = 6 blocks, the last one padded. A
        // size of 0 gives 0, so the next block is read as a header.
        m_dataBlocks = carriesData ? (size + BlockSize - 1) / BlockSize : 0;
        ++m_members;
    }
    bool HeaderChecks() const
    {
        std::uint64_t stored = 0;
        if (!Octal(148, 8, stored))
            return false;
        std::uint64_t sum = 0;
        // The sum was made with its own eight bytes taken as blanks, so they count as blanks here
        // too, whatever they hold now.
        for (std::size_t i = 0; i < BlockSize; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : m_block[i];
        return sum == stored;
    }
    // Octal digits after optional blanks, ended by a blank, a NUL or the field's end.
    bool Octal(std::size_t at, std::size_t width, std::uint64_t& value) const
    {
        std::size_t i = at;
        std::size_t const end = at + width;
        while (i < end && m_block[i] == ' ')
            ++i;
        bool digits = false;
        value = 0;
        for (; i < end && m_block[i] >= '0' && m_block[i] <= '7'; ++i) {
            // Tested before the multiplication: any value up to this bound can take eight times
            // itself plus 7 without wrapping.
            if (value > (UINT64_MAX >> 3))
                return false;
            value = value * 8 + static_cast<std::uint64_t>(m_block[i] - '0');
            digits = true;
        }
        for (; i < end; ++i)
            if (m_block[i] != ' ' && m_block[i] != '\0')
                return false;
        // A field of blanks or NULs alone is refused rather than read as zero.
        return digits;
    }

    std::array<std::uint8_t, BlockSize> m_block{};
    std::size_t m_filled = 0;
    std::uint64_t m_dataBlocks = 0;
    unsigned int m_zeroBlocks = 0;
    unsigned int m_members = 0;
    bool m_bad = false;
};

// Inflates one gzip member into the tar check as its bytes come.
class GzipCheck {
public:
    // Adding 16 to the window bits makes zlib accept a gzip wrapper and nothing else. m_stream is
    // declared before m_initialized, so it is already zeroed when inflateInit2 reads its allocator
    // fields.
    GzipCheck() : m_initialized(inflateInit2(&m_stream, 16 + MAX_WBITS) == Z_OK) { m_ok = m_initialized; }
    ~GzipCheck()
    {
        if (m_initialized)
            inflateEnd(&m_stream);
    }
    // zlib's internal state points back at its z_stream, and a copy would also end the same state
    // twice.
    GzipCheck(GzipCheck const&) = delete;
    GzipCheck& operator=(GzipCheck const&) = delete;

    bool Feed(std::uint8_t const* data, std::size_t length)
    {
        if (!m_ok)
            return false;
        // Bytes after the member's end make the image something else.
        if (m_ended)
            return m_ok = length == 0;
        m_stream.next_in = const_cast<std::uint8_t*>(data);
        m_stream.avail_in = static_cast<uInt>(length);
        // One input chunk can inflate to far more than the output buffer, so the loop drains it in
        // pieces of up to 16384 bytes.
        while (m_ok && m_stream.avail_in > 0) {
            std::array<std::uint8_t, 16384> out;
            m_stream.next_out = out.data();
            m_stream.avail_out = static_cast<uInt>(out.size());
            int const result = inflate(&m_stream, Z_NO_FLUSH);
            std::size_t const produced = out.size() - m_stream.avail_out;
            if (!m_tar.Feed(out.data(), produced) || (result != Z_OK && result != Z_STREAM_END)) {
                m_ok = false;
                break;
            }
            // zlib reports the end after it has matched the trailer's checksum and length against
            // what it inflated. Input left over at this point is data behind the member and fails
            // the image.
            if (result == Z_STREAM_END) {
                m_ended = true;
                m_ok = m_stream.avail_in == 0;
                break;
            }
            // No output with input still pending means no progress, and going on could loop
            // forever.
            if (produced == 0 && m_stream.avail_in > 0) {
                m_ok = false;
                break;
            }
        }
        return m_ok;
    }
    bool Whole() const { return m_ok && m_ended && m_tar.Whole(); }

private:
    z_stream m_stream{};
    bool const m_initialized;
    bool m_ok = false;
    bool m_ended = false;
    TarCheck m_tar;
};

// The loader's stream into the temporary file: every byte written or the
// stream failed.
class ImageOutput final : public qor::ostream {
public:
    explicit ImageOutput(int fd) : qor::ostream(false), m_fd(fd) {}

    bool ogood() const override { return !m_failed; }
    bool oeof() const override { return false; }
    bool ofail() const override { return m_failed; }
    bool obad() const override { return m_failed; }
    // A count too large for the return type is reported as -1 instead of being cut down.
    int32_t osize() const override { return m_written > INT32_MAX ? -1 : static_cast<int32_t>(m_written); }
    int32_t ocapacity() const override { return -1; }
    void setofail(wchar_t const*) override { m_failed = true; }
    void opeek(unsigned, void*, unsigned) override { m_failed = true; }
    void write(void const* src, unsigned len) override
    {
        auto const* bytes = static_cast<char const*>(src);
        while (len > 0 && !m_failed) {
            // A write may take fewer bytes than asked, so the loop moves on by n and tries the
            // rest. A result of 0 counts as failure, which keeps the loop from spinning.
            ssize_t const n = ::write(m_fd, bytes, len);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_failed = true;
                return;
            }
            bytes += n;
            len -= static_cast<unsigned>(n);
            m_written += static_cast<std::uint64_t>(n);
        }
    }

private:
    int const m_fd;
    std::uint64_t m_written = 0;
    bool m_failed = false;
};

// Reads errno, so call it before anything else can change that.
std::string Reason(char const* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

bool IsWhole(std::span<std::uint8_t const> bytes)
{
    GzipCheck check;
    return check.Feed(bytes.data(), bytes.size()) && check.Whole();
}

bool IsWholeFile(std::string const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    GzipCheck check;
    std::vector<std::uint8_t> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t const n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero is the end of the file; a negative count is a read error and fails the check.
            ok = n == 0;
            break;
        }
        if (!check.Feed(buffer.data(), static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok && check.Whole();
}

bool Store(std::string const& directory, std::function<bool(qor::ostream&)> const& download, std::string& error)
{
    std::string const final = directory + "/" + FileName;
    std::string temporary = final + ".XXXXXX";
    // mkostemp replaces the six X characters in place, so from here on `temporary` holds the real
    // name that the later steps use.
    int const fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = Reason("the image file cannot be made");
        return false;
    }
    // Callers build `why` before this runs, so unlink cannot disturb the errno text in it.
    auto fail = [&](std::string const& why) {
        ::unlink(temporary.c_str());
        error = why;
        return false;
    };
    ImageOutput output(fd);
    bool const downloaded = download(output);
    bool const written = downloaded && output.ogood();
    // The sync needs the descriptor open, while the close below runs whatever failed before it, so
    // the descriptor is not leaked. The errno of the sync is kept because close may overwrite it.
    bool const synced = written && ::fsync(fd) == 0;
    int const syncError = errno;
    bool const closed = ::close(fd) == 0;
    if (!downloaded)
        return fail("the download failed");
    if (!written)
        return fail("the image was not written whole");
    if (!synced) {
        errno = syncError;
        return fail(Reason("the image was not synced"));
    }
    if (!closed)
        return fail(Reason("the image did not close"));
    if (!IsWholeFile(temporary))
        return fail("the image is not a whole gzip and tar archive");
    // Both names are in one directory, so the rename replaces an older image in a single step and
    // a reader sees either the old file or the new one.
    if (::rename(temporary.c_str(), final.c_str()) != 0)
        return fail(Reason("the image was not renamed"));
    // The new name survives a crash only once the directory is synced too.
    if (int const dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void RemoveStale(std::string const& directory)
{
    DIR* const dir = ::opendir(directory.c_str());
    if (!dir)
        return;
    std::string const final = FileName;
    std::string const prefix = final + ".";
    // Names are gathered first and deleted after closedir, so the directory does not change while
    // it is being read.
    std::vector<std::string> stale;
    while (dirent const* entry = ::readdir(dir)) {
        std::string const name = entry->d_name;
        // The 6 matches the characters mkostemp fills in: "rx5k.tar.gz.Ab12Cd" is 12 + 6 = 18 long
        // and goes, "rx5k.tar.gz.keep.me" is 19 long and stays. Any six characters after the
        // prefix match.
        if (name == final || (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0))
            stale.push_back(name);
    }
    ::closedir(dir);
    for (std::string const& name : stale)
        ::unlink((directory + "/" + name).c_str());
}

} // namespace SoftwareImage
