#pragma once

// Header-only: include from tests that link libsystem.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "system/qorlib/exception.h"
#include "system/qorlib/stream.h"

namespace testsupport {

// A plain byte stream over a vector for codec tests: writes append, reads
// consume from the front. One state for both directions; bits in the mask
// throw qor::stream_failure carrying the message given to setifail/setofail.
class ByteStream : public qor::iostream {
public:
    explicit ByteStream(std::vector<uint8_t> bytes = {}, unsigned exceptions = 0, bool tagged = false)
        : qor::iostream(tagged), m_bytes(std::move(bytes)), m_exceptions(exceptions)
    {}

    std::vector<uint8_t> const& Bytes() const { return m_bytes; }
    // Bytes not yet read.
    std::vector<uint8_t> Rest() const { return {m_bytes.begin() + m_read, m_bytes.end()}; }
    size_t ReadPosition() const { return m_read; }
    unsigned State() const { return m_state; }
    std::wstring const& LastMessage() const { return m_message; }
    int FailCount() const { return m_failures; }
    // Every failure throws (true) or is only recorded (false).
    void ThrowOnFailure(bool on) { m_exceptions = on ? unsigned(qor::state_all) : 0u; }
    // Reports -1 from isize, as streams that cannot tell do.
    void HideSize(bool hide) { m_hideSize = hide; }
    // Writes and reads the length blocks of tagged members as an archive
    // file does: four bytes, big-endian, counting themselves.
    void SkipBlocks(bool on) { m_skipBlocks = on; }

    bool ogood() const override { return m_state == 0; }
    bool oeof() const override { return m_state & qor::state_eof; }
    bool ofail() const override { return m_state & qor::state_fail; }
    bool obad() const override { return m_state & qor::state_bad; }
    int32_t osize() const override { return static_cast<int32_t>(m_bytes.size()); }
    int32_t ocapacity() const override { return -1; }
    void setofail(wchar_t const* message) override { Fail(qor::state_fail, message); }
    void opeek(unsigned pos, void* dst, unsigned len) override { std::memcpy(dst, m_bytes.data() + pos, len); }
    void write(void const* src, unsigned len) override
    {
        auto p = static_cast<uint8_t const*>(src);
        m_bytes.insert(m_bytes.end(), p, p + len);
    }

    bool igood() const override { return m_state == 0; }
    bool ieof() const override { return m_state & qor::state_eof; }
    bool ifail() const override { return m_state & qor::state_fail; }
    bool ibad() const override { return m_state & qor::state_bad; }
    int32_t isize() const override { return m_hideSize ? -1 : static_cast<int32_t>(m_bytes.size() - m_read); }
    void setifail(wchar_t const* message) override { Fail(qor::state_fail, message); }
    void read(void* dst, unsigned len) override
    {
        size_t n = std::min<size_t>(len, m_bytes.size() - m_read);
        // An empty vector's data may be null, which memcpy may not be given.
        if (n > 0)
            std::memcpy(dst, m_bytes.data() + m_read, n);
        m_read += n;
        if (n < len)
            Fail(qor::state_eof | qor::state_fail, L"end of data");
    }
    void ipeek(unsigned pos, void* dst, unsigned len) override { std::memcpy(dst, m_bytes.data() + m_read + pos, len); }
    int32_t save_skip() override
    {
        if (!m_skipBlocks || m_state != 0)
            return qor::ostream::save_skip();
        int32_t const at = static_cast<int32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), 4, 0);
        return at;
    }
    void write_skip(long pos) override
    {
        if (!m_skipBlocks)
            return qor::ostream::write_skip(pos);
        if (m_state != 0)
            return;
        auto const length = static_cast<uint32_t>(m_bytes.size() - static_cast<size_t>(pos));
        for (unsigned i = 0; i < 4; ++i)
            m_bytes[static_cast<size_t>(pos) + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    }
    int32_t load_skip() override
    {
        if (!m_skipBlocks)
            return qor::istream::load_skip();
        uint8_t bytes[4] = {};
        read(bytes, sizeof bytes);
        return static_cast<int32_t>(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
                                    bytes[3]);
    }
    void skip(long length) override
    {
        if (!m_skipBlocks)
            return qor::istream::skip(length);
        if (m_state != 0)
            return;
        // A length counts its own four bytes.
        if (length < 4 || static_cast<size_t>(length - 4) > m_bytes.size() - m_read) {
            Fail(qor::state_fail, L"bad skip length");
            return;
        }
        m_read += static_cast<size_t>(length - 4);
    }
    void iflush() override { m_flushes += "i"; }
    void oflush() override { m_flushes += "o"; }
    // The order of flushes: "i" for input, "o" for output.
    std::string const& Flushes() const { return m_flushes; }

private:
    void Fail(unsigned bits, wchar_t const* message)
    {
        m_state |= bits;
        m_message = message ? message : L"";
        ++m_failures;
        if (bits & m_exceptions)
            throw qor::stream_failure(m_message);
    }

    std::vector<uint8_t> m_bytes;
    size_t m_read = 0;
    unsigned m_state = 0;
    unsigned m_exceptions;
    bool m_hideSize = false;
    bool m_skipBlocks = false;
    int m_failures = 0;
    std::wstring m_message;
    std::string m_flushes;
};

// The parts one after the other, as a test writes out an expected form.
inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (std::vector<uint8_t> const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace testsupport
