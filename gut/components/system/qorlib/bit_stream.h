#pragma once

#include "system/qorlib/stream.h"

#include <bit>
#include <cstdint>

namespace qor {

// Both ends of the bit-packed feedback link depend on this exact bit order:
// bits fill each byte from its least significant bit upward, and a value is
// emitted least significant bit first, continuing at bit 0 of the next byte.

namespace bit_stream_detail {

// mask[n] = 2^n - 1 for n from 0 to 32.
inline constexpr std::uint32_t mask[33] = {
    0x0u,       0x1u,       0x3u,        0x7u,        0xFu,        0x1Fu,       0x3Fu,     0x7Fu,      0xFFu,
    0x1FFu,     0x3FFu,     0x7FFu,      0xFFFu,      0x1FFFu,     0x3FFFu,     0x7FFFu,   0xFFFFu,    0x1FFFFu,
    0x3FFFFu,   0x7FFFFu,   0xFFFFFu,    0x1FFFFFu,   0x3FFFFFu,   0x7FFFFFu,   0xFFFFFFu, 0x1FFFFFFu, 0x3FFFFFFu,
    0x7FFFFFFu, 0xFFFFFFFu, 0x1FFFFFFFu, 0x3FFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu,
};

inline unsigned magnitude(int v)
{
    return v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
}

} // namespace bit_stream_detail

// Packs values of any width up to 32 bits into bytes. Nothing is buffered
// beyond the byte being filled; the owner calls oflush() after the last value.
class bit_ostream {
public:
    explicit bit_ostream(qor::ostream& stream) : m_stream(stream) {}
    bit_ostream(bit_ostream const&) = delete;
    bit_ostream& operator=(bit_ostream const&) = delete;

    // Ors the low `n` bits of `bits` into the pending byte; at most 8 - pending bits.
    void write(unsigned char bits, int n)
    {
        m_pending = static_cast<std::uint8_t>(m_pending | ((bits & bit_stream_detail::mask[n]) << m_count));
        m_count += n;
        if (m_count >= 8)
            oflush();
    }

    // Writes the pending byte, its unused high bits 0, when it holds any bits.
    void oflush()
    {
        if (m_count > 0) {
            m_stream.write(&m_pending, 1);
            m_count = 0;
            m_pending = 0;
        }
    }

    void writebit(bool b) { write(b ? 1 : 0, 1); }

    // The low `n` bits of `v` (n at most 32), least significant first.
    void uwrite(unsigned v, int n)
    {
        if (n <= 0)
            return;
        v &= bit_stream_detail::mask[n];
        int const room = 8 - m_count;
        if (m_count > 0 && n > room) {
            write(static_cast<unsigned char>(v), room);
            v >>= room;
            n -= room;
        } else if (n <= 7 && n <= room) {
            write(static_cast<unsigned char>(v), n);
            return;
        }
        for (; n >= 8; n -= 8, v >>= 8)
            write(static_cast<unsigned char>(v), 8);
        if (n > 0)
            write(static_cast<unsigned char>(v), n);
    }

    // The magnitude in n - 1 bits, then a sign bit (1 for negative).
    void swrite(int v, int n)
    {
        uwrite(bit_stream_detail::magnitude(v), n - 1);
        writebit(v < 0);
    }

    // The continuation-bit code: groups of n - 1 bits, least significant
    // first, each followed by 1 when another group follows and 0 after the last.
    void enc_uwrite(unsigned v, int n)
    {
        if (n < 2)
            return;
        int const g = n - 1;
        std::uint32_t const group = bit_stream_detail::mask[g];
        while (v > group) {
            uwrite(v & group, g);
            writebit(true);
            v >>= g;
        }
        uwrite(v, g);
        writebit(false);
    }

    void enc_swrite(int v, int n)
    {
        enc_uwrite(bit_stream_detail::magnitude(v), n);
        writebit(v < 0);
    }

    // The number of bits enc_uwrite(v, n) writes.
    static int enc_unumbits(unsigned v, int n)
    {
        if (n < 2)
            return 0;
        int const b = static_cast<int>(std::bit_width(v));
        int const groups = b <= n - 1 ? 1 : (b + n - 2) / (n - 1);
        return n * groups;
    }

    static int enc_snumbits(int v, int n) { return enc_unumbits(bit_stream_detail::magnitude(v), n) + 1; }

private:
    std::int32_t m_count = 0;
    std::uint8_t m_pending = 0;
    qor::ostream& m_stream;
};

// Unpacks what bit_ostream packed. Bytes come from the stream one at a time;
// an exhausted stream fails as its read does, and gives 0 bits when it does
// not throw.
class bit_istream {
public:
    explicit bit_istream(qor::istream& stream) : m_stream(&stream) {}
    bit_istream(bit_istream const&) = delete;
    bit_istream& operator=(bit_istream const&) = delete;

    void set_stream(qor::istream& stream)
    {
        m_stream = &stream;
        m_remaining = 0;
        m_current = 0;
    }

    // Drops the rest of the current byte: the next read starts a new one.
    void iflush() { m_remaining = 0; }

    // Up to the remaining bits of the current byte, fetching a new byte first
    // when none remain.
    unsigned read(int n)
    {
        if (m_remaining == 0)
            fetch();
        if (n < 1)
            return 0;
        unsigned const bits = (static_cast<unsigned>(m_current) >> (8 - m_remaining)) & bit_stream_detail::mask[n];
        m_remaining -= n;
        return bits;
    }

    bool readbit() { return read(1) == 1; }

    // The bits left to read: those of the current byte, and 8 for each byte
    // the stream still holds while it is good and not at its end. A reader
    // of untrusted bits checks this before each field, since an exhausted
    // stream would hand out zero bits as if they were data.
    std::int64_t isizebits() const
    {
        std::int64_t bits = m_remaining;
        if (m_stream->igood() && !m_stream->ieof()) {
            std::int32_t const bytes = m_stream->isize();
            if (bytes > 0)
                bits += 8 * static_cast<std::int64_t>(bytes);
        }
        return bits;
    }

    unsigned uread(int n)
    {
        if (n <= 0)
            return 0;
        if (m_remaining == 0)
            fetch();
        int got = n < m_remaining ? n : m_remaining;
        unsigned v = read(got);
        for (; n - got >= 8; got += 8)
            v |= read(8) << got;
        if (n > got)
            v |= read(n - got) << got;
        return v;
    }

    int sread(int n)
    {
        unsigned const m = uread(n - 1);
        return readbit() ? static_cast<int>(0u - m) : static_cast<int>(m);
    }

    unsigned enc_uread(int n)
    {
        if (n < 2)
            return 0;
        int const g = n - 1;
        unsigned v = 0;
        // Groups beyond 32 bits carry nothing a 32-bit value can hold; they are
        // read and dropped.
        int shift = 0;
        for (;;) {
            unsigned const group = uread(g);
            if (shift < 32) {
                v |= group << shift;
                shift += g;
            }
            if (!readbit())
                return v;
        }
    }

    int enc_sread(int n)
    {
        unsigned const m = enc_uread(n);
        return readbit() ? static_cast<int>(0u - m) : static_cast<int>(m);
    }

private:
    void fetch()
    {
        // A failed read that does not throw leaves a 0 byte behind.
        m_current = 0;
        m_stream->read(&m_current, 1);
        m_remaining = 8;
    }

    std::int32_t m_remaining = 0;
    std::uint8_t m_current = 0;
    qor::istream* m_stream;
};

} // namespace qor
