#include "zubswr/zubswr_image.h"

#include "system/qorlib/byte_order.h"
#include "system/qorlib/crc32.h"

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

// A gzip trailer field.
std::uint32_t LittleEndian32(std::uint8_t const* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Entries whose size counts no data blocks: links, devices, directories, FIFOs.
bool HasNoData(char type)
{
    return type >= LNKTYPE && type <= FIFOTYPE;
}

} // namespace

// zlib checks each member's header, and its trailer only for the framing:
// the data's checksum is summed here, several times as fast as zlib does it.
struct ImageCheck::Inflater {
    Inflater()
    {
        // Gzip framing only: a bare zlib or deflate stream is no image.
        ready = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK;
        if (ready)
            BeginMember();
    }
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }

    // Called after the init or a reset, which forgets the header record.
    void BeginMember()
    {
        header = gz_header{};
        inflateGetHeader(&stream, &header);
        inflateValidate(&stream, 1);
        inHeader = true;
        crc = 0;
        length = 0;
    }
    // The header was read, and its own checksum held where it has one.
    void EndHeader()
    {
        inHeader = false;
        inflateValidate(&stream, 0);
    }
    // Keeps the last bytes that inflate took: the trailer, once a member ends.
    void Took(std::uint8_t const* from, std::uint8_t const* to)
    {
        std::size_t const n = static_cast<std::size_t>(to - from);
        if (n >= sizeof tail) {
            std::memcpy(tail, to - sizeof tail, sizeof tail);
        } else {
            std::memmove(tail, tail + n, sizeof tail - n);
            std::memcpy(tail + sizeof tail - n, from, n);
        }
    }
    void Inflated(std::uint8_t const* data, std::size_t size)
    {
        crc = qor::Update_CRC(crc, data, size);
        length += size;
    }
    // The trailer: the checksum of the inflated bytes, then their count modulo 2^32.
    bool TrailerAgrees() const
    {
        return LittleEndian32(tail) == crc && LittleEndian32(tail + 4) == static_cast<std::uint32_t>(length);
    }

    z_stream stream{};
    gz_header header{};
    bool ready = false;
    bool inHeader = true;
    unsigned int crc = 0;
    std::uint64_t length = 0;
    std::uint8_t tail[8] = {};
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
        inflater.BeginMember();
        m_memberEnded = false;
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    do {
        stream.next_out = inflater.out;
        stream.avail_out = sizeof inflater.out;
        Bytef const* const before = stream.next_in;
        // A block flush returns after the header, before any data.
        int const result = inflate(&stream, inflater.inHeader ? Z_BLOCK : Z_NO_FLUSH);
        inflater.Took(before, stream.next_in);
        std::size_t const produced = sizeof inflater.out - stream.avail_out;
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return Fail(CorruptStream);
        if (inflater.inHeader && inflater.header.done == 1)
            inflater.EndHeader();
        inflater.Inflated(inflater.out, produced);
        if (!Walk(inflater.out, produced))
            return false;
        if (result == Z_STREAM_END) {
            if (!inflater.TrailerAgrees())
                return Fail(CorruptStream);
            m_memberEnded = true;
            if (stream.avail_in == 0)
                break;
            inflateReset(&stream);
            inflater.BeginMember();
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
