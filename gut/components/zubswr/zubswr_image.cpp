#include "zubswr/zubswr_image.h"

#include "system/qorlib/byte_order.h"

#include <libtar.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ZubSwr {

namespace {

constexpr std::size_t BlockSize = T_BLOCKSIZE;
constexpr std::size_t InflateChunk = 262144;
// Far beyond any image, and short of the rounding's overflow.
constexpr std::uint64_t MaxEntrySize = std::uint64_t(1) << 48;

// A numeric header field: octal digits after optional blanks, ended by a
// blank, a NUL or the field's end; or, for sizes, GNU's base-256 form.
// Read here within the field, as libtar's own reader runs past an
// unterminated field.
bool ParseNumber(char const* field, std::size_t length, std::uint64_t& value)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(field);
    value = 0;
    if (bytes[0] == 0x80) {
        // Positive base-256; more than 64 bits is no size of a software image.
        for (std::size_t i = 1; i + 8 < length; ++i)
            if (bytes[i] != 0)
                return false;
        value = qor::load_big_endian(bytes + length - 8, 8);
        return true;
    }
    std::size_t i = 0;
    while (i < length && bytes[i] == ' ')
        ++i;
    std::size_t const first = i;
    for (; i < length && bytes[i] >= '0' && bytes[i] <= '7'; ++i)
        value = (value << 3) | (bytes[i] - '0');
    if (i == first)
        return false;
    return i == length || bytes[i] == ' ' || bytes[i] == '\0';
}

// Entries whose size counts no data blocks: links, devices, directories, FIFOs.
bool HasNoData(char type)
{
    return type >= LNKTYPE && type <= FIFOTYPE;
}

} // namespace

struct ImageCheck::Inflater {
    Inflater()
    {
        // Gzip framing only: a bare zlib or deflate stream is no image.
        ready = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK;
    }
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }

    z_stream stream{};
    bool ready = false;
    std::uint8_t out[InflateChunk];
};

ImageCheck::ImageCheck() : m_inflater(std::make_unique<Inflater>()) {}

ImageCheck::~ImageCheck() = default;

bool ImageCheck::Fail(Result result)
{
    if (!m_failed) {
        m_failed = true;
        m_failure = result;
    }
    return false;
}

bool ImageCheck::Feed(std::uint8_t const* data, std::size_t size)
{
    if (m_failed)
        return false;
    if (size == 0)
        return true;
    m_fed = true;
    Inflater& inflater = *m_inflater;
    if (!inflater.ready)
        return Fail(CorruptStream);
    z_stream& stream = inflater.stream;
    if (m_memberEnded) {
        // Another gzip member follows the last.
        inflateReset(&stream);
        m_memberEnded = false;
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    do {
        stream.next_out = inflater.out;
        stream.avail_out = sizeof inflater.out;
        int const result = inflate(&stream, Z_NO_FLUSH);
        std::size_t const produced = sizeof inflater.out - stream.avail_out;
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return Fail(CorruptStream);
        if (!Walk(inflater.out, produced))
            return false;
        if (result == Z_STREAM_END) {
            m_memberEnded = true;
            if (stream.avail_in == 0)
                break;
            inflateReset(&stream);
            m_memberEnded = false;
            continue;
        }
        if (result == Z_BUF_ERROR)
            break;
    } while (stream.avail_in > 0 || stream.avail_out == 0);
    return true;
}

bool ImageCheck::Walk(std::uint8_t const* data, std::size_t size)
{
    while (size > 0) {
        if (m_zeroBlocks >= 2) {
            // Past the end blocks: the record's zero padding and nothing else.
            if (std::any_of(data, data + size, [](std::uint8_t b) { return b != 0; }))
                return Fail(CorruptArchive);
            return true;
        }
        if (m_skip > 0) {
            std::size_t const n = static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, size));
            m_skip -= n;
            data += n;
            size -= n;
            continue;
        }
        std::size_t const n = std::min(size, BlockSize - m_blockFill);
        std::memcpy(m_block + m_blockFill, data, n);
        m_blockFill += n;
        data += n;
        size -= n;
        if (m_blockFill == BlockSize) {
            m_blockFill = 0;
            if (!Header())
                return false;
        }
    }
    return true;
}

bool ImageCheck::Header()
{
    if (std::all_of(m_block, m_block + BlockSize, [](std::uint8_t b) { return b == 0; })) {
        ++m_zeroBlocks;
        return true;
    }
    // One zero block alone inside the archive is no end.
    if (m_zeroBlocks > 0)
        return Fail(CorruptArchive);
    TAR tar{};
    std::memcpy(&tar.th_buf, m_block, BlockSize);
    std::uint64_t stored = 0;
    if (!ParseNumber(tar.th_buf.chksum, sizeof tar.th_buf.chksum, stored))
        return Fail(CorruptArchive);
    // Old writers summed signed bytes.
    if (stored != static_cast<std::uint64_t>(th_crc_calc(&tar)) &&
        static_cast<std::int64_t>(stored) != th_signed_crc_calc(&tar))
        return Fail(CorruptArchive);
    std::uint64_t size = 0;
    if (!ParseNumber(tar.th_buf.size, sizeof tar.th_buf.size, size) || size > MaxEntrySize)
        return Fail(CorruptArchive);
    ++m_entries;
    if (!HasNoData(tar.th_buf.typeflag))
        m_skip = (size + BlockSize - 1) / BlockSize * BlockSize;
    return true;
}

ImageCheck::Result ImageCheck::Finish()
{
    if (m_failed)
        return m_failure;
    if (!m_fed)
        return Empty;
    if (!m_memberEnded)
        return Truncated;
    if (m_entries == 0)
        return Empty;
    return m_zeroBlocks < 2 ? Truncated : Complete;
}

char const* ImageCheck::Text(Result result)
{
    switch (result) {
    case Complete:
        return "complete";
    case Empty:
        return "empty";
    case Truncated:
        return "truncated";
    case CorruptStream:
        return "not a whole gzip stream";
    case CorruptArchive:
        return "not a whole tar archive";
    }
    return "unknown";
}

} // namespace ZubSwr
